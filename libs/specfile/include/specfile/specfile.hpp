// Reader of SPEC standard data files.
//
// Opening a file indexes it in one pass: the offsets of the scans (`#S` lines) and of the file
// header blocks, and per scan its number of data lines and columns (counted by the rules of
// the scan parser below, so `Scan::counts()` always equals what `data()` gives) and its command
// when that is short (255 bytes at most); nothing else, so the index grows with the number of
// scans, not with the file. A scan's lines are read and parsed only when one of its other
// contents is asked for; the parsed scans are kept in a small cache of recently used scans.
// `update()` indexes only what was appended to a growing file, the last scan again whole.
//
// Text as read here:
//   - Line ends are LF, CRLF and CR alone, in any mix, in the index pass and the scan parser
//     alike. A NUL byte anywhere is binary data: the file (or the scan being read) is refused.
//   - Limits (`Limits`, set per File): a line longer than `Limits::line` bytes (16 MiB) and a
//     scan or file header block longer than `Limits::block` bytes (256 MiB) are refused with
//     an error naming the file, the scan or header block and the line, when their contents are
//     asked for; the rest of the file stays readable. The index pass itself holds at most one
//     read piece (256 KiB, up to 4 MiB for longer lines) whatever the lines, and a scan in
//     memory is bounded by the block limit. A scan with a line longer than 4 MiB or over a
//     limit is not counted by the index: its counts come from parsing it (or its error).
//
// Structure of a file as read here:
//   - A file header block starts at the beginning of the file, at every `#F` line, and at an
//     `#E` line that follows scan data or an earlier `#E` of a header without scans (SPEC
//     writes such headers when the file is reopened or the motor list changes). Each scan
//     belongs to the nearest header block above it.
//   - A scan runs from its `#S` line to the next `#S` line or the next header block.
//   - A `#S` line whose number is not a plain non-negative decimal integer within the range
//     of an int ("#S 1.5", "#S 0x10", "#S abc", "#S" alone, "#S 99999999999") is not a scan:
//     it ends the scan above it, its lines up to the next scan or header block are left out,
//     and `File::warnings()` names its line. Numbers are never changed into others.
//   - Scan keys are "number.order": the order counts the scans of the same number from 1 in
//     file order, so a file with two scans numbered 2 holds 2.1 and 2.2.
//   - `select("n")` with a number alone gives the LAST scan numbered n (the newest one, as
//     SPEC's own tools do); `select("n.k")` gives the k-th scan numbered n from the start.
//
// Scan contents:
//   - Header lines are every line of the scan that starts with `#` (also `#C` comments between
//     or after the data lines), in file order, without their line ends.
//   - Columns are numbered from 0. The number of columns is the value count that most data
//     lines have; data lines with another count (an interrupted point, a comment fused into a
//     data line) are left out and described in `warnings()`, so values never shift between
//     columns. Values that are not numbers (`nan`, `None`, ...) read as NaN in their column.
//   - `#N n m` with m > 1 (points wrapped over several physical lines, or several points on
//     one line): the values of consecutive data lines are read as one stream of points of n
//     values.
//   - Labels come from `#L`, split at runs of two or more blanks or at tabs (labels may hold
//     single blanks); when that does not give one label per column, at every blank; missing
//     labels are named "col<k>" (k counted from 1). A scan without `#L` has only such names.
//   - Lines between `#S` and the first `#L` or `#N` line that look like data are not data
//     (a scan command broken over several lines) and are left out with a warning.
//   - MCA spectra are the `@A` records (`@A`, `@A1`, `@A2` ... with backslash-continued
//     lines), counted through the scan in file order, whether they come before or after the
//     data line of their point.
//   - A last line of the file that has no line end yet (SPEC still writing it) is used only
//     when it is complete enough to be read: a data line with the full value count. The
//     next `update()` re-reads it.
//
// Files that change while open (`update()`):
//   - Appended text is indexed from the start of the last scan (or trailing header block).
//   - Before trusting its index, `update()` checks that the file is the one it indexed: the
//     same inode; no shorter; the same modification and change times when the size is the
//     same (a time stamp the file system could not have moved, because the file was written
//     within its granularity before being read, counts as changed unless every check below
//     holds); and, whenever the size or a time changed, the same bytes as when indexed at the
//     start of the file, at the end of what was indexed and at the `#S` and header lines of
//     the index (all of them up to 256 scans, an even sample of 256 beyond). A file that
//     fails a check is indexed again from the start (returns 2). A rewrite that keeps all of
//     those bytes, its size and its time stamps is not seen.
//   - A file that lost all its scans (emptied, or deleted and written again header first, as
//     SPEC's `newfile` does) is not an error for `update()`: it returns 2 and `scanno()` is 0
//     until scans come back. A failed `update()` (unreadable, binary data appended) leaves
//     the File without scans, and the next `update()` indexes again from the start.
//
// Costs: opening reads the file once, 64 bytes at a time with SIMD masks where the processor
// has them; counting the values of every line keeps it within twice what `wc -l` takes on the
// file (bench/specfile). `lines()`, `columns()`, `counts()`, `command()` and `commands()` then
// read nothing for the scans the index counted and whose command it kept. `update()` on an unchanged file is one
// `stat`; on a changed one, a few hundred small reads plus the new text and the last scan.
//
// Every failure is a `specfile::error` whose message starts with the file's path. A `File`
// and the `Scan` handles taken from it may be used from one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace specfile {

