/*
 * Reads scans from HDF5 files and presents each one like a spec scan, with a number, an order,
 * counter columns, spectra, motor positions and header lines. A file is NeXus when its root holds
 * NXentry groups; otherwise any group that holds a non-empty 1-D numeric dataset counts as a scan.
 * File builds a shared State, which opens the file and lists and numbers its entries. Each Scan
 * holds that State, a position and a generation, and indexes its entry on first use. Every HDF5
 * call runs under one process-wide mutex, and failed calls have their errors read or cleared.
 * update() reopens a changed file and bumps the generation when earlier scans may no longer match.
 */
#include "nexus/nexus.hpp"

#include <hdf5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "specfile/specfile.hpp"

namespace nexus {

namespace {

// Bounds against a damaged or hostile file: far above any real scan, far below the memory.
constexpr hsize_t kMaxValues = hsize_t{1} << 27;   // values of one counter or spectrum dataset
constexpr std::size_t kMaxText = std::size_t{1} << 20;  // bytes of one text read
constexpr std::size_t kMaxMembers = 1u << 20;            // links of one group looked at
constexpr int kMaxDepth = 32;                            // group nesting walked without NXentry

// One lock for every HDF5 call in the process. It is a function-local static, so it is built on
// first use whatever the order of static initialisation.
std::mutex& hdf5_lock() {
    static std::mutex m;
    return m;
}

// Turns the library's automatic error printing off, once. Caller holds hdf5_lock().
void quiet() {
    // Read and written only under hdf5_lock(), which every caller holds.
    static bool done = false;
    if (!done) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        done = true;
    }
}

// The most specific description on the library's error stack, which it then clears.
std::string reason() {
    std::string inner;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned n, const H5E_error2_t* e, void* data) -> herr_t {
            // In an upward walk, entry 0 is the innermost function, where the error arose, so its
            // description is the most specific one.
            if (n == 0 && e->desc) *static_cast<std::string*>(data) = e->desc;
            return 0;
        },
        &inner);
    // Clearing the stack keeps the next failure's reason() from reporting this error.
    H5Eclear2(H5E_DEFAULT);
    return inner.empty() ? "unknown HDF5 error" : inner;
}

// An HDF5 identifier closed with its own function.
class Id {
public:
    // An empty Id holds -1 and no close function. A move leaves the source at -1, so only one
    // owner ever closes the identifier.
    Id() = default;
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    Id(Id&& o) noexcept : id_(std::exchange(o.id_, -1)), close_(o.close_) {}
    // The identifier held so far is closed before the other one is taken over.
    Id& operator=(Id&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, -1);
            close_ = o.close_;
        }
        return *this;
    }
    ~Id() { reset(); }
    void reset() {
        // Only a valid identifier is closed, and -1 is stored afterwards, so a later reset() or
        // the destructor does not close it twice.
        if (id_ >= 0 && close_) close_(id_);
        id_ = -1;
    }
    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }

private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// The object `name` leads to from `loc`; none when there is no such link or it leads nowhere.
// (Opened straight away: asking first whether the link exists costs a second lookup.)
Id open_object(hid_t loc, const std::string& name) {
    // A failed open leaves an error on the stack. It is cleared so that a later reason() does not
    // pick it up.
    Id id(H5Oopen(loc, name.c_str(), H5P_DEFAULT), H5Oclose);
    if (!id) H5Eclear2(H5E_DEFAULT);
    return id;
}

// An empty Id yields H5I_BADID, so callers compare the kind without checking validity first.
H5I_type_t kind(const Id& id) { return id ? H5Iget_type(id.get()) : H5I_BADID; }

struct Shape {
    std::vector<hsize_t> dims;
    hsize_t count() const {
        hsize_t n = 1;
        // The product saturates at kMaxValues + 1 instead of overflowing, and any zero dimension
        // makes it 0. For dims {1<<20, 1<<10}, n is 1<<20 after the first step; 1<<20 >
        // (1<<27)/(1<<10), so the count becomes kMaxValues + 1 and stays there.
        for (hsize_t d : dims) n = d != 0 && n > kMaxValues / d ? kMaxValues + 1 : n * d;
        return n;
    }
};

std::optional<Shape> shape_of(hid_t space) {
    const int rank = H5Sget_simple_extent_ndims(space);
    // A negative rank is a library error, and 32 is the largest rank HDF5 allows. A scalar space
    // has rank 0, which gives empty dims and a count of 1.
    if (rank < 0 || rank > 32) return std::nullopt;
    Shape s;
    s.dims.resize(std::size_t(rank));
    if (rank > 0 && H5Sget_simple_extent_dims(space, s.dims.data(), nullptr) < 0) return std::nullopt;
    return s;
}

