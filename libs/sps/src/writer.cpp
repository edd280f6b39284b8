/*
 * Creates and writes SPEC-style shared arrays, each in its own System V segment: a fixed header
 * followed by rows*cols elements. The constructor checks its arguments, creates and attaches a
 * private segment, fills the header and publishes the magic number last. Every write is bracketed
 * by begin_write/end_write, which make the header's write counter odd during a write and even, one
 * higher, after it, so a reader can tell a torn copy from a consistent one. SharedEnv keeps
 * "key=value" texts, one per row, in a CHAR array. remove_stale deletes one version's segments
 * whose owner process has ended.
 */
#include "sps/writer.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "segment.hpp"
#include "sps/layout.hpp"
#include "sps/sysv.hpp"

namespace sps {

namespace {

// The header sits at offset 0 of the segment, and the data starts HEADER_SIZE bytes in.
layout::Header& header_of(std::byte* base) { return *reinterpret_cast<layout::Header*>(base); }

// Floating types take a plain cast. Integer types map NaN to 0, round half away from zero, and
// then clamp to the type's range. For example, 300.6 stored as int8 rounds to 301 and is clamped
// to 127, and -2.5 becomes -3. The value is written with memcpy, so the destination need not be
// aligned.
template <class T>
void put_converted(std::byte* dst, double value) {
    T v;
    if constexpr (std::is_floating_point_v<T>) {
        v = static_cast<T>(value);
    } else {
        if (std::isnan(value)) {
            v = 0;
        } else {
            const double r = std::round(value);
            constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
            constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
            v = r <= lo ? std::numeric_limits<T>::min() : r >= hi ? std::numeric_limits<T>::max() : static_cast<T>(r);
        }
    }
    std::memcpy(dst, &v, sizeof(T));
}

}  // namespace

SharedArray::SharedArray(std::string_view spec, std::string_view name, std::uint32_t rows, std::uint32_t cols,
                         Type type)
    : SharedArray(spec, name, rows, cols, type, layout::FLAG_DATA) {}

SharedArray::SharedArray(std::string_view spec, std::string_view name, std::uint32_t rows, std::uint32_t cols,
                         Type type, std::uint32_t flags) {
    const std::string spec_s(spec), name_s(name);
    if (!detail::valid_name(spec_s))
        throw error("invalid SPEC version name '" + spec_s + "' (1 to 63 printable characters, no blanks)");
    if (!detail::valid_name(name_s))
        throw error("invalid array name '" + name_s + "' (1 to 63 printable characters, no blanks)");
    if (!valid_type(type)) throw error("unknown element type for array " + name_s);
    if (rows == 0 || cols == 0) throw error("array " + name_s + " needs at least one row and one column");
    const std::uint64_t elements = std::uint64_t{rows} * cols;
    constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 40;
    // Dividing instead of multiplying keeps the check itself from overflowing. Header and data
    // together stay within 2^40 bytes: for DOUBLE, at most (2^40 - HEADER_SIZE) / 8 elements.
    if (elements > (kMaxBytes - layout::HEADER_SIZE) / type_size(type))
        throw error("array " + name_s + " is too large");
    const std::size_t bytes = layout::HEADER_SIZE + static_cast<std::size_t>(elements * type_size(type));

    // Readable by everybody, writable by the owner only.
    shmid_ = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | IPC_EXCL | 0644);
    if (shmid_ < 0)
        throw error("cannot create the segment of array " + name_s + ": " + std::strerror(errno));
    void* p = ::shmat(shmid_, nullptr, 0);
    // On an attach failure the segment just created is marked for removal, so it does not outlive
    // the exception. errno is saved first because shmctl may overwrite it.
    if (p == reinterpret_cast<void*>(-1)) {
        const int err = errno;
        ::shmctl(shmid_, IPC_RMID, nullptr);
        shmid_ = -1;
        throw error("cannot attach the segment of array " + name_s + ": " + std::strerror(err));
    }
    base_ = static_cast<std::byte*>(p);
    rows_ = rows;
    cols_ = cols;
    type_ = type;

    layout::Header& h = header_of(base_);
    // Zeroing the header leaves the write counter even (no write in progress) and NUL-terminates
    // the name fields, since valid names are shorter than those fields.
    std::memset(base_, 0, layout::HEADER_SIZE);
    h.version = layout::VERSION;
    h.header_size = layout::HEADER_SIZE;
    h.flags = flags;
    h.rows = rows;
    h.cols = cols;
    h.type = static_cast<std::uint32_t>(type);
    h.elem_size = static_cast<std::uint32_t>(type_size(type));
    h.owner_pid = static_cast<std::int32_t>(::getpid());
    // Owner pid and start time together let process_alive tell this process apart from a later one
    // given the same id.
    h.owner_start = sysv::process_start(::getpid());
    h.created_ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::memcpy(h.spec, spec_s.data(), spec_s.size());
    std::memcpy(h.array, name_s.data(), name_s.size());
    // Last: a reader that sees the magic sees a complete header.
    __atomic_store_n(&h.magic, layout::MAGIC, __ATOMIC_RELEASE);
}

