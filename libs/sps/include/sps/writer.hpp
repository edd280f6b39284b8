// Writer side: publishes arrays as a SPEC version does (used by specsim and by tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "sps/types.hpp"

namespace sps {

// One array in its own segment, owned by this process: created readable by everybody and
// writable by the owner only, removed by the destructor (or remove()). Writes go between
// begin_write() and end_write() (or inside a WriteScope) so that readers can tell a torn copy.
// Not thread-safe: one writing thread per array.
class SharedArray {
public:
    SharedArray() = default;
    // Throws sps::error when a name is empty or too long, the type unknown, the size zero or
    // too large, or the system refuses the segment.
    SharedArray(std::string_view spec, std::string_view name, std::uint32_t rows, std::uint32_t cols,
                Type type);
    ~SharedArray();
    SharedArray(SharedArray&& other) noexcept;
    SharedArray& operator=(SharedArray&& other) noexcept;
    SharedArray(const SharedArray&) = delete;
    SharedArray& operator=(const SharedArray&) = delete;

    explicit operator bool() const { return base_ != nullptr; }
    int shmid() const { return shmid_; }
    std::uint32_t rows() const { return rows_; }
    std::uint32_t cols() const { return cols_; }
    Type type() const { return type_; }
    std::uint64_t write_counter() const;

    // Nested brackets count as one write.
    void begin_write();
    void end_write();
    class WriteScope {
    public:
        explicit WriteScope(SharedArray& a) : a_(a) { a_.begin_write(); }
        ~WriteScope() { a_.end_write(); }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

    private:
        SharedArray& a_;
    };

    // The raw data area (rows * cols elements of type(), row-major, native byte order).
    std::span<std::byte> bytes();
    // Element setters: a real is rounded and clamped to the range of an integer type (NaN -> 0).
    // Each call outside a bracket is a write of its own.
    void set(std::size_t row, std::size_t col, double value);
    void set_row(std::size_t row, std::span<const double> values);
    void set_all(std::span<const double> values);  // rows * cols values, row-major

    // Unmaps and removes the segment now; idempotent.
    void remove();

protected:
    SharedArray(std::string_view spec, std::string_view name, std::uint32_t rows, std::uint32_t cols,
                Type type, std::uint32_t flags);
    void store(std::size_t index, double value);

private:
    int shmid_ = -1;
    std::byte* base_ = nullptr;
    std::uint32_t rows_ = 0;
    std::uint32_t cols_ = 0;
    Type type_ = DOUBLE;
    int depth_ = 0;
};

// An environment array: rows of "key=value" text, one key per row.
class SharedEnv : public SharedArray {
public:
    SharedEnv() = default;
    // rows = the number of keys it can hold, cols = the longest "key=value" text + 1.
    SharedEnv(std::string_view spec, std::string_view name, std::uint32_t rows = 64,
              std::uint32_t cols = 1024);

    // Throws sps::error for an empty key, a key holding '=' or a NUL, a value holding a NUL,
    // a text that does not fit a row, or a full array.
    void setenv(std::string_view key, std::string_view value);
    // Several keys in one write, so that a reader sees all of them or none.
    void setenv(std::span<const std::pair<std::string, std::string>> entries);
    void unsetenv(std::string_view key);

private:
    void put(std::string_view key, std::string_view value);
};

// Removes the segments of `spec` whose owner no longer runs (what a killed writer left).
// Only segments this user created, whose header names their creator as owner, are looked
// at: another user's segments are neither removed nor reported.
struct CleanupResult {
    std::size_t removed = 0;
    std::size_t refused = 0;             // the system did not let us remove them
    std::vector<pid_t> live_owners;      // owners still running; their segments were kept
};
CleanupResult remove_stale(const std::string& spec);

}  // namespace sps
