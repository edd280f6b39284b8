// A folder where writing fails for lack of room, for tests of writers: a small file system
// filled to the last byte when the test may mount one (root), else the same folder under a
// file-size limit held only while a writer runs.
//
// Usage:  FullDisk full(dir / "full");      // the folder is made; old files go in before fill()
//         write old files into full.path(); full.fill();
//         { auto held = full.hold(); ...run the writer... }   // the limit, when there is no mount
//         full.reason()                     // the text the failure must give
// The limit applies to the whole process and to the programs it starts meanwhile: a writer
// that first writes a temporary file elsewhere fails there already. SIGXFSZ is ignored while
// held, so a write past the limit fails with EFBIG instead of ending the test.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

class FullDisk {
public:
    explicit FullDisk(std::filesystem::path dir) : path_(std::move(dir)) {
        std::filesystem::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool mounted() const { return mounted_; }
    // What a write there reports: ENOSPC on the full file system, EFBIG under the limit.
    std::string reason() const { return mounted_ ? "No space left on device" : "File too large"; }

    // Takes every free byte of the mounted file system (nothing without a mount).
    void fill() const {
        if (!mounted_) return;
        std::ofstream out(path_ / ".filler", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }

    // Without a mount: the file-size limit (`bytes`) while the returned object lives.
    class Held {
    public:
        Held(bool active, rlim_t bytes) : active_(active) {
            if (!active_) return;
            ::getrlimit(RLIMIT_FSIZE, &before_);
            oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit r = before_;
            r.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        ~Held() {
            if (!active_) return;
            ::setrlimit(RLIMIT_FSIZE, &before_);
            std::signal(SIGXFSZ, oldHandler_);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        bool active_;
        struct rlimit before_ {};
        void (*oldHandler_)(int) = SIG_DFL;
    };
    Held hold(rlim_t bytes = 40) const { return Held(!mounted_, bytes); }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

}  // namespace testutil