class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
struct State;
struct Content;
}  // namespace detail

// Largest line and largest scan or file header block read into memory (see above).
struct Limits {
    std::uint64_t line = std::uint64_t{16} << 20;
    std::uint64_t block = std::uint64_t{256} << 20;
};

// `#@CHANN count first last reduction`
struct McaChannels {
    long count = 0;
    long first = 0;
    long last = 0;
    long reduction = 1;
};

// `#@CALIB a b c`: energy of channel i is a + b*i + c*i*i.
struct McaCalib {
    double a = 0;
    double b = 1;
    double c = 0;
};

// The parsed data of one scan: columns of equal length, stored column by column. It keeps
// the values alive on its own (the reader's cache may drop the scan meanwhile).
class Data {
public:
    Data() = default;
    std::size_t columns() const;
    std::size_t lines() const;
    std::size_t size() const { return columns(); }
    // Column `col` (from 0); an error when there is no such column.
    std::span<const double> column(std::size_t col) const;
    std::span<const double> operator[](std::size_t col) const { return column(col); }
    // Value of data line `line` (from 0) in column `col`; an error when out of range.
    double at(std::size_t line, std::size_t col) const;
    const std::vector<std::string>& labels() const;

private:
    friend class Scan;
    Data(std::shared_ptr<const detail::Content> c, std::string origin)
        : content_(std::move(c)), origin_(std::move(origin)) {}
    std::shared_ptr<const detail::Content> content_;
    std::string origin_;  // "<path>: scan <key>", for messages
};

// A handle on one scan of a file. Cheap to copy; it stays valid as long as the file is not
// re-read from scratch (an `update()` that found the file replaced or truncated).
class Scan {
public:
    int number() const;
    int order() const;
    std::size_t index() const { return position_ + 1; }  // 1-based position in the file
    std::string key() const;                              // "number.order"
    std::string command() const;                          // the `#S` line after the number

    std::vector<std::string> alllabels() const;
    // columns() and lines() give what the index pass counted when it could (see `counts()`),
    // else they parse the scan.
    std::size_t columns() const;
    std::vector<double> operator[](std::size_t col) const { return column(col); }  // from 0
    std::vector<double> column(std::size_t col) const;
    Data data() const;
    std::size_t lines() const;
    // The data lines and columns the index pass counted, by the rules of the scan parser: the
    // same numbers `data()` gives, without reading the scan. None for a scan it could not
    // count: the scan longer than `Limits::block`, a line longer than `Limits::line` or than
    // the index's read piece (4 MiB); then only parsing the scan tells (or fails).
    struct Counts {
        std::size_t lines = 0;
        std::size_t columns = 0;
        bool operator==(const Counts&) const = default;
    };
    std::optional<Counts> counts() const;
    std::vector<double> dataline(std::size_t k) const;  // k from 1

