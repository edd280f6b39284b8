/*
 * Backs the reader: checks header snapshots and their names, picks one segment when several claim
 * the same version and array, splits environment text into pairs, and wraps the System V calls for
 * status, read-only attaching and detaching. A listed segment is attached read-only, snapshot()
 * validates a copy of its header, choose_claim resolves duplicate names, and parse_env reads an
 * environment array's copied rows.
 */
#include "segment.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "sps/types.hpp"

namespace sps::detail {

// Order of preference: this user's newest claim; the newest claim when only one user claims; the
// version owner's newest; else a refusal. Example: uid 1000 created at 5 and uid 1001 at 9, me
// 1002, owner 1000: the older segment of 1000 is chosen.
ClaimChoice choose_claim(const std::vector<Claim>& claims, uid_t me, std::optional<uid_t> version_owner,
                         const std::string& spec, const std::string& array) {
    const auto newest_of = [&](auto&& keep) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < claims.size(); ++i) {
            if (!keep(claims[i])) continue;
            // Equal creation times fall to the higher shmid, so the pick does not depend on list
            // order.
            if (!best || std::pair(claims[i].created_ns, claims[i].shmid) >
                             std::pair(claims[*best].created_ns, claims[*best].shmid))
                best = i;
        }
        return best;
    };
    if (auto mine = newest_of([&](const Claim& c) { return c.uid == me; })) return {mine, {}};
    std::vector<uid_t> users;
    for (const auto& c : claims)
        if (std::find(users.begin(), users.end(), c.uid) == users.end()) users.push_back(c.uid);
    if (users.size() == 1) return {newest_of([](const Claim&) { return true; }), {}};
    if (version_owner)
        if (auto theirs = newest_of([&](const Claim& c) { return c.uid == *version_owner; })) return {theirs, {}};
    // Sorting keeps the refusal text the same whatever order the system listed the segments in.
    std::sort(users.begin(), users.end());
    std::string names;
    for (uid_t u : users) names += (names.empty() ? "" : ", ") + std::to_string(u);
    return {std::nullopt, "array " + array + " of SPEC version " + spec + " is claimed by segments of users " + names +
                              (version_owner ? ", none of them user " + std::to_string(*version_owner) +
                                                   " who holds the version's other arrays"
                                             : ", and the version's other arrays do not show which user runs it") +
                              "; none is read"};
}

bool valid_name(const std::string& name) {
    if (name.empty() || name.size() >= layout::NAME_SIZE) return false;
    // Accepts only printable ASCII without blanks: space, control bytes and bytes from 0x7f up are
    // refused.
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

namespace {
std::optional<std::string> field_name(const char (&field)[layout::NAME_SIZE]) {
    // A field without a NUL inside NAME_SIZE is refused, so reading never runs past the field.
    const void* nul = std::memchr(field, '\0', layout::NAME_SIZE);
    if (!nul) return std::nullopt;
    std::string name(field, static_cast<const char*>(nul));
    if (!valid_name(name)) return std::nullopt;
    return name;
}
}  // namespace

std::optional<Snapshot> snapshot(const std::byte* base, std::size_t segment_size) {
    using namespace layout;
    if (segment_size < sizeof(Header)) return std::nullopt;
    // The writer stores the magic last, so a matching magic means the rest is complete.
    if (load_magic(base) != MAGIC) return std::nullopt;
    Snapshot s;
    // Later checks and callers use this private copy, so a process changing the segment afterwards
    // cannot alter what was validated.
    std::memcpy(&s.header, base, sizeof(Header));
    const Header& h = s.header;
    // The magic is checked again on the copy, as the segment may have changed between the load and
    // the copy.
    if (h.magic != MAGIC || h.version != VERSION) return std::nullopt;
    if (h.header_size < sizeof(Header) || h.header_size % 8 != 0 || h.header_size > segment_size)
        return std::nullopt;
    if (h.flags != FLAG_DATA && h.flags != FLAG_ENV) return std::nullopt;
    if (!valid_type(static_cast<int>(h.type)) || h.elem_size != type_size(static_cast<int>(h.type)))
        return std::nullopt;
    if (h.flags == FLAG_ENV && h.type != CHAR) return std::nullopt;
    if (h.rows == 0 || h.cols == 0 || h.owner_pid <= 0) return std::nullopt;
    // rows * cols fits 64 bits; compare element counts so that nothing can overflow.
    const std::uint64_t elements = std::uint64_t{h.rows} * h.cols;
    // Example: a 4096-byte segment with header_size 256 and elem_size 8 holds at most 480
    // elements, so 20 rows by 25 columns (500) are refused.
    if (elements > (segment_size - h.header_size) / h.elem_size) return std::nullopt;
    auto spec = field_name(h.spec);
    auto array = field_name(h.array);
    if (!spec || !array) return std::nullopt;
    s.spec = std::move(*spec);
    s.array = std::move(*array);
    return s;
}

std::vector<std::pair<std::string, std::string>> parse_env(std::string_view text, std::size_t rows,
                                                           std::size_t cols) {
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_set<std::string_view> keys;
    // Rows are limited to what the text holds, and zero columns give no rows instead of dividing
    // by zero.
    rows = cols == 0 ? 0 : std::min(rows, text.size() / cols);
    keys.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        std::string_view row = text.substr(r * cols, cols);
        row = row.substr(0, row.find('\0'));
        const auto eq = row.find('=');
        // A row without '=' or with an empty key is skipped.
        if (eq == std::string_view::npos || eq == 0) continue;
        // For a repeated key the first row wins; later ones are dropped.
        if (!keys.insert(row.substr(0, eq)).second) continue;
        out.emplace_back(std::string(row.substr(0, eq)), std::string(row.substr(eq + 1)));
    }
    return out;
}

SegmentState segment_state(int shmid) {
    SegmentState st;
    struct shmid_ds ds {};
    // A failing IPC_STAT leaves exists false, size zero and removed false.
    if (::shmctl(shmid, IPC_STAT, &ds) != 0) return st;
    st.exists = true;
    st.size = ds.shm_segsz;
    // SHM_DEST means the segment is marked for removal but still attached somewhere.
    st.removed = (ds.shm_perm.mode & SHM_DEST) != 0;
    return st;
}

const std::byte* attach_read_only(int shmid) {
    void* p = ::shmat(shmid, nullptr, SHM_RDONLY);
    // shmat signals failure with (void*)-1, turned here into nullptr.
    if (p == reinterpret_cast<void*>(-1)) return nullptr;
    return static_cast<const std::byte*>(p);
}

void detach(const void* base) {
    if (base) ::shmdt(base);
}

}  // namespace sps::detail