std::string trimmed(std::string s) {
    // Fixed-size strings come back NUL-padded. The text is cut at the first NUL, and then trailing
    // blanks and line ends are dropped.
    const auto end = s.find('\0');
    if (end != std::string::npos) s.resize(end);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string number_text(double v) {
    char buf[32];
    // Uses twelve significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20". An integer read as a
    // double, such as 1, gives "1".
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}

// The texts of a string attribute or dataset, `read(memtype, buffer)` reading it whole.
// Numbers are given as their decimal text. Empty when it holds neither, or too much.
template <typename Read>
std::vector<std::string> texts(hid_t type, hid_t space, Read read) {
    std::vector<std::string> out;
    const auto shape = shape_of(space);
    // Only a scalar or a 1-D value is read.
    if (!shape || shape->dims.size() > 1) return out;
    const hsize_t n = shape->count();
    // At most 4096 elements; an empty space gives nothing.
    if (n == 0 || n > 4096) return out;
    const H5T_class_t cls = H5Tget_class(type);
    if (cls == H5T_STRING) {
        // Any character set other than UTF-8 is read as ASCII.
        const H5T_cset_t cset = H5Tget_cset(type) == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII;
        // For variable-length strings the library allocates each string during the read.
        // H5Dvlen_reclaim frees them again, using a simple space of n elements that matches the
        // buffer.
        if (H5Tis_variable_str(type) > 0) {
            Id mem(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(mem.get(), H5T_VARIABLE);
            H5Tset_cset(mem.get(), cset);
            std::vector<char*> buf(n, nullptr);
            if (read(mem.get(), buf.data()) >= 0) {
                // A null pointer becomes an empty text, and each string is measured only up to
                // kMaxText bytes.
                for (char* p : buf) out.push_back(p ? trimmed(std::string(p, strnlen(p, kMaxText))) : "");
                Id sp(H5Screate_simple(1, &n, nullptr), H5Sclose);
                H5Dvlen_reclaim(mem.get(), sp.get(), H5P_DEFAULT, buf.data());
            }
        } else {
            const std::size_t size = H5Tget_size(type);
            // The size and the total are both capped. With n <= 4096, the product n * size cannot
            // overflow here.
            if (size == 0 || size > kMaxText || n * size > kMaxText) return out;
            Id mem(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(mem.get(), size);
            // In memory the strings are NUL-padded, so a full-width string has no terminator. It
            // is therefore copied with an explicit length of size.
            H5Tset_strpad(mem.get(), H5T_STR_NULLPAD);
            H5Tset_cset(mem.get(), cset);
            std::vector<char> buf(n * size, '\0');
            if (read(mem.get(), buf.data()) >= 0)
                for (hsize_t i = 0; i < n; ++i) out.push_back(trimmed(std::string(buf.data() + i * size, size)));
        }
    } else if (cls == H5T_INTEGER || cls == H5T_FLOAT) {
        // Integers and floats are converted to double by the library and then turned into text
        // with number_text().
        std::vector<double> buf(n);
        if (read(H5T_NATIVE_DOUBLE, buf.data()) >= 0)
            for (double v : buf) out.push_back(number_text(v));
    }
    // Clears any error left by a failed read. Whatever was collected is returned, which is nothing
    // on failure.
    H5Eclear2(H5E_DEFAULT);
    return out;
}

// The names of the attributes of `obj`, at most 64 (more are not looked at).
std::vector<std::string> attr_names(hid_t obj) {
    std::vector<std::string> names;
    hsize_t at = 0;
    H5Aiterate2(
        obj, H5_INDEX_NAME, H5_ITER_NATIVE, &at,
        [](hid_t, const char* name, const H5A_info_t*, void* data) -> herr_t {
            auto& v = *static_cast<std::vector<std::string>*>(data);
            v.emplace_back(name);
            // Returning 1 stops the iteration early, after the 64th name.
            return v.size() >= 64 ? 1 : 0;
        },
        &names);
    H5Eclear2(H5E_DEFAULT);
    return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The texts of attribute `name` of `obj` (see texts()); none when it has no such attribute.
// Opened straight away, as the attributes asked for this way are there in most files.
std::vector<std::string> attr_texts(hid_t obj, const char* name) {
    Id a(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
    // The comma expression clears the error stack and then returns an empty list.
    if (!a) return H5Eclear2(H5E_DEFAULT), std::vector<std::string>{};
    Id type(H5Aget_type(a.get()), H5Tclose);
    Id space(H5Aget_space(a.get()), H5Sclose);
    if (!type || !space) return H5Eclear2(H5E_DEFAULT), std::vector<std::string>{};
    return texts(type.get(), space.get(), [&](hid_t mem, void* buf) { return H5Aread(a.get(), mem, buf); });
}

std::string attr_text(hid_t obj, const char* name) {
    auto t = attr_texts(obj, name);
    return t.empty() ? std::string() : t.front();
}

std::vector<std::string> dataset_texts(hid_t ds) {
    Id type(H5Dget_type(ds), H5Tclose);
    Id space(H5Dget_space(ds), H5Sclose);
    if (!type || !space) return H5Eclear2(H5E_DEFAULT), std::vector<std::string>{};
    return texts(type.get(), space.get(), [&](hid_t mem, void* buf) { return H5Dread(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf); });
}

// "entry2" before "entry10": digit runs compare as numbers.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Example: for "entry2" and "entry10", the letters match, then the digit runs "2" and "10"
        // are compared by length, so "entry2" sorts first.
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string_view na(a.data() + i, ei - i), nb(b.data() + j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one name runs out, the one with less left sorts first. Equal names give false, which
    // keeps the ordering strict.
    return a.size() - i < b.size() - j;
}

// The link names of group `g`: in creation order when the group tracks it, else natural
// name order. At most kMaxMembers.
std::vector<std::string> members(hid_t g) {
    // Iterating by creation order fails at once where the group does not track it; asking the
    // group's creation properties first would copy them for every group.
    std::vector<std::string> names;
    const auto iterate = [&](H5_index_t index) {
        hsize_t at = 0;
        return H5Literate(
            g, index, H5_ITER_INC, &at,
            [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
                auto& v = *static_cast<std::vector<std::string>*>(data);
                v.emplace_back(name);
                return v.size() >= kMaxMembers ? 1 : 0;
            },
            &names);
    };
    // The group counts as tracking creation order when the iteration succeeded, or when it
    // collected names before failing. Otherwise the list is rebuilt from the name index.
    const bool tracked = iterate(H5_INDEX_CRT_ORDER) >= 0 || !names.empty();
    H5Eclear2(H5E_DEFAULT);
    if (!tracked) {
        iterate(H5_INDEX_NAME);
        H5Eclear2(H5E_DEFAULT);
        // The name index yields byte order. It is re-sorted so that digit runs compare as numbers,
        // and the stable sort keeps equal names in index order.
        std::stable_sort(names.begin(), names.end(), natural_less);
    }
    return names;
}

std::string join(const std::string& group, const std::string& name) {
    // Avoids "//" when the group is the root.
    return group == "/" ? "/" + name : group + "/" + name;
}

std::string leaf(const std::string& path) {
    const auto at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Identity of an object whatever the links that lead to it.
using Identity = std::pair<unsigned long, haddr_t>;
// The file number and object address name an object whatever link reached it. The seen sets use
// this to skip objects met twice through hard links or cycles.
std::optional<Identity> identity(hid_t obj) {
    H5O_info_t info;
    if (H5Oget_info2(obj, &info, H5O_INFO_BASIC) < 0) return H5Eclear2(H5E_DEFAULT), std::nullopt;
    return Identity{info.fileno, info.addr};
}

// Splits an axes text written "a:b" or "a,b"; "." (no axis) and blanks dropped.
std::vector<std::string> axis_names(std::vector<std::string> list) {
    // Only a single text holding ':' or ',' is split. A list of several texts is only filtered.
    if (list.size() == 1 && list[0].find_first_of(":,") != std::string::npos) {
        std::vector<std::string> parts;
        std::string cur;
        // A ':' is appended so the last part is flushed too. Spaces are dropped inside parts. "x:y
        // , ." gives "x", "y" and ".", and then "." is removed.
        for (char c : list[0] + ":") {
            if (c == ':' || c == ',') {
                parts.push_back(cur);
                cur.clear();
            } else if (c != ' ') {
                cur += c;
            }
        }
        list = parts;
    }
    std::erase_if(list, [](const std::string& s) { return s.empty() || s == "."; });
    return list;
}

// Only integer and float classes count; compound, enum, string and other classes do not.
bool numeric(hid_t type) {
    const H5T_class_t c = H5Tget_class(type);
    return c == H5T_INTEGER || c == H5T_FLOAT;
}

}  // namespace

namespace detail {

struct Counter {
    std::string label;
    std::string path;  // from the root, through the links it was found by
};

// An entry found in the file: its name and path, then the fields that index() fills in lazily.
struct Entry {
    std::string name;  // link name, or group path for a file without NXentry
    std::string path;
    // The scan number, taken from digits in the link name or else the position.
    int number = 0;
    // Which occurrence of `number` this entry is, counting from 1. Two entries numbered 5 get
    // orders 1 and 2, and keys "5.1" and "5.2".
    int order = 0;
    // Set only when index() completes.
    bool indexed = false;
    std::string command, date;
    // Shape of the points; empty when no numeric member was found.
    std::vector<hsize_t> shape;
    std::size_t points = 0;
    std::vector<Counter> counters;
    // Positions in `counters` of the default x and y columns.
    std::optional<std::pair<std::size_t, std::size_t>> curve;
    std::string spectra;  // path of the spectra dataset, empty when none
    std::vector<hsize_t> spectra_dims;
    std::vector<std::string> warnings;

    Entry(std::string n, std::string p) : name(std::move(n)), path(std::move(p)) {}
};

// The state shared by a File and all its Scans.
struct State {
    std::filesystem::path path;
    std::string name;  // path as text, for messages
    Id file;
    bool nexus = true;
    std::vector<Entry> entries;
    std::vector<std::string> warnings;  // of the file, from looking for its scans
    // Bumped whenever the entries are replaced, so Scans made earlier fail in entry() and do not
    // read another entry.
    std::uint64_t generation = 0;
    // The stat of the file at the last successful open, compared by update().
    struct stat stamp {};

    [[noreturn]] void fail(const std::string& what) const { throw error(name + ": " + what); }
    void open();
    void find_entries();
    void walk_groups(hid_t g, const std::string& path, int depth, std::set<Identity>& seen);
    void index(Entry& e);
    Entry& entry(std::size_t pos, std::uint64_t gen);
    std::vector<double> read(const std::string& path, std::size_t count, const std::string& what);
    void read(const std::string& path, std::size_t count, const std::string& what, double* out);
};

}  // namespace detail

using detail::Entry;
using detail::State;

bool is_hdf5(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    static constexpr char sig[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    char buf[8];
    // The HDF5 superblock may sit at 0 or at 512, 1024, 2048 and further doublings, after a user
    // block. The search stops below 2^40 or at the end of the file.
    for (std::uint64_t at = 0; at < (std::uint64_t{1} << 40); at = at ? at * 2 : 512) {
        // Clears a failed state left by the previous read, so the next seek can work.
        in.clear();
        in.seekg(std::streamoff(at));
        // A read past the end fails, so a short file ends the search with false.
        if (!in.read(buf, 8)) return false;
        if (std::memcmp(buf, sig, 8) == 0) return true;
    }
    return false;
}

namespace {
bool hdf4(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[4] = {0, 0, 0, 0};
    in.read(reinterpret_cast<char*>(head), 4);
    // Compares the first four bytes with the HDF4 signature. A missing or short file fails the
    // stream check.
    return in && head[0] == 0x0e && head[1] == 0x03 && head[2] == 0x13 && head[3] == 0x01;
}
}  // namespace

bool is_hdf(const std::filesystem::path& path) { return is_hdf5(path) || hdf4(path); }

void State::open() {
    struct stat st {};
    // These checks come before the library is called, so a missing, special, empty or non-HDF5
    // file gets a plain message.
    if (::stat(path.c_str(), &st) != 0) fail(std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) fail("not a regular file");
    if (st.st_size == 0) fail("empty file");
    if (!is_hdf5(path)) {
        if (hdf4(path)) fail("an HDF4 file, not HDF5: this reader reads HDF5 files only");
        fail("not an HDF5 file (no HDF5 signature)");
    }
    std::lock_guard lock(hdf5_lock());
    quiet();
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // With the strong close degree, closing the file also closes any object still open in it.
    H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_STRONG);
    // A reader must never keep the writer of a scan file from opening it again.
    H5Pset_file_locking(fapl.get(), false, true);
    Id f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl.get()), H5Fclose);
    std::string why;
    if (!f) {
        // The reason from the first attempt is kept, because it describes the real failure better
        // than a failed SWMR retry.
        why = reason();
        // A file its writer holds open in SWMR mode opens only as such.
        f = Id(H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, fapl.get()), H5Fclose);
        H5Eclear2(H5E_DEFAULT);
    }
    if (!f) {
        // A cut-short file is told apart from other failures by the library's message.
        if (why.find("truncated file") != std::string::npos)
            fail("the file is cut short (HDF5: " + why + ")");
        fail("cannot be read as HDF5, corrupt or still being written (HDF5: " + why + ")");
    }
    file = std::move(f);
    // The stamp is saved only after a successful open, so update() compares against a file that
    // was actually read.
    stamp = st;
    find_entries();
}

void State::find_entries() {
    entries.clear();
    warnings.clear();
    nexus = true;
    Id root(H5Gopen2(file.get(), "/", H5P_DEFAULT), H5Gclose);
    if (!root) fail("cannot be read as HDF5: " + reason());
    // Only direct children of the root are looked at, in member order. A child is an entry when it
    // is a group whose NX_class text is "NXentry".
    for (const std::string& n : members(root.get())) {
        Id o = open_object(root.get(), n);
        if (kind(o) != H5I_GROUP) continue;
        if (attr_text(o.get(), "NX_class") == "NXentry") entries.push_back(Entry{n, "/" + n});
    }
    if (entries.empty()) {
        nexus = false;
        std::set<Identity> seen;
        walk_groups(root.get(), "/", 0, seen);
        // Without NXentry, scans are numbered 1, 2, … in the order the walk found them.
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i].number = int(i + 1);
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& n = entries[i].name;
            std::size_t b = 0, e = 0;
            // A name that starts with a digit takes its leading digit run; otherwise the trailing
            // run is used. "entry12" gives 12, "3_scan" gives 3, and "scan" has no digits, so it
            // gets its position i + 1.
            if (std::isdigit(static_cast<unsigned char>(n[0]))) {
                while (e < n.size() && std::isdigit(static_cast<unsigned char>(n[e]))) ++e;
            } else {
                b = e = n.size();
                while (b > 0 && std::isdigit(static_cast<unsigned char>(n[b - 1]))) --b;
            }
            long v = -1;
            // At most nine digits are parsed, so the value fits in an int. A longer run falls back
            // to the position.
            if (e > b && e - b <= 9) v = std::stol(n.substr(b, e - b));
            entries[i].number = v >= 0 ? int(v) : int(i + 1);
        }
    }
    if (entries.empty()) fail("holds no scan (no NXentry and no group of 1-D numeric datasets)");
    std::map<int, int> seen;
    // Counts how often each number has been seen so far, which gives the order within that number.
    for (Entry& e : entries) e.order = ++seen[e.number];
}

