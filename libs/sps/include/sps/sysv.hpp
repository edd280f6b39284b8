// The system's list of shared-memory segments and process liveness, as the library sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace sps::sysv {

struct SegmentEntry {
    int shmid = -1;
    std::size_t size = 0;
    pid_t creator = 0;    // process that created the segment, as the kernel recorded it
    uid_t creator_uid = 0;  // its user; unlike the owner uid, no one can change it later
};

// Every segment the system lists (on Linux /proc/sysvipc/shm). Throws sps::error when the
// list cannot be read.
std::vector<SegmentEntry> list_segments();

// Start time of a process in clock ticks since boot, 0 when it cannot be read.
std::uint64_t process_start(pid_t pid);
// True when `pid` runs and, if `start` is not 0, is the process that started at `start`.
bool process_alive(pid_t pid, std::uint64_t start);

}  // namespace sps::sysv