// The segment lives only as long as its object: destruction marks it for removal and detaches it.
SharedArray::~SharedArray() { remove(); }

SharedArray::SharedArray(SharedArray&& other) noexcept { *this = std::move(other); }

// This object's own segment is removed before it takes the other's. The source is left with no
// base, so its destructor does nothing.
SharedArray& SharedArray::operator=(SharedArray&& other) noexcept {
    if (this != &other) {
        remove();
        shmid_ = std::exchange(other.shmid_, -1);
        base_ = std::exchange(other.base_, nullptr);
        rows_ = std::exchange(other.rows_, 0);
        cols_ = std::exchange(other.cols_, 0);
        type_ = other.type_;
        depth_ = std::exchange(other.depth_, 0);
    }
    return *this;
}

// IPC_RMID comes before the detach: the system destroys the segment once its last attachment ends,
// so readers still attached keep a valid mapping. After the first call, a null base makes later
// calls do nothing.
void SharedArray::remove() {
    if (!base_) return;
    ::shmctl(shmid_, IPC_RMID, nullptr);
    ::shmdt(base_);
    base_ = nullptr;
    shmid_ = -1;
    depth_ = 0;
}

std::uint64_t SharedArray::write_counter() const {
    if (!base_) return 0;
    return __atomic_load_n(&header_of(base_).write_counter, __ATOMIC_ACQUIRE);
}

// Calls nest: only the outermost one changes the counter. For example, counter 4 becomes 5 here
// and 6 in end_write. The release fence keeps the odd value from being seen after any data store
// that follows.
void SharedArray::begin_write() {
    if (!base_) throw error("write to a removed array");
    if (depth_++ > 0) return;
    std::uint64_t* counter = &header_of(base_).write_counter;
    const std::uint64_t c = __atomic_load_n(counter, __ATOMIC_RELAXED);
    __atomic_store_n(counter, c | 1u, __ATOMIC_RELAXED);  // odd: write in progress
    std::atomic_thread_fence(std::memory_order_release);
}

// An end_write with no matching begin is ignored. The release store makes every data store visible
// before the new even value.
void SharedArray::end_write() {
    if (!base_ || depth_ == 0 || --depth_ > 0) return;
    std::uint64_t* counter = &header_of(base_).write_counter;
    const std::uint64_t c = __atomic_load_n(counter, __ATOMIC_RELAXED);
    __atomic_store_n(counter, c + 1, __ATOMIC_RELEASE);  // even again, one more than before
}

// Element bytes only, header excluded. A removed array gives an empty span.
std::span<std::byte> SharedArray::bytes() {
    if (!base_) return {};
    return {base_ + layout::HEADER_SIZE, std::size_t{rows_} * cols_ * type_size(type_)};
}

// index counts elements in row-major order and is not checked here; the public setters check it
// before calling.
void SharedArray::store(std::size_t index, double value) {
    std::byte* dst = base_ + layout::HEADER_SIZE + index * type_size(type_);
    switch (type_) {
        case DOUBLE: return put_converted<double>(dst, value);
        case FLOAT: return put_converted<float>(dst, value);
        case LONG: return put_converted<std::int32_t>(dst, value);
        case ULONG: return put_converted<std::uint32_t>(dst, value);
        case SHORT: return put_converted<std::int16_t>(dst, value);
        case USHORT: return put_converted<std::uint16_t>(dst, value);
        case CHAR: return put_converted<std::int8_t>(dst, value);
        case UCHAR: return put_converted<std::uint8_t>(dst, value);
    }
}

// The bounds check comes before the write scope opens, so a rejected call leaves the counter and
// the data untouched.
void SharedArray::set(std::size_t row, std::size_t col, double value) {
    if (row >= rows_ || col >= cols_) throw error("element outside the array");
    WriteScope scope(*this);
    store(row * cols_ + col, value);
}

void SharedArray::set_row(std::size_t row, std::span<const double> values) {
    // The row must be given whole: values.size() must equal cols exactly.
    if (row >= rows_ || values.size() != cols_) throw error("row outside the array or of the wrong length");
    WriteScope scope(*this);
    for (std::size_t c = 0; c < cols_; ++c) store(row * cols_ + c, values[c]);
}

void SharedArray::set_all(std::span<const double> values) {
    // values is the whole array in row-major order, rows*cols long.
    if (values.size() != std::size_t{rows_} * cols_) throw error("wrong number of values for the array");
    WriteScope scope(*this);
    for (std::size_t i = 0; i < values.size(); ++i) store(i, values[i]);
}

// ---------------------------------------------------------------------------------------------

SharedEnv::SharedEnv(std::string_view spec, std::string_view name, std::uint32_t rows, std::uint32_t cols)
    : SharedArray(spec, name, rows, cols, CHAR, layout::FLAG_ENV) {}