void State::walk_groups(hid_t g, const std::string& where, int depth, std::set<Identity>& seen) {
    const auto id = identity(g);
    // The walk stops at an object that cannot be identified, one already seen, or one deeper than
    // kMaxDepth, so levels 0 to 32 are walked.
    if (!id || !seen.insert(*id).second || depth > kMaxDepth) return;
    bool holds = false;
    std::vector<std::string> groups;
    for (const std::string& n : members(g)) {
        Id o = open_object(g, n);
        if (kind(o) == H5I_GROUP) {
            groups.push_back(n);
        } else if (!holds && kind(o) == H5I_DATASET) {
            Id type(H5Dget_type(o.get()), H5Tclose);
            Id space(H5Dget_space(o.get()), H5Sclose);
            const auto s = space ? shape_of(space.get()) : std::nullopt;
            // A dataset qualifies when it is numeric, 1-D and non-empty.
            holds = type && numeric(type.get()) && s && s->dims.size() == 1 && s->dims[0] > 0;
            H5Eclear2(H5E_DEFAULT);
        }
    }
    // A group is listed before its subgroups, so the numbering follows a pre-order walk.
    if (holds) entries.push_back(Entry{where, where});
    for (const std::string& n : groups) {
        // Subgroups are reopened by name after the loop instead of being kept open, so only one
        // level's objects are open at a time.
        Id o = open_object(g, n);
        if (kind(o) == H5I_GROUP) walk_groups(o.get(), join(where, n), depth + 1, seen);
    }
}

