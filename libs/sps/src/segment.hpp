// Internal helpers shared by the reader and the writer: header checks and attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/types.h>

#include "sps/layout.hpp"

namespace sps::detail {

// A validated copy of a segment's header with its names as strings.
struct Snapshot {
    layout::Header header{};
    std::string spec;
    std::string array;
};

// Name rules for versions and arrays: printable, no blanks, shorter than the name field.
bool valid_name(const std::string& name);

// Copies the header of a mapped segment of `segment_size` bytes and checks every field
// against the size, so that the data described by the copy lie inside the segment.
// Nothing when the segment is not one of ours or is inconsistent. Owner liveness is not
// checked here.
std::optional<Snapshot> snapshot(const std::byte* base, std::size_t segment_size);

// The "key=value" texts of an environment array's data (`rows` rows of `cols` bytes), in
// row order; a key met again in a later row is skipped. Rows without a key (empty, no "=",
// or starting with one) are skipped. Linear in the size of `text`.
std::vector<std::pair<std::string, std::string>> parse_env(std::string_view text, std::size_t rows,
                                                           std::size_t cols);

// One segment claiming a version and an array: its kernel creator's user and its header's
// creation time.
struct Claim {
    int shmid = -1;
    uid_t uid = 0;
    std::uint64_t created_ns = 0;
};

// Which of the segments claiming one (version, array) is read. A header field is written by
// whoever made the segment, so it decides only between segments of one user:
// 1. a segment of `me` (the reader's own user) wins, the newest of them;
// 2. else, when all claims come from one user, the newest of theirs;
// 3. else the claims of `version_owner` (the one user whose segments alone hold the
//    version's other arrays), the newest of them, when there are any;
// 4. else none: `refusal` says why (named users and what was missing).
// Results: the position in `claims` of the chosen one, or none and the refusal.
struct ClaimChoice {
    std::optional<std::size_t> chosen;
    std::string refusal;
};
ClaimChoice choose_claim(const std::vector<Claim>& claims, uid_t me, std::optional<uid_t> version_owner,
                         const std::string& spec, const std::string& array);

// Size of a segment by id, and whether it is still a live (not removed) segment.
struct SegmentState {
    std::size_t size = 0;
    bool exists = false;
    bool removed = false;  // marked for destruction, only alive while attached
};
SegmentState segment_state(int shmid);

// A read-only attachment; nothing when the system refuses it.
const std::byte* attach_read_only(int shmid);
void detach(const void* base);

inline const std::uint64_t* counter_of(const std::byte* base) {
    return reinterpret_cast<const std::uint64_t*>(base + offsetof(layout::Header, write_counter));
}
inline std::uint64_t load_counter(const std::byte* base) {
    return __atomic_load_n(counter_of(base), __ATOMIC_ACQUIRE);
}
inline std::uint32_t load_magic(const std::byte* base) {
    return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(base), __ATOMIC_ACQUIRE);
}

}  // namespace sps::detail