    std::size_t nbmca() const;
    std::vector<double> mca(std::size_t k) const;  // k from 1, through the points in order
    std::optional<McaChannels> mcachann() const;
    McaCalib mcacalib() const;  // the first `#@CALIB`, or channel numbers (0, 1, 0)

    // H, K, L from `#Q`; an error when the scan has no (or an incomplete) `#Q`.
    std::array<double, 3> hkl() const;

    // Header lines; a non-empty key keeps the lines that start with "#" followed by the key
    // ("S", "P", "@CALIB"; a leading "#" in the key is accepted).
    std::vector<std::string> header(std::string_view key = {}) const;
    // Lines of the file header block the scan belongs to, same key rule.
    std::vector<std::string> fileheader(std::string_view key = {}) const;
    // The same lines (empty key) handed to `sink` one by one, read from the file in pieces,
    // for callers that copy them: nothing of the block is kept. The limits apply; an error
    // may come after some lines were handed over.
    void fileheader_lines(const std::function<void(std::string_view line)>& sink) const;

    // Motor names that apply to this scan: the `#O` lines of its own header when it has
    // them (some writers repeat them in every scan), else those of its file header block.
    std::vector<std::string> allmotors() const;
    // Positions from `#P`, one per name of File::allmotors(), matched by name; NaN for a
    // motor this scan does not record. A `#P` line whose value count differs from its `#O`
    // line is left out (NaN) rather than misaligned.
    std::vector<double> allmotorpos() const;

    // Anomalies met while parsing (left-out lines, dropped motor lines), for display.
    std::vector<std::string> warnings() const;

private:
    friend class File;
    Scan(std::shared_ptr<detail::State> s, std::size_t pos, std::uint64_t gen)
        : state_(std::move(s)), position_(pos), generation_(gen) {}
    std::shared_ptr<const detail::Content> content() const;
    void check() const;
    std::shared_ptr<detail::State> state_;
    std::size_t position_ = 0;
    std::uint64_t generation_ = 0;
};

class File {
public:
    // Opens and indexes the file. Errors: missing, unreadable, a directory or another
    // non-regular file, empty, binary (a NUL byte, with its line), or holding no scan.
    explicit File(const std::filesystem::path& path, Limits limits = {});
    ~File();
    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const std::filesystem::path& path() const;
    std::size_t scanno() const;
    std::size_t size() const { return scanno(); }
    Scan operator[](std::size_t pos) const;  // pos from 0
    Scan select(std::string_view key) const;
    // The scan numbers in file order, runs of consecutive numbers written "a:b".
    std::string list() const;
    // The `command()` of the scans at positions [first, last) (from 0): those the index kept,
    // the others read in large sequential pieces (one pass, not a read per scan).
    std::vector<std::string> commands(std::size_t first, std::size_t last) const;
    // Indexes what was appended since the last look. Returns 0 when the file is unchanged,
    // 1 when it grew (the last scan and any new ones re-read), 2 when it had to be indexed
    // again from the start (truncated, rewritten or replaced; older Scan handles become
    // invalid; `scanno()` may be 0). See "Files that change while open" above.
    int update();
    // Anomalies of the file's structure met by the index pass (`#S` lines left out, with
    // their line numbers); at most the first 100 are described, then a count of the rest.
    std::vector<std::string> warnings() const;
    // Motor names of the file: those of its header blocks (and of scans that carry their own
    // `#O` lines), in order of first appearance.
    std::vector<std::string> allmotors() const;

    // Bytes held by the index (for measurements).
    std::size_t index_bytes() const;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Scan;
        using difference_type = std::ptrdiff_t;
        iterator(const File* f, std::size_t pos) : file_(f), pos_(pos) {}
        Scan operator*() const { return (*file_)[pos_]; }
        iterator& operator++() { ++pos_; return *this; }
        iterator operator++(int) { auto t = *this; ++pos_; return t; }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }
    private:
        const File* file_;
        std::size_t pos_;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, scanno()); }

private:
    std::shared_ptr<detail::State> state_;
};

// Numbers written as runs: each run of numbers that grow by one is "first:last" (or the
// number alone), the runs joined by ",". {3, 4, 5, 9, 12, 13} gives "3:5,9,12:13".
std::string runs_text(std::span<const int> numbers);

}  // namespace specfile