namespace {

// A dataset found in an entry's data groups, with what index() needs to choose the signal, axes,
// counters and spectra.
struct Member {
    std::string label;
    std::string path;
    // The leaf name of the group the dataset was found in, used to make duplicate labels unique.
    std::string group;  // leaf name of the group it was found in
    bool numeric = false;
    std::vector<hsize_t> dims;
    bool old_signal = false;  // `signal` attribute 1 on the dataset
    bool old_axis = false;    // `axis` or `primary` attribute
    std::vector<std::string> axes;  // its own `axes` attribute
};

}  // namespace

void State::index(Entry& e) {
    // Each entry is indexed once. A fail() below leaves `indexed` false, so the next call tries
    // again.
    if (e.indexed) return;
    std::lock_guard lock(hdf5_lock());
    Id g = open_object(file.get(), e.path);
    if (kind(g) != H5I_GROUP) fail("scan " + std::to_string(e.number) + "." + std::to_string(e.order) + ": entry " + e.path + " cannot be read");
    std::vector<std::string> groups;  // data groups, paths
    std::vector<std::string> group_signal, group_axes, group_aux;
    std::vector<std::pair<std::string, Id>> data_groups;  // the entry's NXdata groups, open
    std::pair<std::string, Id> kept;                      // and its measurement group
    // A data group: the one opened above, else opened now into `holder`.
    const auto group_at = [&](const std::string& p, Id& holder) -> hid_t {
        if (p == e.path) return g.get();
        for (const auto& [q, id] : data_groups)
            if (q == p) return id.get();
        if (p == kept.first && kept.second) return kept.second.get();
        holder = open_object(file.get(), p);
        return kind(holder) == H5I_GROUP ? holder.get() : -1;
    };
    if (nexus) {
        // Each member is opened once (only names that are there: a failed lookup costs as much
        // as a found one); the data groups stay open for the members' pass below.
        std::map<std::string, std::string> said;  // title, command, scan_command, start_time
        std::string measurement;
        for (const std::string& n : members(g.get())) {
            Id o = open_object(g.get(), n);
            if (kind(o) == H5I_DATASET) {
                if (n == "title" || n == "command" || n == "scan_command" || n == "start_time") {
                    const auto t = dataset_texts(o.get());
                    if (!t.empty()) said[n] = t.front();
                }
                continue;
            }
            if (kind(o) != H5I_GROUP) continue;
            const std::string p = join(e.path, n);
            // NXdata groups stay open for the member pass below; a group named "measurement" is
            // kept open as well.
            if (attr_text(o.get(), "NX_class") == "NXdata") {
                data_groups.emplace_back(p, std::move(o));
            } else if (n == "measurement") {
                measurement = p;
                kept = {p, std::move(o)};
            }
        }
        // The command is the first non-empty text among title, command and scan_command, taken in
        // that order; failing all of them it is the entry's name.
        for (const char* n : {"title", "command", "scan_command"}) {
            if (const auto it = said.find(n); it != said.end()) e.command = it->second;
            if (!e.command.empty()) break;
        }
        if (e.command.empty()) e.command = e.name;
        if (const auto it = said.find("start_time"); it != said.end()) e.date = it->second;
        // The default chain, through subentries.
        std::string at = e.path;
        // Follows the `default` attributes from the entry, for at most 8 hops. An NXdata target
        // ends the chain and comes first among the groups. An NXsubentry or NXentry continues the
        // chain, and anything else, or a value holding '/', stops it.
        for (int hop = 0; hop < 8; ++hop) {
            Id here = hop == 0 ? Id() : open_object(file.get(), at);
            const hid_t h = hop == 0 ? g.get() : here.get();
            const std::string next =
                (hop == 0 || kind(here) == H5I_GROUP) && has(attr_names(h), "default") ? attr_text(h, "default") : "";
            if (next.empty() || next.find('/') != std::string::npos) break;
            const std::string p = join(at, next);
            Id o = open_object(file.get(), p);
            if (kind(o) != H5I_GROUP) break;
            const std::string cls = attr_text(o.get(), "NX_class");
            if (cls == "NXdata") {
                groups.push_back(p);
                break;
            }
            if (cls != "NXsubentry" && cls != "NXentry") break;
            at = p;
        }
        // The other NXdata groups follow the default one, without duplicates. The measurement
        // group comes last, and the entry itself is used only when there is none.
        for (const auto& [p, id] : data_groups)
            if (std::find(groups.begin(), groups.end(), p) == groups.end()) groups.push_back(p);
        if (!measurement.empty()) groups.push_back(measurement);
        if (groups.empty()) groups.push_back(e.path);
        Id holder;
        // Only the first group's signal, axes and auxiliary_signals attributes are used, and none
        // when that group is the entry itself.
        if (const hid_t first = group_at(groups.front(), holder); first >= 0 && groups.front() != e.path) {
            const auto attrs = attr_names(first);
            if (has(attrs, "signal")) group_signal = attr_texts(first, "signal");
            if (has(attrs, "axes")) group_axes = axis_names(attr_texts(first, "axes"));
            if (has(attrs, "auxiliary_signals")) group_aux = attr_texts(first, "auxiliary_signals");
        }
    } else {
        // For a file without NXentry, the entry's path is its only data group and also its
        // command.
        e.command = e.path;
        groups.push_back(e.path);
    }

    // Members of the data groups, each object once.
    std::vector<Member> all;
    std::set<Identity> seen;
    std::set<std::string> labels;
    for (const std::string& gp : groups) {
        Id holder;
        const hid_t grp = group_at(gp, holder);
        if (grp < 0) continue;
        for (const std::string& n : members(grp)) {
            const std::string p = join(gp, n);
            Id o = open_object(grp, n);
            if (!o) {
                if (H5Lexists(grp, n.c_str(), H5P_DEFAULT) > 0) {
                    e.warnings.push_back(p + ": a link that leads nowhere; left out");
                } else {
                    H5Eclear2(H5E_DEFAULT);
                    e.warnings.push_back(p + ": a link that leads nowhere; left out");
                }
                continue;
            }
            if (kind(o) != H5I_DATASET) continue;
            H5O_info_t info;
            if (H5Oget_info2(o.get(), &info, H5O_INFO_BASIC | H5O_INFO_NUM_ATTRS) < 0) {
                H5Eclear2(H5E_DEFAULT);
                continue;
            }
            // A dataset linked from several groups is kept once, under the first group that lists
            // it.
            if (!seen.insert(Identity{info.fileno, info.addr}).second) continue;
            Member m;
            // A repeated name gets the group's leaf as a prefix: a second "x", found in
            // "measurement", becomes "measurement/x".
            m.label = labels.count(n) ? leaf(gp) + "/" + n : n;
            labels.insert(m.label);
            m.path = p;
            m.group = leaf(gp);
            Id type(H5Dget_type(o.get()), H5Tclose);
            Id space(H5Dget_space(o.get()), H5Sclose);
            const auto s = space ? shape_of(space.get()) : std::nullopt;
            // A member counts as numeric only when its type is numeric and its shape could be
            // read.
            m.numeric = type && numeric(type.get()) && s;
            if (s) m.dims = s->dims;
            // Attributes are listed only when the object has some.
            if (info.num_attrs > 0) {
                const auto attrs = attr_names(o.get());
                // A numeric attribute 1 reads as "1" through number_text(), so both a text and a
                // number match here.
                m.old_signal = has(attrs, "signal") && attr_text(o.get(), "signal") == "1";
                m.old_axis = (has(attrs, "axis") && !attr_text(o.get(), "axis").empty()) ||
                             (has(attrs, "primary") && !attr_text(o.get(), "primary").empty());
                if (has(attrs, "axes")) m.axes = axis_names(attr_texts(o.get(), "axes"));
            }
            H5Eclear2(H5E_DEFAULT);
            all.push_back(std::move(m));
        }
    }
    // Matches a label or the leaf of a path, returning the first member in member order.
    const auto find = [&](const std::string& label) -> const Member* {
        for (const Member& m : all)
            if (m.label == label || leaf(m.path) == label) return &m;
        return nullptr;
    };
    // The signal is the one named by the group's signal attribute; failing that, the first numeric
    // member whose own signal attribute is 1.
    const Member* signal = group_signal.empty() ? nullptr : find(group_signal.front());
    if (!signal)
        for (const Member& m : all)
            if (m.old_signal && m.numeric) {
                signal = &m;
                break;
            }
    // Axes come from the group, else from the signal's own axes attribute, else from every member
    // marked axis or primary.
    std::vector<std::string> axes = group_axes;
    if (axes.empty() && signal) axes = signal->axes;
    if (axes.empty())
        for (const Member& m : all)
            if (m.old_axis) axes.push_back(m.label);

    // The points' shape: the signal's; else the most common among rank 1 and 2.
    const auto plain = [](const Member& m) {
        const hsize_t n = Shape{m.dims}.count();
        return m.numeric && (m.dims.size() == 1 || m.dims.size() == 2) && n > 0 && n <= kMaxValues;
    };
    std::optional<std::vector<hsize_t>> best;
    if (signal && plain(*signal)) {
        best = signal->dims;
        // An aborted scan may hold one signal value more than its axes.
        std::optional<hsize_t> longest;
        for (const std::string& a : axes)
            if (const Member* m = find(a); m && plain(*m) && m->dims.size() == 1)
                longest = std::max(longest.value_or(0), m->dims[0]);
        // Only a 1-D signal is shortened, and only down to the longest 1-D axis. A signal of 101
        // values with an axis of 100 gives the shape {100}.
        if (best->size() == 1 && longest && *longest < (*best)[0]) (*best)[0] = *longest;
    } else {
        // Each usable shape gets one vote per member that has it.
        std::map<std::vector<hsize_t>, std::size_t> votes;
        for (const Member& m : all)
            if (plain(m)) ++votes[m.dims];
        // Shapes holding more than one value beat single values; then more votes win, then fewer
        // dimensions, then fewer values. With {100} held by 5 members and {1} by 8, {100} wins. On
        // a full tie the shape met first in map order stays.
        const auto better = [&](const std::vector<hsize_t>& a, std::size_t va, const std::vector<hsize_t>& b,
                                std::size_t vb) {
            const bool ma = Shape{a}.count() > 1, mb = Shape{b}.count() > 1;  // single values count last
            if (ma != mb) return ma;
            if (va != vb) return va > vb;
            if (a.size() != b.size()) return a.size() < b.size();
            return Shape{a}.count() < Shape{b}.count();
        };
        std::size_t best_votes = 0;
        for (const auto& [shape, v] : votes)
            if (!best || better(shape, v, *best, best_votes)) {
                best = shape;
                best_votes = v;
            }
    }
    // With no usable shape, `shape` stays empty and `points` stays 0.
    if (best) {
        e.shape = *best;
        e.points = std::size_t(Shape{e.shape}.count());
    }

    // Columns: axes, others, auxiliary signals, signal.
    std::vector<const Member*> counters;
    std::set<const Member*> used;
    // A member is a counter when its dims equal the points' shape. For a 1-D scan, a longer signal
    // or axis is also taken, truncated to the scan's points with a warning. Any other 1-D member
    // of more than one value is left out with a warning.
    const auto is_counter = [&](const Member& m) {
        if (!m.numeric || !best) return false;
        if (m.dims == e.shape) return true;
        if (e.shape.size() == 1 && m.dims.size() == 1 && m.dims[0] > 1) {
            if (m.dims[0] > e.shape[0] && (&m == signal || std::find(axes.begin(), axes.end(), m.label) != axes.end())) {
                e.warnings.push_back(m.path + ": " + std::to_string(m.dims[0]) + " points, the scan has " +
                                     std::to_string(e.points) + "; its first " + std::to_string(e.points) + " used");
                return true;
            }
            e.warnings.push_back(m.path + ": " + std::to_string(m.dims[0]) + " points, the scan has " +
                                 std::to_string(e.points) + "; left out");
        }
        return false;
    };
    // Remembers each verdict, so a member that is asked about more than once warns only once.
    std::map<const Member*, bool> verdict;
    const auto counter = [&](const Member* m) {
        auto it = verdict.find(m);
        if (it == verdict.end()) it = verdict.emplace(m, is_counter(*m)).first;
        return it->second;
    };
    const auto take = [&](const Member* m) {
        // Each member is taken at most once. The signal is held back so that it can come last.
        if (m && !used.count(m) && m != signal && counter(m)) {
            counters.push_back(m);
            used.insert(m);
        }
    };
    // Column order: axes first, then the other members in member order, then the auxiliary
    // signals, then the signal.
    for (const std::string& a : axes) take(find(a));
    std::vector<const Member*> aux;
    for (const std::string& a : group_aux)
        if (const Member* m = find(a); m && m != signal) aux.push_back(m);
    for (const Member& m : all)
        if (std::find(aux.begin(), aux.end(), &m) == aux.end()) take(&m);
    for (const Member* m : aux) take(m);
    const bool signal_counts = signal && counter(signal);
    if (signal_counts) counters.push_back(signal);
    for (const Member* m : counters) e.counters.push_back({m->label, m->path});
    // The default curve plots the first column against the last, which is the signal when it
    // counts.
    if (!e.counters.empty()) {
        std::size_t x = 0;
        e.curve = std::pair<std::size_t, std::size_t>{x, e.counters.size() - 1};
    }

    // Spectra: the points' shape followed by one or two dimensions; the signal first.
    const auto spectrum = [&](const Member& m) {
        return m.numeric && best && (m.dims.size() == e.shape.size() + 1 || m.dims.size() == e.shape.size() + 2) &&
               std::equal(e.shape.begin(), e.shape.end(), m.dims.begin()) && Shape{m.dims}.count() > 0 &&
               Shape{m.dims}.count() <= kMaxValues;
    };
    // The signal is preferred; otherwise the first match in member order is used.
    const Member* spectra = signal && spectrum(*signal) ? signal : nullptr;
    for (const Member& m : all)
        if (!spectra && spectrum(m)) spectra = &m;
    if (spectra) {
        e.spectra = spectra->path;
        e.spectra_dims = spectra->dims;
    }
    e.indexed = true;
}

