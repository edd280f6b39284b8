// Reader of NeXus scan files and other HDF5 files holding scans, over the HDF5 C library.
//
// Recognition: a file is HDF5 when the HDF5 signature (\x89HDF\r\n\x1a\n) stands at byte 0,
// 512, 1024, 2048 or a further doubling within the file (`is_hdf5`); the name does not count.
//
// How entries become scans:
//   - Every group of the root whose `NX_class` attribute is `NXentry` is one scan, in the
//     order the file records the creation of the root's links when it tracks it, else in
//     natural name order ("entry2" before "entry10").
//   - Number: the leading decimal digits of the entry's name when it starts with a digit
//     ("1.1", "12_scan"), else its trailing digits ("scan_12", "S22", "entry1"), else the
//     entry's position in the file (from 1). Order counts the entries of the same number from
//     1 in file order; the key is "number.order", and `select` takes keys as the SPEC reader
//     does ("n" alone: the last scan numbered n; "n.k": the k-th from the start).
//   - Command: the entry's `title`, else `command`, else `scan_command` (a text, or an array
//     of one text), else the entry's name. Date: its `start_time` as written.
//   - An HDF5 file with no NXentry at all gives one scan per group (root included, links to
//     groups followed once) that directly holds 1-D numeric datasets; number = its position,
//     command = the group's path. An HDF5 file with neither is an error ("holds no scan").
//
// How counters are found in an entry:
//   - The data groups: the NXdata the entry's `default` attribute names (through NXsubentry
//     groups and their own `default`), then the entry's other NXdata groups, then its
//     `measurement` group of any class; direct members only. When there is none, the entry's
//     own direct members.
//   - The signal: the first data group's `signal` attribute (a text or an array of texts),
//     else a member dataset with the older `signal` attribute (1 as a number or a text). Axes:
//     the group's `axes` (a text, an array of texts, or a text split at ':' or ','; "." is
//     no axis), else a member with the older `axis`/`primary` attribute, and the signal's own
//     `axes` attribute. Auxiliary signals: the group's `auxiliary_signals`.
//   - Points: the signal's shape when it is numeric of rank 1 or 2 (a 1-D signal longer than
//     every one of its axes, as an aborted scan may leave it, counts as long as the longest
//     axis); else the shape held by most numeric datasets of rank 1 or 2 among the data
//     groups' members, single values last; on a tie, the lower rank, then the fewer points.
//     A 2-D shape is a grid scan whose counters are read in C order (row after row).
//   - Counters are the numeric (integer or floating) datasets of that shape; in a 1-D scan
//     also the signal and axes that are longer (an axis of planned points in an aborted
//     scan), cut to the scan's points with a warning. Other 1-D datasets of more than one
//     value and another length are left out with a warning. Columns: the axes, then the other counters in member order, then the
//     auxiliary signals, then the signal; so the default curve (the signal against its
//     first axis) is also the first and last column, as in a SPEC scan. Without a signal
//     the default curve is the last column against the first.
//   - A dataset reached twice (hard links, soft links, NXdata groups sharing members) is one
//     counter, named by its first link. Names are kept as written; a different dataset with
//     a name already taken is named "group/name". Soft and external links are followed; a
//     link that leads nowhere is left out with a warning.
//   - Left out without warning: texts, compound, enum, reference and other non-numeric
//     datasets, scalars, and datasets of another shape than the points, other than spectra.
//   - Spectra: numeric datasets whose shape is the points' shape followed by one or two more
//     dimensions are spectra per point (like MCA spectra of a SPEC scan); the first of them
//     (the signal when it is one) is read, `mca(k)` counting through the points (and, for a
//     3-D dataset, through the spectra of each point) in order.
//
// Motor positions: the scalar numeric members of the entry's `positioners` and
// `instrument/positioners` groups and of the groups of its `before_scan` group, then the
// `value` of each NXpositioner group of `instrument`, in member order, names as written.
// Header lines, read when asked for, are written as a SPEC file would carry the same scan:
// "#S number command", "#D start_time", "#O0 ..." / "#P0 ..." (motor names and positions,
// eight per line), "#N columns", "#L" with the column names separated by two blanks
// (runs of blanks in a name written as one).
//
// Reading is lazy: opening a file reads the root's members and their `NX_class` only;
// an entry's members, shapes and types are read when the scan is first asked for its
// counters (`lines()`, `columns()`, `alllabels()`, ...), data when a column is asked for.
// Texts are read as UTF-8 or ASCII as declared; a byte that is not valid UTF-8 stays as is.
//
// Files that change (`update()`): the file is opened without HDF5's file lock, so that a
// writer can always open it again while it is read. It is closed and opened again whenever its size,
// modification time or inode changed; a file opened by its writer in SWMR mode is read as
// such. Returns 0 when it did not change, 1 when the old entries are still its first ones
// (their scans keep their positions; what was read of them is read again), 2 otherwise
// (older Scan handles become invalid). A failed `update()` throws and leaves the File
// without scans; the next `update()` opens it again.
//
// Errors: every failure is a `nexus::error` whose message starts with the file's path:
// missing, not a regular file, not HDF5 (an HDF4 file is named as such), cut short or
// corrupt (with the HDF5 library's own reason), holding no scan, a scan or counter not in
// the file. The HDF5 library's error stack is never printed: the library turns the automatic
// printing off process-wide when it first opens a file.
//
// Threads: the HDF5 library of Debian is built without thread safety. Every call of this
// library into HDF5 holds one process-wide lock, so Files may be used from several threads,
// each File (and its Scans) from one thread at a time. Other code of the process must not
// call HDF5 directly while a File may be in use on another thread.
//
// HDF5 itself may crash or loop on a deliberately damaged file (its metadata decoders trust
// the file); a caller that reads untrusted files should read them in a child process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nexus {

