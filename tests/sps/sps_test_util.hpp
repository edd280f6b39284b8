// Helpers of the shared-memory tests: unique names, segment counts, forged segments.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "child.hpp"
#include "sps/layout.hpp"
#include "sps/sysv.hpp"
#include "sps/types.hpp"

namespace spstest {

// Names differ between test processes running at the same time and between calls.
inline std::string unique_name(const std::string& stem) {
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device{}();
    return stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(salt % 100000) + "_" +
           std::to_string(counter++);
}

// Segments in the system's list created by `pid`.
inline int segments_of(pid_t pid) {
    int n = 0;
    for (const auto& e : sps::sysv::list_segments()) n += e.creator == pid;
    return n;
}

// Removes whatever `pid` created; returns how many there were.
inline int remove_segments_of(pid_t pid) {
    int n = 0;
    for (const auto& e : sps::sysv::list_segments())
        if (e.creator == pid) {
            ::shmctl(e.shmid, IPC_RMID, nullptr);
            ++n;
        }
    return n;
}

// A header as our writer would make it, owned by this process.
inline sps::layout::Header valid_header(const std::string& spec, const std::string& array, std::uint32_t rows,
                                        std::uint32_t cols, sps::Type type = sps::DOUBLE) {
    sps::layout::Header h{};
    h.magic = sps::layout::MAGIC;
    h.version = sps::layout::VERSION;
    h.header_size = sps::layout::HEADER_SIZE;
    h.flags = sps::layout::FLAG_DATA;
    h.rows = rows;
    h.cols = cols;
    h.type = static_cast<std::uint32_t>(type);
    h.elem_size = static_cast<std::uint32_t>(sps::type_size(type));
    h.owner_pid = ::getpid();
    h.owner_start = sps::sysv::process_start(::getpid());
    std::strncpy(h.spec, spec.c_str(), sizeof h.spec - 1);
    std::strncpy(h.array, array.c_str(), sizeof h.array - 1);
    return h;
}

// A segment written by hand, with any header; read-only for everybody once written.
class Forged {
public:
    Forged(const sps::layout::Header& h, std::size_t size) {
        id_ = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id_ < 0) return;
        void* p = ::shmat(id_, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) return;
        std::memcpy(p, &h, std::min(size, sizeof h));
        ::shmdt(p);
        struct shmid_ds ds {};
        ::shmctl(id_, IPC_STAT, &ds);
        ds.shm_perm.mode = 0444;
        ::shmctl(id_, IPC_SET, &ds);
    }
    ~Forged() {
        if (id_ >= 0) ::shmctl(id_, IPC_RMID, nullptr);
    }
    Forged(const Forged&) = delete;
    Forged& operator=(const Forged&) = delete;
    bool ok() const { return id_ >= 0; }

private:
    int id_ = -1;
};

// A child process acting as user nobody (needs root): `publish(hold)` creates what the
// other user shows and calls hold(), which keeps the child there until release().
class OtherUser {
public:
    explicit OtherUser(const std::function<void(const std::function<void()>& hold)>& publish) {
        if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
        child_ = std::make_unique<testutil::Child>([&] {
            ::close(ready_[0]);
            ::close(done_[1]);  // so that the parent's release() reaches the child as end of file
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 1;
            publish([this] {
                char c = 0;
                if (::write(ready_[1], "k", 1) != 1) ::_exit(1);
                [[maybe_unused]] auto n = ::read(done_[0], &c, 1);
            });
            return 0;
        });
        ::close(ready_[1]);
        ::close(done_[0]);
        char c = 0;
        ok_ = ::read(ready_[0], &c, 1) == 1;
    }
    ~OtherUser() { release(); }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // True once the child published and holds.
    bool ok() const { return ok_; }
    // Lets the child end; its exit status (0 when it published and ended well).
    int release() {
        if (!child_) return -1;
        ::close(done_[1]);
        ::close(ready_[0]);
        const int status = child_->wait().status;
        child_.reset();
        return status;
    }

private:
    int ready_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    std::unique_ptr<testutil::Child> child_;
    bool ok_ = false;
};

}  // namespace spstest