Entry& State::entry(std::size_t pos, std::uint64_t gen) {
    // A Scan from before a changed reopen carries an older generation and is refused here.
    if (gen != generation) fail("the file was read again from the start; its earlier scans are gone");
    if (pos >= entries.size()) fail("no scan at position " + std::to_string(pos + 1));
    return entries[pos];
}

std::vector<double> State::read(const std::string& p, std::size_t count, const std::string& what) {
    std::vector<double> out(count);
    read(p, count, what, out.data());
    return out;
}

void State::read(const std::string& p, std::size_t count, const std::string& what, double* out) {
    std::lock_guard lock(hdf5_lock());
    Id ds = open_object(file.get(), p);
    // Paths are opened again on every read, so a dataset that was replaced or removed since
    // indexing is caught here.
    if (kind(ds) != H5I_DATASET) fail(what + ": " + p + " cannot be opened");
    Id space(H5Dget_space(ds.get()), H5Sclose);
    const auto s = space ? shape_of(space.get()) : std::nullopt;
    // A dataset that now holds fewer values than the scan needs is refused.
    if (!s || s->count() < count || count > kMaxValues) fail(what + ": " + p + " changed or cannot be read");
    if (count == 0) return;
    const hsize_t n = count;
    Id mem(H5Screate_simple(1, &n, nullptr), H5Sclose);
    // A dataset holding more values is read only when it is 1-D, through a hyperslab of its first
    // `count` values; any other shape fails.
    if (s->count() != count) {
        // A 1-D dataset longer than the scan: its first points.
        const hsize_t start = 0;
        if (s->dims.size() != 1 || H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &start, nullptr, &n, nullptr) < 0)
            fail(what + ": " + p + " cannot be read: " + reason());
    }
    if (H5Dread(ds.get(), H5T_NATIVE_DOUBLE, mem.get(), space.get(), H5P_DEFAULT, out) < 0)
        fail(what + ": " + p + " cannot be read: " + reason());
}

