#include "base/FileWrite.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

namespace quarvel {

namespace fs = std::filesystem;

FileWriteError::FileWriteError(const fs::path& target, const std::string& reason, Stage stage)
    : UserError("Cannot write " + target.string() + ": " + reason +
                (stage == Stage::unrestored ? "; the file could not be restored" : "; nothing written")),
      target_(target),
      reason_(reason),
      stage_(stage) {}

namespace {

using Stage = FileWriteError::Stage;

[[noreturn]] void fail(const fs::path& target, int err, Stage stage = Stage::writing) {
    throw FileWriteError(target, std::strerror(err), stage);
}

// The file a target names, once it has been checked: links followed, so writing it keeps the
// link; `mode` and owner when it exists.
struct Target {
    fs::path file;
    std::optional<struct stat> before;
};

Target examine(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) fail(target, errno, Stage::refused);
        return {target, std::nullopt};  // absent, or a link to nothing: written where it is
    }
    if (!S_ISREG(st.st_mode)) throw FileWriteError(target, "not a regular file", Stage::refused);
    struct stat lst {};
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::error_code ec;
        fs::path real = fs::canonical(target, ec);
        if (!ec) return {real, st};
    }
    return {target, st};
}

// Writes all of `data` to `fd`. Results: 0, or the errno of the failure.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// A new file beside `file`, created exclusively with mode 0666 (the umask applies, as for any
// new file). Results: its descriptor; `part` is its name.
int create_part(const fs::path& file, const fs::path& target, fs::path& part) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".quarvel-";
        for (int i = 0; i < 8; ++i) name += letters[letter(pick)];
        part = file.parent_path() / name;
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail(target, errno, Stage::refused);
    }
    fail(target, EEXIST, Stage::refused);
}

// Fsyncs the directory holding `file`, so the rename survives a crash. Best effort: some file
// systems refuse it.
void sync_directory(const fs::path& file) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The common path of the writers that replace: `fill` writes into the open part and returns 0
// or an errno, or throws. Side effects: the target replaced.
void replace(const fs::path& target, const std::function<int(int fd)>& fill) {
    const Target t = examine(target);
    fs::path part;
    int fd = create_part(t.file, target, part);
    const auto drop = [&] {
        if (fd >= 0) ::close(fd);
        ::unlink(part.c_str());
    };
    if (t.before) {
        // Owner first: changing it may clear set-id bits, which the mode then puts back. One
        // that is not ours to give leaves the file ours.
        if (::fchown(fd, t.before->st_uid, t.before->st_gid) != 0) {
        }
        ::fchmod(fd, t.before->st_mode & 07777);
    }
    int err = 0;
    try {
        err = fill(fd);
    } catch (const FileWriteError&) {
        drop();
        throw;
    } catch (const UserError& e) {
        drop();
        throw FileWriteError(target, e.text());
    } catch (const std::exception& e) {
        drop();
        throw FileWriteError(target, e.what());
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (err == 0) {
        const int closing = ::close(fd);
        fd = -1;
        if (closing != 0) err = errno;
    }
    if (err == 0 && ::rename(part.c_str(), t.file.c_str()) != 0) err = errno;
    if (err != 0) {
        drop();
        fail(target, err);
    }
    sync_directory(t.file);
}

}  // namespace

void check_write_target(const fs::path& target) { examine(target); }

void write_whole(const fs::path& target, std::string_view content) {
    replace(target, [&](int fd) { return write_all(fd, content); });
}

void copy_whole(const fs::path& from, const fs::path& target) {
    replace(target, [&](int fd) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throw UserError("cannot read " + from.string() + ": " + std::strerror(errno));
        char buffer[1 << 16];
        int err = 0;
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int readErr = errno;
                ::close(in);
                throw UserError("cannot read " + from.string() + ": " + std::strerror(readErr));
            }
            if (n == 0 || (err = write_all(fd, {buffer, static_cast<std::size_t>(n)})) != 0) break;
        }
        ::close(in);
        return err;
    });
}

void append_whole(const fs::path& target, std::string_view block) {
    // Opened without blocking on a FIFO or a device; `created` tells whether this call made it.
    constexpr int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    check_write_target(target);
    int fd = -1;
    bool created = false;
    for (;;) {
        fd = ::open(target.c_str(), flags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(target.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) continue;  // made by someone else meanwhile
            created = fd >= 0;
        }
        break;
    }
    if (fd < 0) fail(target, errno, Stage::refused);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced since the check
        ::close(fd);
        throw FileWriteError(target, "not a regular file", Stage::refused);
    }
    const off_t original = st.st_size;
    const auto undo = [&](int err, bool open) {
        // Put the target back as it was: gone when this call made it, else its old length.
        const bool restored = created ? ::unlink(target.c_str()) == 0
                                      : (open ? ::ftruncate(fd, original) : ::truncate(target.c_str(), original)) == 0;
        if (open) ::close(fd);
        throw FileWriteError(target, std::strerror(err), restored ? Stage::writing : Stage::unrestored);
    };
    if (const int err = write_all(fd, block)) undo(err, true);
    if (::fsync(fd) != 0) undo(errno, true);
    if (::close(fd) != 0) undo(errno, false);
}

std::string plain_path(const fs::path& file) {
    const std::string s = file.string();
    return file.is_absolute() || s.empty() ? s : "./" + s;
}

}  // namespace quarvel
