// Internals shared by the indexer, the scan parser and the public classes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "specfile/specfile.hpp"

namespace specfile::detail {

enum : std::uint8_t {
    kOwnMotors = 1,  // the scan has `#O` lines of its own
    kCounted = 2,    // `lines` and `columns` hold what parsing the scan gives
    kCommand = 4,    // its command is kept in State::commands
};

constexpr std::size_t kCommandBytes = 255;  // longest command kept in the index

struct ScanEntry {
    std::uint64_t begin;  // offset of the `#S` line
    std::uint64_t end;    // offset after the scan's last byte
    int number;
    int order;
    std::uint32_t block;
    std::uint8_t flags;
    std::uint8_t command_length = 0;  // with command_at: its command in State::commands
    std::uint32_t command_at = 0;
    std::uint32_t lines = 0;  // data lines and columns, when kCounted
    std::uint32_t columns = 0;
};

struct BlockEntry {
    std::uint64_t begin;       // offset of the block's first line
    std::uint64_t header_end;  // offset of its first scan (or of the next block / end of file)
    std::uint32_t nscans;
    bool has_f;
    bool has_e;
    bool closed = false;  // header_end fixed by a `#S` line that was left out
};

// A line that exceeds the line limit, met while splitting a block (its line number counted
// from 1 within the block); the caller turns it into an error naming file and block.
struct LineTooLong {
    std::size_t line_no;
};

// Motor names and positions of one `#O`/`#P` line number.
struct MotorLine {
    int number;
    std::string text;  // after the key
};

struct BlockHeader {
    std::vector<std::string> lines;
    std::vector<MotorLine> motors;  // `#O` lines
};

// An allocator that leaves the values a container grows by uninitialised: a scan's value
// array is written whole by the parser, so zeroing it first would only cost a pass over it.
template <class T>
struct UninitAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Parsed contents of one scan.
struct Content {
    std::vector<std::string> header;
    std::vector<std::string> labels;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double, UninitAllocator<double>> values;  // column-major: values[col * rows + row]
    struct Record {
        std::uint64_t offset;
        std::uint64_t length;
    };
    std::vector<Record> mca;
    std::vector<MotorLine> own_motors;  // `#O` lines of the scan's own header
    std::vector<MotorLine> positions;   // `#P` lines
    std::vector<std::string> warnings;
    std::size_t bytes = 0;  // approximate memory, for the cache budget
};

// A growing array of trivially copyable values kept in one block from malloc. It grows with
// realloc, which moves a large block by remapping its pages instead of copying it: growing an
// index of many scans touches each page of it about once, where a doubling std::vector copies
// every entry into fresh pages at each step.
template <class T>
class PodVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodVector() = default;
    ~PodVector() { std::free(data_); }
    PodVector(const PodVector&) = delete;
    PodVector& operator=(const PodVector&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void push_back(const T& value) { append(&value, 1); }
    void append(const T* values, std::size_t n) {
        if (n > capacity_ - size_) reallocate(std::max(size_ + n, std::max<std::size_t>(capacity_ * 2, 16)));
        if (n) std::memcpy(static_cast<void*>(data_ + size_), values, n * sizeof(T));
        size_ += n;
    }
    void pop_back() { --size_; }
    // Keeps the first `n` values (n at most size()).
    void resize(std::size_t n) { size_ = std::min(n, size_); }
    void clear() { size_ = 0; }
    void shrink_to_fit() {
        if (size_ < capacity_) reallocate(size_);
    }

private:
    void reallocate(std::size_t n) {
        if (n == 0) {
            std::free(data_);
            data_ = nullptr;
        } else {
            if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
            void* p = std::realloc(static_cast<void*>(data_), n * sizeof(T));
            if (!p) throw std::bad_alloc();
            data_ = static_cast<T*>(p);
        }
        capacity_ = n;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What identifies the indexed contents of the file: checked by update() before it trusts the
// index (see there).
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    timespec ctime{};
    bool racy = false;  // modified so shortly before it was read that mtime may not show a change
    std::string head;   // the first bytes of the file
    std::string tail;   // the last bytes indexed
};

struct State {
    std::filesystem::path path;
    std::string name;  // path as text, for messages
    Limits limits;
    int fd = -1;
    std::uint64_t size = 0;  // bytes indexed
    std::uint64_t generation = 0;
    Stamp stamp;
    bool broken = false;  // a failed update() left no index: the next one starts again
    PodVector<ScanEntry> scans;
    std::vector<BlockEntry> blocks;
    // Scans per number, for their order; left empty while the numbers rise through the file
    // (every scan is then the first of its number), as they do in most files.
    std::unordered_map<int, int> counts;
    std::vector<std::uint64_t> bad_numbers;  // offsets of `#S` lines left out (no plain number)
    PodVector<char> commands;  // the short commands of the scans, end to end (ScanEntry::command_at)

    std::mutex mu;  // guards the caches below
    std::list<std::pair<std::size_t, std::shared_ptr<const Content>>> cache;  // most recent first
    std::size_t cache_bytes = 0;
    std::map<std::uint32_t, std::shared_ptr<const BlockHeader>> blocks_cache;
    std::shared_ptr<const std::vector<std::string>> motors_cache;

    ~State();
    [[noreturn]] void fail(const std::string& problem) const;
    std::string read(std::uint64_t offset, std::uint64_t length) const;
    // The same into `out` (its old contents replaced; its memory reused).
    void read(std::uint64_t offset, std::uint64_t length, std::string& out) const;
    // The command the index kept for a scan (flag kCommand).
    std::string command_text(const ScanEntry& e) const { return std::string(commands.data() + e.command_at, e.command_length); }
    // Line numbers (from 1) of the given offsets, in ascending order; one pass over the file.
    std::vector<std::uint64_t> lines_at(const std::vector<std::uint64_t>& offsets) const;
    std::uint64_t line_at(std::uint64_t offset) const { return lines_at({offset}).front(); }
    // Reads [offset, offset + length) of a block for parsing: refuses a block over the limit
    // and binary data, naming `what` ("scan 3.1", "file header") and its line.
    std::string read_block(std::uint64_t offset, std::uint64_t length, const std::string& what) const;
    void read_block(std::uint64_t offset, std::uint64_t length, const std::string& what, std::string& out) const;
    void index_from(std::uint64_t offset, std::uint64_t end);
    void full_index(const struct stat& st);
    void take_stamp(const struct stat& st, const timespec& now);
    bool same_contents() const;
    void forget();
    void drop_cache_from(std::size_t position);
    std::shared_ptr<const Content> content(std::size_t position);
    std::shared_ptr<const BlockHeader> block_header(std::uint32_t block);
};

// Bit masks of 64 bytes, one bit per byte, made by the index pass: line ends (LF and CR), LFs
// alone, separators (the blanks of is_blank and the line ends), '#', decimal digits and '.'.
struct Masks {
    std::uint64_t eol, lf, sep, hash, digit, dot;
    bool operator==(const Masks&) const = default;
};

// The ways the index pass makes its masks and walks its lines, one per kind of processor:
// a byte at a time (processors other than x86-64), SSE2 without and with the bit-count
// instruction, AVX2 and AVX-512BW. All give the same masks; `Best` is the fastest one the
// processor has, the one files are indexed with.
enum class Variant : std::uint8_t { Best, Portable, Baseline, Sse2, Avx2, Avx512 };
inline constexpr Variant kVariants[] = {Variant::Portable, Variant::Baseline, Variant::Sse2, Variant::Avx2,
                                        Variant::Avx512};
const char* variant_name(Variant v);
// Whether this processor (and this build) can run `v`. Costs a processor query the first time.
bool variant_available(Variant v);
// The masks of `blocks` blocks of 64 bytes from `p` into out[0, blocks), made by `v` (which
// must be available); true when they hold a NUL byte.
bool classify_blocks(Variant v, const char* p, std::size_t blocks, Masks* out);

// While it lives, the index passes of the calling thread use `v` (tests run each variant the
// processor has). Side effects: sets a thread-local variant, restored by the destructor.
// Throws std::invalid_argument for a variant the processor lacks.
class IndexVariant {
public:
    explicit IndexVariant(Variant v);
    ~IndexVariant();
    IndexVariant(const IndexVariant&) = delete;
    IndexVariant& operator=(const IndexVariant&) = delete;

private:
    Variant previous_;
};

// Text helpers.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
std::string_view trim(std::string_view s);
// Split at runs of two or more blanks or at tabs.
std::vector<std::string> split_wide(std::string_view s);
std::vector<std::string> split_blanks(std::string_view s);
// A number token: the whole token must convert; anything else is NaN with ok = false.
double to_number(std::string_view token, bool& ok);
// Text after a `#X` key word: from the first blank after the key, trimmed.
std::string_view after_key(std::string_view line);
// Line ends are LF, CRLF and CR alone.
inline bool is_eol(char c) { return c == '\n' || c == '\r'; }
// The next line of `text` from `pos` (without its line end); `pos` moves past the line end.
// `terminated` tells whether the line has an end. False when `pos` is at the end of the text.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line, bool& terminated);
// The number of a `#S` line from the text after the key: a plain non-negative decimal
// integer that an int holds, followed by a blank or the end; none for anything else.
std::optional<int> scan_number(std::string_view after_s);
// Header lines that start with '#' + key.
std::vector<std::string> filter_key(const std::vector<std::string>& lines, std::string_view key);
// Names of `#O` lines matched by number with the values of `#P` lines; a line whose counts
// disagree under both splits is skipped and reported through `dropped`.
std::vector<std::pair<std::string, double>> motor_positions(const std::vector<MotorLine>& names,
                                                            const std::vector<MotorLine>& positions,
                                                            std::vector<int>* dropped);
std::vector<std::string> motor_names(const std::vector<MotorLine>& names);

// What a scan's `#L` and `#N` lines say about its columns; the first line of each counts.
struct Layout {
    bool has_l = false;
    bool has_n = false;
    std::string_view labels;  // the text after the first `#L` (pointing into the text read)
    std::size_t wide = 0;     // its label counts under split_wide and split_blanks
    std::size_t blanks = 0;
    long n_cols = -1;  // from the first `#N`: values per point (-1 when absent or unusable)
    long n_sets = 1;   // and points per line group
    bool known() const { return has_l || has_n; }
    // Takes one header line (it starts with '#'); true when it was an `#L` or `#N` line.
    bool read(std::string_view line);
};

// The complete data lines of a scan that hold `values` values: how many there are, and the
// position among all data lines of the first of them.
struct CountRun {
    std::size_t values;
    std::size_t lines;
    std::size_t first;
};

struct Shape {
    std::size_t columns = 0;
    std::size_t rows = 0;
};

// The columns and data lines of a scan, the one rule of the reader: from the count of
// values that most complete data lines hold (see parse_scan), `#N n m` with m > 1 as a
// stream of points, and the labels or `#N` when there is no data line. `open` is the value
// count of a last data line without line end yet (counted only when it is complete).
Shape data_shape(const Layout& layout, const std::vector<CountRun>& runs, std::optional<std::size_t> open);

// An `@A` line: the start of an MCA record. A record goes on over the next lines while its
// line ends with a backslash (`continued_record`).
bool mca_start(std::string_view line);
bool continued_record(std::string_view line);

// Whether any blank-separated token of `t` reads as a number (data lines need one).
bool any_number(std::string_view t);

// Throws LineTooLong for a line longer than `max_line`.
std::shared_ptr<const Content> parse_scan(std::string_view text, std::uint64_t offset, bool ends_at_eof,
                                          std::uint64_t max_line);

}  // namespace specfile::detail