// --- Scan ---

namespace {
std::string key_of(const Entry& e) { return std::to_string(e.number) + "." + std::to_string(e.order); }
}  // namespace

// NEXUS_ENTRY checks the generation and the position; NEXUS_INDEXED also indexes the entry first.
#define NEXUS_ENTRY Entry& e = state_->entry(position_, generation_)
#define NEXUS_INDEXED NEXUS_ENTRY; state_->index(e)

int Scan::number() const { NEXUS_ENTRY; return e.number; }
int Scan::order() const { NEXUS_ENTRY; return e.order; }
std::string Scan::key() const { NEXUS_ENTRY; return key_of(e); }
std::string Scan::name() const { NEXUS_ENTRY; return e.path; }
std::string Scan::command() const { NEXUS_INDEXED; return e.command; }
std::string Scan::date() const { NEXUS_INDEXED; return e.date; }
// A scan without counters reports no lines, even when a shape was found.
std::size_t Scan::lines() const { NEXUS_INDEXED; return e.counters.empty() ? 0 : e.points; }
std::size_t Scan::columns() const { NEXUS_INDEXED; return e.counters.size(); }
std::vector<std::size_t> Scan::shape() const {
    NEXUS_INDEXED;
    return std::vector<std::size_t>(e.shape.begin(), e.shape.end());
}
std::vector<std::string> Scan::alllabels() const {
    NEXUS_INDEXED;
    std::vector<std::string> out;
    for (const auto& c : e.counters) out.push_back(c.label);
    return out;
}
std::vector<double> Scan::column(std::size_t col) const {
    NEXUS_INDEXED;
    if (col >= e.counters.size())
        state_->fail("scan " + key_of(e) + " has no column " + std::to_string(col) + " (it has " +
                     std::to_string(e.counters.size()) + ")");
    return state_->read(e.counters[col].path, e.points, "scan " + key_of(e) + ", counter " + e.counters[col].label);
}
// The values are laid out column by column: with 3 counters of 100 points, counter 2 fills
// out[200..299].
std::vector<double> Scan::data() const {
    NEXUS_INDEXED;
    std::vector<double> out(e.points * e.counters.size());
    for (std::size_t col = 0; col < e.counters.size(); ++col)
        state_->read(e.counters[col].path, e.points, "scan " + key_of(e) + ", counter " + e.counters[col].label,
                     out.data() + col * e.points);
    return out;
}
std::optional<std::pair<std::size_t, std::size_t>> Scan::default_curve() const { NEXUS_INDEXED; return e.curve; }
std::vector<std::string> Scan::warnings() const { NEXUS_INDEXED; return e.warnings; }
std::string Scan::mca_name() const { NEXUS_INDEXED; return e.spectra; }

