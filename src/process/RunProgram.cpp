/*
 * Starts child programs through posix_spawn or posix_spawnp with a plain argument vector and waits
 * for them to end. runProgram first builds the file actions: standard input from /dev/null and
 * standard error into an unlinked temporary file. It then spawns the child and either blocks in
 * waitpid or, when an idle callback is given, polls every 10 ms and calls it between polls. Once
 * the child has ended, the collected error text is read back from the start of that file and the
 * wait status is folded into one int. findProgram does the PATH lookup behind the optional
 * not-found check.
 */
#include "process/RunProgram.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Passed to both spawn calls so the child inherits this process's environment.
extern char** environ;

namespace quarvel {

namespace {

constexpr std::size_t kErrorLimit = 64 * 1024;

// An unlinked temporary file for the child's standard error; -1 when none can be made.
int errorFile() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / "quarvel-err-XXXXXX").string();
    // O_CLOEXEC keeps this descriptor out of programs started later, while the dup2 action still
    // gives the child its own descriptor 2. Because the name is unlinked at once, the file
    // disappears when the last descriptor closes.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

std::string readBack(int fd) {
    std::string s;
    char buf[4096];
    off_t at = 0;
    while (s.size() < kErrorLimit) {
        // The child's writes moved the file offset that this descriptor shares with it, so reading
        // uses pread from explicit offsets starting at 0.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    // The last chunk can pass the limit by up to 4095 bytes; this trims the text to exactly 64
    // KiB.
    if (s.size() > kErrorLimit) s.resize(kErrorLimit);
    return s;
}

// The file actions, destroyed on every way out.
struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::optional<std::filesystem::path> findProgram(const std::string& name, const std::string& path) {
    if (name.empty()) return std::nullopt;
    auto executable = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    // A name with a slash is checked as given, and the directory list is not used.
    if (name.find('/') != std::string::npos) {
        if (executable(name)) return std::filesystem::path(name);
        return std::nullopt;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = path.find(':', from);
        std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty entry stands for the current directory: "/usr/bin::/bin" tries /usr/bin/name,
        // then ./name, then /bin/name.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate)) return std::filesystem::path(candidate);
        if (colon == std::string::npos) return std::nullopt;
        from = colon + 1;
    }
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // This fallback list is used only when PATH is unset.
    return findProgram(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

int runProgram(const std::vector<std::string>& words, const std::function<void()>& idle,
               ProgramOptions options) {
    if (options.errors) options.errors->clear();
    if (words.empty()) return 127;
    // The lookup runs only when there is somewhere to put a reason. It reports "not found on PATH"
    // and 127 before anything is spawned.
    if (options.searchPath && options.errors && !findProgram(words[0])) {
        *options.errors = "not found on PATH";
        return 127;
    }
    std::vector<char*> argv;
    // The pointers stay valid because `words` outlives the spawn call; the spawn functions take
    // non-const pointers.
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    FileActions actions;
    if (options.nullInput) posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    int errFd = -1;
    if (options.errors) {
        errFd = errorFile();
        if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions.fa, errFd, 2);
    }
    struct CloseFd {
        int fd;
        ~CloseFd() {
            if (fd >= 0) ::close(fd);
        }
    } closeErr{errFd};
    pid_t pid = 0;
    const int rc = options.searchPath ? posix_spawnp(&pid, argv[0], &actions.fa, nullptr, argv.data(), environ)
                                      : posix_spawn(&pid, argv[0], &actions.fa, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (options.errors) *options.errors = std::strerror(rc);
        return 127;
    }
    int st = 0;
    for (;;) {
        // With idle set, WNOHANG returns 0 while the child runs, so idle is called and the loop
        // sleeps 10 ms. Without idle, waitpid blocks until the child ends.
        const pid_t w = waitpid(pid, &st, idle ? WNOHANG : 0);
        if (w == pid) break;
        if (w < 0) {
            if (errno == EINTR) continue;
            return 127;
        }
        idle();
        usleep(10000);
    }
    if (options.errors && errFd >= 0) *options.errors = readBack(errFd);
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    // A child ended by signal 9 gives 137; a status that is neither an exit nor a signal gives
    // 128.
    return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

}  // namespace quarvel
