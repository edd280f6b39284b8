// Helpers of the shared-memory tests: unique names, segment counts, forged segments.
#pragma once

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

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

}  // namespace spstest