std::size_t Scan::nbmca() const {
    NEXUS_INDEXED;
    if (e.spectra.empty()) return 0;
    // The spectra count is the product of every dimension but the last: dims {100, 2048} give 100,
    // and {100, 4, 2048} give 400.
    return std::size_t(Shape{{e.spectra_dims.begin(), e.spectra_dims.end() - 1}}.count());
}

std::vector<double> Scan::mca(std::size_t k) const {
    NEXUS_INDEXED;
    const std::size_t count = nbmca();
    if (k < 1 || k > count)
        state_->fail("scan " + key_of(e) + " has no spectrum " + std::to_string(k) + " (it has " + std::to_string(count) + ")");
    std::lock_guard lock(hdf5_lock());
    Id ds = open_object(state_->file.get(), e.spectra);
    Id space = kind(ds) == H5I_DATASET ? Id(H5Dget_space(ds.get()), H5Sclose) : Id();
    const auto s = space ? shape_of(space.get()) : std::nullopt;
    // A dataset whose dims differ from those seen at indexing is refused.
    if (!s || s->dims != e.spectra_dims) state_->fail("scan " + key_of(e) + ": " + e.spectra + " changed or cannot be read");
    // Spectrum k-1 counted through every dimension but the last.
    const std::size_t rank = s->dims.size();
    std::vector<hsize_t> start(rank, 0), count1(rank, 1);
    // k - 1 is split over every dimension but the last, with the last of those varying fastest.
    // For dims {10, 20, 2048} and k = 45, rest is 44: start[1] = 44 % 20 = 4, rest becomes 2, and
    // start[0] = 2, so spectrum [2, 4, :] is read.
    hsize_t rest = k - 1;
    for (std::size_t d = rank - 1; d-- > 0;) {
        start[d] = rest % s->dims[d];
        rest /= s->dims[d];
    }
    count1[rank - 1] = s->dims[rank - 1];
    const hsize_t channels = s->dims[rank - 1];
    Id mem(H5Screate_simple(1, &channels, nullptr), H5Sclose);
    std::vector<double> out(channels);
    if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start.data(), nullptr, count1.data(), nullptr) < 0 ||
        H5Dread(ds.get(), H5T_NATIVE_DOUBLE, mem.get(), space.get(), H5P_DEFAULT, out.data()) < 0)
        state_->fail("scan " + key_of(e) + ": " + e.spectra + " cannot be read: " + reason());
    return out;
}