class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
struct State;
}

// True when `path` can be opened and holds the HDF5 signature (see above). Never throws.
bool is_hdf5(const std::filesystem::path& path);
// True when it is HDF5, or an HDF4 file (which File refuses with a clear error): the files
// this reader, not a text reader, should report on. Never throws.
bool is_hdf(const std::filesystem::path& path);

// One scan of a file. Cheap to copy; valid as long as the file is not opened afresh by an
// `update()` that returned 2.
class Scan {
public:
    int number() const;
    int order() const;
    std::size_t index() const { return position_ + 1; }  // 1-based position in the file
    std::string key() const;                              // "number.order"
    std::string name() const;                             // HDF5 path of the entry or group
    std::string command() const;
    std::string date() const;  // `start_time`, empty when the entry has none

    std::size_t lines() const;    // points of the scan (rows of a grid times its columns)
    std::size_t columns() const;  // counters
    std::vector<std::size_t> shape() const;  // the points' shape: {n} or {rows, columns}
    std::vector<std::string> alllabels() const;
    // Column `col` (from 0), `lines()` values; an error when there is no such column or its
    // data cannot be read.
    std::vector<double> column(std::size_t col) const;
    // Every column, one after the other (column-major: value (line, col) at col * lines() + line).
    std::vector<double> data() const;
    // The default curve: columns of x and y (see above); none when there are no columns.
    std::optional<std::pair<std::size_t, std::size_t>> default_curve() const;

    std::size_t nbmca() const;
    std::vector<double> mca(std::size_t k) const;  // k from 1
    std::string mca_name() const;                   // the spectra's dataset, empty when none

    std::vector<std::string> header() const;  // see "Header lines" above
    // Motor names and positions (see above), read together in one pass over the entry.
    std::vector<std::pair<std::string, double>> motors() const;
    std::vector<std::string> allmotors() const;  // the names of motors()
    std::vector<double> allmotorpos() const;     // the positions of motors()
    std::vector<std::string> warnings() const;

private:
    friend class File;
    Scan(std::shared_ptr<detail::State> s, std::size_t pos, std::uint64_t gen)
        : state_(std::move(s)), position_(pos), generation_(gen) {}
    std::shared_ptr<detail::State> state_;
    std::size_t position_ = 0;
    std::uint64_t generation_ = 0;
};

class File {
public:
    explicit File(const std::filesystem::path& path);
    ~File();
    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const std::filesystem::path& path() const;
    std::size_t scanno() const;
    Scan operator[](std::size_t pos) const;  // pos from 0
    Scan select(std::string_view key) const;
    std::string list() const;  // scan numbers in file order, runs written "a:b"
    int update();
    // Anomalies of the file (links that lead nowhere among the entries), for display.
    std::vector<std::string> warnings() const;
    // The file header lines an extraction writes before its scans: "#F path".
    std::vector<std::string> fileheader() const;

private:
    std::shared_ptr<detail::State> state_;
};

}  // namespace nexus