namespace {
// Each row is NUL-terminated text, so key, '=' and value must total at most cols-1 bytes. With
// cols 64, key "A" and a 62-byte value need 64 bytes and are refused, while a 61-byte value fits.
void check_entry(std::string_view key, std::string_view value, std::uint32_t cols) {
    if (key.empty() || key.find('=') != std::string_view::npos || key.find('\0') != std::string_view::npos)
        throw error("invalid environment key '" + std::string(key) + "'");
    if (value.find('\0') != std::string_view::npos)
        throw error("the value of environment key " + std::string(key) + " holds a NUL character");
    if (key.size() + 1 + value.size() >= cols)
        throw error("environment key " + std::string(key) + ": text longer than " + std::to_string(cols - 1) +
                    " characters");
}
}  // namespace

// Scans rows trimmed at their first NUL. The first row that starts with "key=" is the target;
// otherwise the first empty row is. The target row is cleared whole before writing, so no tail of
// a longer old value remains. Throws when there is neither.
void SharedEnv::put(std::string_view key, std::string_view value) {
    auto area = bytes();
    char* text = reinterpret_cast<char*>(area.data());
    const std::size_t cols = this->cols();
    std::size_t free_row = rows();
    std::size_t target = rows();
    for (std::size_t r = 0; r < rows() && target == rows(); ++r) {
        std::string_view row(text + r * cols, cols);
        row = row.substr(0, row.find('\0'));
        if (row.empty()) {
            if (free_row == rows()) free_row = r;
        } else if (row.size() > key.size() && row.substr(0, key.size()) == key && row[key.size()] == '=') {
            target = r;
        }
    }
    // For example, with rows "A=1", empty and "B=2", putting B rewrites row 2, and putting C takes
    // row 1.
    if (target == rows()) target = free_row;
    if (target == rows()) throw error("environment array is full: no room for key " + std::string(key));
    char* dst = text + target * cols;
    std::memset(dst, 0, cols);
    std::memcpy(dst, key.data(), key.size());
    dst[key.size()] = '=';
    std::memcpy(dst + key.size() + 1, value.data(), value.size());
}

void SharedEnv::setenv(std::string_view key, std::string_view value) {
    // Validation precedes the write scope, so a refused entry changes nothing.
    check_entry(key, value, cols());
    WriteScope scope(*this);
    put(key, value);
}

void SharedEnv::setenv(std::span<const std::pair<std::string, std::string>> entries) {
    // Every entry is checked before any is written. A key given twice ends up with its later
    // value, because put finds the row written for the first.
    for (const auto& [k, v] : entries) check_entry(k, v, cols());
    WriteScope scope(*this);
    for (const auto& [k, v] : entries) put(k, v);
}

// Clears every row that starts with "key=", not just the first, inside one write scope.
void SharedEnv::unsetenv(std::string_view key) {
    auto area = bytes();
    char* text = reinterpret_cast<char*>(area.data());
    WriteScope scope(*this);
    for (std::size_t r = 0; r < rows(); ++r) {
        std::string_view row(text + r * cols(), cols());
        if (row.size() > key.size() && row.substr(0, key.size()) == key && row[key.size()] == '=')
            std::memset(text + r * cols(), 0, cols());
    }
}

// ---------------------------------------------------------------------------------------------

CleanupResult remove_stale(const std::string& spec) {
    CleanupResult result;
    std::set<pid_t> live;
    // Entries whose size is below the header size cannot hold a header and are skipped before any
    // attach.
    for (const auto& e : sysv::list_segments()) {
        // Only our own user's segments are ours to judge; a header naming an owner that did
        // not create the segment is not a segment of this protocol at all.
        if (e.size < sizeof(layout::Header) || e.creator_uid != ::geteuid()) continue;
        // The listing may be out of date by now: a segment already gone, or already marked for
        // removal, is skipped.
        auto st = detail::segment_state(e.shmid);
        if (!st.exists || st.removed) continue;
        const std::byte* base = detail::attach_read_only(e.shmid);
        if (!base) continue;
        // The header is copied and checked, and then the attachment is dropped at once, so nothing
        // below holds the segment.
        auto snap = detail::snapshot(base, st.size);
        detail::detach(base);
        // A segment counts only when it belongs to this version and its header's owner pid is the
        // pid that created it.
        if (!snap || snap->spec != spec || snap->header.owner_pid != e.creator) continue;
        // A set collects the live owners, so each pid is reported once, in ascending order.
        if (sysv::process_alive(snap->header.owner_pid, snap->header.owner_start)) {
            live.insert(snap->header.owner_pid);
        } else if (::shmctl(e.shmid, IPC_RMID, nullptr) == 0) {
            ++result.removed;
        } else {
            ++result.refused;
        }
    }
    result.live_owners.assign(live.begin(), live.end());
    return result;
}

}  // namespace sps