namespace {

// Scalar numeric members of group `g` (a scalar, or an array of one value), in member order.
void scalars(hid_t g, std::vector<std::string>& names, std::vector<double>& values) {
    for (const std::string& n : members(g)) {
        Id o = open_object(g, n);
        if (kind(o) != H5I_DATASET) continue;
        Id type(H5Dget_type(o.get()), H5Tclose);
        Id space(H5Dget_space(o.get()), H5Sclose);
        const auto s = space ? shape_of(space.get()) : std::nullopt;
        // A member counts when it is numeric and holds exactly one value, whether as a scalar or
        // as an array of one.
        if (!type || !numeric(type.get()) || !s || s->count() != 1) continue;
        double v = NAN;
        // A value that cannot be read is still listed, as NaN.
        if (H5Dread(o.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v) < 0) v = NAN;
        H5Eclear2(H5E_DEFAULT);
        names.push_back(n);
        values.push_back(v);
    }
}

// Motors are collected in this order: positioners, instrument/positioners, before_scan and its
// direct subgroups, then each NXpositioner group in instrument by its "value" member. A name can
// appear more than once.
void motors_of(hid_t file, const std::string& entry, std::vector<std::string>& names, std::vector<double>& values) {
    for (const char* p : {"positioners", "instrument/positioners"})
        if (Id g = open_object(file, join(entry, p)); kind(g) == H5I_GROUP) scalars(g.get(), names, values);
    if (Id g = open_object(file, join(entry, "before_scan")); kind(g) == H5I_GROUP) {
        scalars(g.get(), names, values);
        for (const std::string& n : members(g.get()))
            if (Id sub = open_object(g.get(), n); kind(sub) == H5I_GROUP) scalars(sub.get(), names, values);
    }
    if (Id g = open_object(file, join(entry, "instrument")); kind(g) == H5I_GROUP)
        for (const std::string& n : members(g.get())) {
            Id sub = open_object(g.get(), n);
            if (kind(sub) != H5I_GROUP || attr_text(sub.get(), "NX_class") != "NXpositioner") continue;
            std::vector<std::string> vn;
            std::vector<double> vv;
            scalars(sub.get(), vn, vv);
            const auto it = std::find(vn.begin(), vn.end(), "value");
            if (it == vn.end()) continue;
            names.push_back(n);
            values.push_back(vv[std::size_t(it - vn.begin())]);
        }
}

// Turns each run of blanks into one space and drops leading and trailing blanks: " a\t\tb \n"
// gives "a b".
std::string one_blank(const std::string& s) {
    std::string out;
    for (char c : s) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::vector<std::pair<std::string, double>> Scan::motors() const {
    NEXUS_INDEXED;
    // A file without NXentry has no motors.
    if (!state_->nexus) return {};
    std::lock_guard lock(hdf5_lock());
    std::vector<std::string> names;
    std::vector<double> values;
    motors_of(state_->file.get(), e.path, names, values);
    std::vector<std::pair<std::string, double>> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(std::move(names[i]), values[i]);
    return out;
}

// Each call reads the motor positions from the file again.
std::vector<std::string> Scan::allmotors() const {
    std::vector<std::string> out;
    for (auto& [name, value] : motors()) out.push_back(std::move(name));
    return out;
}

std::vector<double> Scan::allmotorpos() const {
    std::vector<double> out;
    for (const auto& [name, value] : motors()) out.push_back(value);
    return out;
}

std::vector<std::string> Scan::header() const {
    NEXUS_INDEXED;
    // Builds spec-style header lines. Motors are split eight to a #O/#P pair, so 10 motors give
    // #O0/#P0 with 8 and #O1/#P1 with 2. Names are separated by two spaces.
    std::vector<std::string> out{"#S " + std::to_string(e.number) + " " + one_blank(e.command)};
    if (!e.date.empty()) out.push_back("#D " + one_blank(e.date));
    const auto positions = motors();
    for (std::size_t i = 0; i < positions.size(); i += 8) {
        std::string o = "#O" + std::to_string(i / 8), p = "#P" + std::to_string(i / 8);
        for (std::size_t j = i; j < std::min(i + 8, positions.size()); ++j) {
            o += (j == i ? " " : "  ") + one_blank(positions[j].first);
            p += " " + number_text(positions[j].second);
        }
        out.push_back(o);
        out.push_back(p);
    }
    out.push_back("#N " + std::to_string(e.counters.size()));
    std::string l = "#L";
    for (std::size_t i = 0; i < e.counters.size(); ++i) l += (i ? "  " : " ") + one_blank(e.counters[i].label);
    out.push_back(l);
    return out;
}

#undef NEXUS_INDEXED
#undef NEXUS_ENTRY

// --- File ---

File::File(const std::filesystem::path& path) : state_(std::make_shared<State>()) {
    state_->path = path;
    state_->name = path.string();
    // A failing open() throws from the constructor, so no File is made.
    state_->open();
}

File::~File() {
    // A moved-from File holds no state. Otherwise the file is closed under the lock.
    if (state_) {
        std::lock_guard lock(hdf5_lock());
        state_->file.reset();
    }
}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;

const std::filesystem::path& File::path() const { return state_->path; }
std::size_t File::scanno() const { return state_->entries.size(); }

Scan File::operator[](std::size_t pos) const {
    if (pos >= state_->entries.size()) state_->fail("no scan at position " + std::to_string(pos + 1));
    // A Scan carries the current generation and is refused once update() bumps it.
    return Scan(state_, pos, state_->generation);
}

Scan File::select(std::string_view key) const {
    const std::string k(key);
    const auto dot = k.find('.');
    int number = 0, order = 0;
    try {
        std::size_t used = 0;
        number = std::stoi(k.substr(0, dot), &used);
        // The whole number part must be used, so "12x" is refused.
        if (used != (dot == std::string::npos ? k.size() : dot)) throw std::invalid_argument(k);
        if (dot != std::string::npos) {
            order = std::stoi(k.substr(dot + 1), &used);
            if (used != k.size() - dot - 1 || order < 1) throw std::invalid_argument(k);
        }
    } catch (const std::logic_error&) {
        state_->fail("'" + k + "' is not a scan key (number or number.order)");
    }
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < state_->entries.size(); ++i) {
        const Entry& e = state_->entries[i];
        // Without an order, the last entry with that number wins: with 5.1 and 5.2, key "5"
        // selects 5.2. With an order, the first match ends the search.
        if (e.number == number && (order == 0 || e.order == order)) found = i;
        if (found && order != 0) break;
    }
    if (!found) state_->fail("no scan " + k);
    return (*this)[*found];
}

std::string File::list() const {
    std::vector<int> numbers;
    for (const Entry& e : state_->entries) numbers.push_back(e.number);
    return specfile::runs_text(numbers);
}

int File::update() {
    struct stat st {};
    State& s = *state_;
    // The file is unchanged when its inode, device, size and modification time, to the nanosecond,
    // all match the stamp; that returns 0.
    if (s.file && ::stat(s.path.c_str(), &st) == 0 && st.st_ino == s.stamp.st_ino && st.st_dev == s.stamp.st_dev &&
        st.st_size == s.stamp.st_size && st.st_mtim.tv_sec == s.stamp.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == s.stamp.st_mtim.tv_nsec)
        return 0;
    const bool was_open = bool(s.file);
    std::vector<std::string> before;
    for (const Entry& e : s.entries) before.push_back(e.path);
    {
        std::lock_guard lock(hdf5_lock());
        // Closed under the lock, because the library may be in use from another thread.
        s.file.reset();
    }
    s.entries.clear();
    try {
        s.open();
    } catch (...) {
        ++s.generation;
        throw;
    }
    // Returns 1 when the old entries' paths are still the first ones, in the same order, as when
    // scans were appended. Their Scans stay valid but are indexed again on next use. Any other
    // change returns 2 and bumps the generation.
    bool kept = was_open && s.entries.size() >= before.size();
    for (std::size_t i = 0; kept && i < before.size(); ++i) kept = s.entries[i].path == before[i];
    if (kept) return 1;
    ++s.generation;
    return 2;
}

std::vector<std::string> File::warnings() const {
    std::vector<std::string> out = state_->warnings;
    // Only entries indexed so far contribute, each warning prefixed with the scan's key.
    for (const Entry& e : state_->entries)
        if (e.indexed)
            for (const std::string& w : e.warnings) out.push_back("scan " + key_of(e) + ": " + w);
    return out;
}

std::vector<std::string> File::fileheader() const { return {"#F " + state_->name}; }

}  // namespace nexus
