// The extension module quarvel._quarvel: the SPEC and NeXus file readers, the statistics
// panel's values, the batch fit and read access to shared memory, over the same libraries and
// cores that the application and quarvel-cli run, so that a notebook gets their numbers.
//
// Arrays: a SPEC scan's data is handed out as a read-only view on the reader's own
// column-major buffer (kept alive by the array, not copied); a NeXus scan's data, spectra,
// shared-memory arrays and fit curves come out of the libraries as fresh vectors, which the
// arrays take over without a further copy.
//
// Threads: every call runs with the interpreter lock held, which serialises the use of a file
// and of the process's one shared-memory reader (neither may be used by two threads at once);
// only opening a file and the fit itself, which touch nothing shared, release it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/SpecArithmetic.hpp"
#include "base/InputFile.hpp"
#include "base/Output.hpp"
#include "base/Utf8.hpp"
#include "fit/DravikCore.hpp"
#include "fit/FitConfig.hpp"
#include "fit/UserTheory.hpp"
#include "nexus/nexus.hpp"
#include "sources/ScanBrowser.hpp"
#include "specfile/specfile.hpp"
#include "sps/reader.hpp"
#include "sps/types.hpp"

namespace py = pybind11;

namespace {

// Exception classes; created once when the module is imported, alive as long as the process.
PyObject* g_error = nullptr;
PyObject* g_reader_error = nullptr;
PyObject* g_fit_error = nullptr;
PyObject* g_shm_error = nullptr;
PyObject* g_shm_busy = nullptr;

// A failure of the fit found here (a bad argument combination), raised as quarvel.FitError.
struct FitFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure of a shared-memory request found here (no such version or array).
struct ShmFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bounds on the files a fit reads, as quarvel-cli sets them.
constexpr std::size_t kConfigLimit = std::size_t{16} << 20;

// ---- texts ---------------------------------------------------------------------------------

// Text from a file or a segment as a Python str, a byte outside UTF-8 read as Latin-1 (as
// quarvel-cli prints it).
py::str text(const std::string& s) { return py::str(quarvel::valid_utf8(s)); }
// Each text goes through the same Latin-1 fallback as a single one.
py::list texts(const std::vector<std::string>& v) {
    py::list out;
    for (const auto& s : v) out.append(text(s));
    return out;
}
// A path given as str, bytes or os.PathLike, in the file system's encoding.
std::string fs_path(const py::object& path) {
    // os.fsencode accepts str, bytes and os.PathLike, so a name that is not valid UTF-8 survives
    // the round trip through File.path, which applies os.fsdecode.
    return py::bytes(py::module_::import("os").attr("fsencode")(path)).cast<std::string>();
}
// PyErr_SetString decodes its message as UTF-8, so reader messages that may hold raw file bytes
// are made valid first.
void raise(PyObject* type, const char* message) { PyErr_SetString(type, quarvel::valid_utf8(message).c_str()); }

// ---- arrays -------------------------------------------------------------------------------

// A 1-D array that owns `v` (moved, not copied).
template <class T>
py::array_t<T> own(std::vector<T>&& v) {
    // The vector moves to the heap, and the capsule deletes it when the array and every view of it
    // are gone. Its buffer is never resized after this point, so the data pointer stays valid.
    auto* held = new std::vector<T>(std::move(v));
    py::capsule base(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({held->size()}, {sizeof(T)}, held->data(), base);
}

// A 2-D row-major array of rows x cols that owns `v`.
template <class T>
py::array_t<T> own(std::vector<T>&& v, std::size_t rows, std::size_t cols) {
    auto* held = new std::vector<T>(std::move(v));
    py::capsule base(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // The strides are row-major: 3 rows of 4 doubles give strides (32, 8) bytes.
    return py::array_t<T>({rows, cols}, {cols * sizeof(T), sizeof(T)}, held->data(), base);
}

// Clears the array's write flag, so Python code that assigns into it gets an error rather than
// changing shared or cached data.
void read_only(py::array& a) { a.attr("setflags")(py::arg("write") = false); }

// A view on the reader's buffer of `data`: rows x cols in column order (Fortran order), kept
// alive by a copy of the Data handle (which shares the buffer). Read-only, since the
// reader's cache hands the same buffer to every later reader of the scan.
py::array data_view(const specfile::Data& data) {
    const std::size_t rows = data.lines(), cols = data.columns();
    // An empty scan gets a fresh zero-sized array, since it has no column 0 whose data could be
    // viewed.
    if (rows == 0 || cols == 0) {
        return py::array_t<double>({rows, cols});
    }
    auto* held = new specfile::Data(data);
    py::capsule base(held, [](void* p) { delete static_cast<specfile::Data*>(p); });
    // The strides are column-major: element (i, j) lies j*rows+i doubles after the start of column
    // 0. With 5 lines the strides are (8, 40).
    py::array a = py::array_t<double>({rows, cols}, {sizeof(double), rows * sizeof(double)},
                                      held->column(0).data(), base);
    read_only(a);
    return a;
}

// ---- files and scans ----------------------------------------------------------------------

// An open file: a SPEC data file, or a NeXus/HDF5 file (told apart by content, as
// quarvel-cli does). `generation` counts the times update() had to read the file again from
// the start, which invalidates the readers' scan handles: scans then look themselves up again
// by key.
struct FileHandle {
    // monostate stands for a closed file. Closing drops the reader, while scans keep this handle
    // alive through their shared_ptr.
    std::variant<std::monostate, specfile::File, nexus::File> file;
    std::string path;
    std::uint64_t generation = 0;

    // Calls f with the open reader's file. Throws when the file was closed.
    template <class F>
    decltype(auto) visit(F&& f) {
        // A closed file raises specfile::error even when it was a NeXus file, so the translator
        // reports it as ReaderError either way.
        if (std::holds_alternative<std::monostate>(file)) throw specfile::error(path + ": the file is closed");
        return std::visit(
            [&](auto& r) -> decltype(auto) {
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>) {
                    // This branch only lets the lambda compile for every alternative. The check
                    // above means it never runs.
                    return f(std::get<specfile::File>(file));  // not reached
                } else {
                    return f(r);
                }
            },
            file);
    }
    bool open() const { return !std::holds_alternative<std::monostate>(file); }
    void close() { file = std::monostate{}; }
    // Side effects: reads what changed (see the readers' update()).
    int update() {
        // Code 2 means the file was read again from the start, which makes every ScanHandle
        // refresh on its next use. Codes 0 and 1 keep existing handles valid.
        const int code = visit([](auto& f) { return f.update(); });
        if (code == 2) ++generation;
        return code;
    }
};

using AnyScan = std::variant<specfile::Scan, nexus::Scan>;

class ScanHandle {
public:
    // Captures the file's generation, and caches the key so the scan can be looked up again after
    // the file is reread.
    ScanHandle(std::shared_ptr<FileHandle> f, AnyScan s)
        : file_(std::move(f)), scan_(std::move(s)), generation_(file_->generation) {
        key_ = std::visit([](const auto& scan) { return scan.key(); }, scan_);
    }

    const std::string& key() const { return key_; }
    // Calls f with the reader's scan, looked up again by key after the file was read anew.
    template <class F>
    decltype(auto) visit(F&& f) {
        // After a reread, the handle's old scan is replaced by the scan the same key selects now,
        // and the result comes from that one.
        if (generation_ != file_->generation) {
            scan_ = file_->visit([&](auto& file) { return AnyScan(file.select(key_)); });
            generation_ = file_->generation;
        }
        // When the generation has not changed the file is not touched above, so this call is what
        // refuses a closed file.
        file_->visit([](auto&) { return 0; });  // a closed file fails here
        return std::visit(std::forward<F>(f), scan_);
    }
    FileHandle& file() { return *file_; }

private:
    std::shared_ptr<FileHandle> file_;
    AnyScan scan_;
    std::string key_;
    std::uint64_t generation_;
};

// The lock is released only while the file is opened. The handle is not yet visible to Python, so
// no other thread can reach it.
std::shared_ptr<FileHandle> open_file(const std::string& path) {
    auto h = std::make_shared<FileHandle>();
    h->path = path;
    py::gil_scoped_release unlocked;  // nothing shared yet
    // The reader is chosen by content through nexus::is_hdf, not by file extension.
    if (nexus::is_hdf(path)) h->file.emplace<nexus::File>(path);
    else h->file.emplace<specfile::File>(path);
    return h;
}

// pos is 0-based, in file order.
ScanHandle scan_at(const std::shared_ptr<FileHandle>& f, std::size_t pos) {
    return ScanHandle(f, f->visit([&](auto& file) { return AnyScan(file[pos]); }));
}

// The scan a key stands for by the application's rule: "7" and 7 are 7.1, "7.2" the second
// scan numbered 7.
ScanHandle select_scan(const std::shared_ptr<FileHandle>& f, const py::object& key) {
    std::string text;
    // bool is refused first, since Python's bool is an int subclass and True would otherwise
    // select scan 1.
    if (py::isinstance<py::bool_>(key)) throw py::type_error("a scan key is a text such as \"7.1\" or a scan number");
    if (py::isinstance<py::int_>(key)) text = std::to_string(key.cast<long long>());
    else if (py::isinstance<py::str>(key)) text = key.cast<std::string>();
    else throw py::type_error("a scan key is a text such as \"7.1\" or a scan number");
    // scanKey turns the text into the "number.order" form, so "7" selects 7.1.
    const std::string k = quarvel::scanKey(text);
    return ScanHandle(f, f->visit([&](auto& file) { return AnyScan(file.select(k)); }));
}

std::vector<std::string> labels_of(ScanHandle& s) {
    return s.visit([](const auto& scan) { return scan.alllabels(); });
}

std::size_t label_index(ScanHandle& s, const py::object& which) {
    const auto labels = labels_of(s);
    const std::size_t columns = s.visit([](const auto& scan) { return scan.columns(); });
    // A bool is not taken as a column number but falls through to the label lookup.
    if (py::isinstance<py::int_>(which) && !py::isinstance<py::bool_>(which)) {
        const long long i = which.cast<long long>();
        if (i < 0 || static_cast<std::size_t>(i) >= columns)
            throw py::index_error("scan " + s.key() + " has " + std::to_string(columns) + " columns, not a column " +
                                  std::to_string(i));
        return static_cast<std::size_t>(i);
    }
    const std::string label = py::cast<std::string>(which);
    // The first matching label wins. Labels beyond the column count are never matched.
    for (std::size_t c = 0; c < labels.size() && c < columns; ++c)
        if (labels[c] == label) return c;
    std::string all;
    for (const auto& l : labels) all += (all.empty() ? "" : ", ") + l;
    throw py::key_error("label '" + label + "' is not in scan " + s.key() + " (its labels: " + all + ")");
}

// A copy of the Data handle shares the reader's buffer and is owned by the capsule, so the view
// outlives the Scan object. Columns are contiguous, so the stride is one double.
py::array column_view(const specfile::Data& data, std::size_t c) {
    auto* held = new specfile::Data(data);
    py::capsule base(held, [](void* p) { delete static_cast<specfile::Data*>(p); });
    const auto span = held->column(c);
    py::array a = py::array_t<double>({span.size()}, {sizeof(double)}, span.data(), base);
    read_only(a);
    return a;
}

// A SPEC scan's data is a view on the reader's buffer. A NeXus scan's data is read from its
// datasets into one column-major buffer, which the array takes over: HDF5 reads into memory
// it is given, so that one buffer is the only copy. Read-only too, so that code written for
// one kind of file works on the other.
py::array scan_data(ScanHandle& s) {
    return s.visit([](const auto& scan) -> py::array {
        if constexpr (std::is_same_v<std::decay_t<decltype(scan)>, specfile::Scan>) {
            return data_view(scan.data());
        } else {
            const std::size_t rows = scan.lines(), cols = scan.columns();
            auto* held = new std::vector<double>(scan.data());
            py::capsule base(held, [](void* p) { delete static_cast<std::vector<double>*>(p); });
            // The strides are column-major, as in data_view, so both kinds of file index the same
            // way: data[i, j] is line i of column j.
            py::array a = py::array_t<double>({rows, cols}, {sizeof(double), rows * sizeof(double)}, held->data(), base);
            read_only(a);
            return a;
        }
    });
}

py::array scan_column(ScanHandle& s, const py::object& which) {
    const std::size_t c = label_index(s, which);
    return s.visit([&](const auto& scan) -> py::array {
        if constexpr (std::is_same_v<std::decay_t<decltype(scan)>, specfile::Scan>) {
            return column_view(scan.data(), c);
        } else {
            // NeXus columns are fresh vectors, made read-only to match the SPEC views.
            py::array a = own(scan.column(c));
            read_only(a);
            return a;
        }
    });
}

py::dict motors(ScanHandle& s) {
    py::dict out;
    s.visit([&](const auto& scan) {
        if constexpr (std::is_same_v<std::decay_t<decltype(scan)>, specfile::Scan>) {
            // For SPEC, names come from the file's motor list and positions from the scan by the
            // same position, up to the shorter of the two. Only the names the scan itself lists
            // are kept.
            const auto names = s.file().visit([](auto& f) {
                if constexpr (std::is_same_v<std::decay_t<decltype(f)>, specfile::File>) return f.allmotors();
                else return std::vector<std::string>{};
            });
            const auto positions = scan.allmotorpos();
            const auto own = scan.allmotors();
            const std::set<std::string> mine(own.begin(), own.end());
            for (std::size_t i = 0; i < names.size() && i < positions.size(); ++i)
                if (mine.count(names[i])) out[text(names[i])] = positions[i];
        } else {
            // A NeXus scan gives its name/position pairs directly.
            for (const auto& [name, value] : scan.motors()) out[text(name)] = value;
        }
    });
    return out;
}

py::list spectra(ScanHandle& s) {
    py::list out;
    s.visit([&](const auto& scan) {
        // Spectra are numbered from 1 to nbmca inclusive.
        for (std::size_t k = 1, n = scan.nbmca(); k <= n; ++k) out.append(own(scan.mca(k)));
    });
    return out;
}

// ---- statistics ---------------------------------------------------------------------------

struct Stats {
    std::size_t points = 0;
    double peak = 0, peakpos = 0, fwhm = 0, cfwhm = 0, com = 0, ymin = 0, ymax = 0, ymean = 0, ystd = 0;
};

bool integer_array(const py::array& a) {
    const char kind = a.dtype().kind();
    // Boolean arrays count as integers as well.
    return kind == 'i' || kind == 'u' || kind == 'b';
}

// The statistics panel's values of the curve (x, y): points with a NaN left out; integer
// arithmetic when both arrays hold integers, as for integer shared-memory arrays.
Stats stats(const py::object& xo, const py::object& yo) {
    // py::array::ensure returns a null array for an object that cannot be turned into an array,
    // hence the type error.
    const py::array xa = py::array::ensure(xo), ya = py::array::ensure(yo);
    if (!xa || !ya) throw py::type_error("stats(x, y) takes two arrays of numbers");
    if (xa.ndim() != 1 || ya.ndim() != 1) throw py::value_error("stats(x, y) takes two one-dimensional arrays");
    if (xa.size() != ya.size())
        throw py::value_error("x has " + std::to_string(xa.size()) + " values, y has " + std::to_string(ya.size()));
    quarvel::analysis::CurveStatistics s;
    // The integer path needs both arrays to be integer. For example, integer x with float y takes
    // the double path for both.
    if (integer_array(xa) && integer_array(ya)) {
        using I = py::array_t<long long, py::array::c_style | py::array::forcecast>;
        const I x = I::ensure(xa), y = I::ensure(ya);
        s = quarvel::analysis::curve_statistics(std::span<const long long>(x.data(), x.size()),
                                                std::span<const long long>(y.data(), y.size()));
    } else {
        using D = py::array_t<double, py::array::c_style | py::array::forcecast>;
        const D x = D::ensure(xa), y = D::ensure(ya);
        // Arrays of a non-numeric kind, such as text, pass the first check but fail the conversion
        // to double.
        if (!x || !y) throw py::type_error("stats(x, y) takes two arrays of numbers");
        s = quarvel::analysis::curve_statistics(std::span<const double>(x.data(), x.size()),
                                                std::span<const double>(y.data(), y.size()));
    }
    return Stats{s.points, s.peak, s.peakpos, s.fwhm, s.cfwhm, s.com, s.ymin, s.ymax, s.ymean, s.ystd};
}

// ---- fit ----------------------------------------------------------------------------------

struct Parameter {
    std::string name;
    double start = 0, value = 0, sigma = 0, sigma_scaled = 0;
    std::string constraint;
};

struct Convergence {
    int evaluations = 0;
    double lastdeltachi = 0;
    std::string stop;
    bool allpoints = true;
    std::size_t chisq_points = 0;
};

struct FitResult {
    std::string theory, background;
    double chisq = 0;
    std::size_t points = 0;
    Convergence convergence;
    std::vector<Parameter> parameters;
    std::vector<double> curve;
};

// forcecast converts any numeric dtype to double. The values are copied into a vector the fit
// owns, so the caller's array is no longer needed.
std::vector<double> doubles(const py::object& o, const char* what) {
    using D = py::array_t<double, py::array::c_style | py::array::forcecast>;
    const D a = D::ensure(o);
    if (!a || a.ndim() != 1) throw py::value_error(std::string(what) + " must be a one-dimensional array of numbers");
    return std::vector<double>(a.data(), a.data() + a.size());
}

// bool is tested before int because it is an int subclass: True becomes 1. None becomes the empty
// alternative.
quarvel::fit::ConfigValue config_value(const std::string& key, const py::handle& v) {
    if (v.is_none()) return std::monostate{};
    if (py::isinstance<py::bool_>(v)) return static_cast<long long>(v.cast<bool>());
    if (py::isinstance<py::int_>(v)) return v.cast<long long>();
    if (py::isinstance<py::float_>(v)) return v.cast<double>();
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    throw py::type_error("config['" + key + "']: a number, a text or None");
}

// The configuration: the user's defaults, then a configuration file (a path) or the keys of
// a dict over them.
std::shared_ptr<quarvel::fit::FitConfig> fit_config(const py::object& config, std::vector<std::string>& notes) {
    std::optional<std::string> file;
    py::dict keys;
    // A dict gives keys and no file; any other object except None is taken as a path and checked
    // against the 16 MiB limit before it is read.
    if (py::isinstance<py::dict>(config)) {
        keys = config.cast<py::dict>();
    } else if (!config.is_none()) {
        file = fs_path(config);
        quarvel::check_input_file(*file, "configuration file", kConfigLimit);
    }
    std::string warning;
    // With no file, batch_config starts from the user's defaults. A warning from it becomes a
    // note, and the built-in defaults are used.
    auto c = quarvel::fit::batch_config(file, &warning);
    if (!warning.empty()) notes.push_back("warning: " + warning + "; using the built-in defaults");
    for (const auto& [k, v] : keys) {
        // Keys are set after the file is read, so they override it. A non-str key is used by its
        // str().
        const std::string key = py::str(k);
        (*c)[key] = config_value(key, v);
    }
    return c;
}

FitResult fit(const py::object& x, const py::object& y, const py::object& sigma, const py::object& monitor,
              std::optional<std::string> theory, std::optional<std::string> background,
              const py::object& theory_file, std::optional<std::string> weight,
              std::optional<std::vector<double>> start, const py::object& config, bool converge,
              std::optional<int> maxiter, std::optional<double> deltachi) {
    namespace fit = quarvel::fit;
    fit::BatchRequest req;
    req.x = doubles(x, "x");
    req.y = doubles(y, "y");
    if (req.x.size() != req.y.size())
        throw py::value_error("x has " + std::to_string(req.x.size()) + " values, y has " + std::to_string(req.y.size()));
    if (!sigma.is_none()) req.sigma = doubles(sigma, "sigma");
    if (!monitor.is_none()) req.monitor = doubles(monitor, "monitor");
    req.theory = std::move(theory);
    req.background = std::move(background);
    if (!theory_file.is_none()) {
        req.theory_file = fs_path(theory_file);
        quarvel::check_input_file(*req.theory_file, "theory file", kConfigLimit);
    }
    if (weight) {
        // Without a weight argument, req.weight keeps its default.
        if (*weight == "none") req.weight = 0;
        else if (*weight == "statistical") req.weight = 1;
        else throw FitFailure("weight '" + *weight + "' is neither 'none' nor 'statistical'");
    }
    req.start = std::move(start);
    // converge chooses the iteration budget and deltachi itself, so giving either of them
    // alongside it is refused.
    if (converge && (maxiter || deltachi))
        throw FitFailure("converge sets the budget and deltachi itself; leave out maxiter and deltachi");
    if (maxiter) {
        if (*maxiter < 1 || *maxiter > 1000000) throw FitFailure("maxiter: give a count from 1 to 1000000");
        req.maxiter = *maxiter;
    }
    if (deltachi) {
        // The negated comparison also catches NaN, which fails every comparison.
        if (!(*deltachi >= 0.0) || !std::isfinite(*deltachi)) throw FitFailure("deltachi: give a number >= 0");
        req.deltachi = *deltachi;
    }
    req.converge = converge;

    std::vector<std::string> notes;
    // The configuration is read while the lock is still held, since it touches Python objects.
    auto cfg = fit_config(config, notes);
    fit::BatchResult r;
    std::string failure;
    {
        // Only C++ data is used inside this block, so other Python threads may run during the fit.
        py::gil_scoped_release unlocked;
        quarvel::OutputCapture capture;  // a theory file's warnings
        try {
            r = fit::batch_fit(req, cfg, [&](const std::string&, const std::string& text) { notes.push_back(text); });
        } catch (const std::invalid_argument& e) {
            failure = e.what();
        }
        for (const auto& line : capture.lines()) notes.push_back(line);
    }
    // Identical notes are warned only once. stacklevel 2 puts the warning at the caller's line.
    std::set<std::string> said;
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const auto& n : notes)
        if (said.insert(n).second) warn(n, py::handle(PyExc_RuntimeWarning), 2);
    if (!failure.empty()) throw FitFailure(failure);

    FitResult out;
    const auto& f = r.fit;
    const auto& c = f.convergence;
    out.theory = r.theory;
    out.background = r.background;
    out.chisq = f.chisq;
    out.points = f.points;
    out.convergence = {c.evaluations, c.lastdeltachi, fit::stop_reason_text(c.reason), c.all_points, c.points};
    // A parameter's start is the value in its configuration row, and its fitted value comes from
    // f.values.
    for (std::size_t i = 0; i < f.names.size(); ++i)
        out.parameters.push_back({f.names[i], f.rows[i].value, f.values[i], f.sigma[i], f.sigma_scaled[i],
                                  f.rows[i].constraint});
    out.curve = f.curve;
    return out;
}

// ---- shared memory ------------------------------------------------------------------------

// The process's one reader (its "seen" state is per process). Never destroyed: it may be
// in use until the interpreter ends.
sps::Reader& shm_reader() {
    static sps::Reader* reader = new sps::Reader;
    return *reader;
}

std::vector<std::string> shm_arrays(const std::string& spec) {
    try {
        // sps::busy is caught first and passed on unchanged, so it becomes ShmBusy and not the
        // "not running" message.
        return shm_reader().getarraylist(spec);
    } catch (const sps::busy&) {
        throw;
    } catch (const sps::error&) {
        throw ShmFailure("SPEC version '" + spec + "' is not running");
    }
}

void shm_require(const std::string& spec, const std::string& array, const char* kind) {
    // Checking the list first gives a clearer message than the reader's own failure when the array
    // does not exist.
    const auto arrays = shm_arrays(spec);
    if (std::find(arrays.begin(), arrays.end(), array) == arrays.end())
        throw ShmFailure("SPEC version '" + spec + "' has no " + kind + "'" + array + "'");
}

py::array shm_array(const std::string& spec, const std::string& array, std::optional<std::size_t> rows) {
    shm_require(spec, array, "array ");
    // Without rows, the reader decides how many rows to copy.
    sps::Matrix m = rows ? shm_reader().getdata(spec, array, *rows) : shm_reader().getdata(spec, array);
    // Integer arrays come out as int64 and all others as float64, in both cases rows x cols in row
    // order.
    if (auto* ints = std::get_if<sps::IntVector>(&m.values.variant()))
        return own(std::vector<std::int64_t>(std::move(*ints)), m.rows, m.cols);
    return own(std::move(std::get<sps::RealVector>(m.values.variant())), m.rows, m.cols);
}

py::dict shm_env(const std::string& spec, const std::string& array) {
    std::string env = array;
    // "MCA" becomes "MCA_ENV", "MCA_ENV" is kept as it is, and a name shorter than four characters
    // always gets the suffix.
    if (env.size() < 4 || env.compare(env.size() - 4, 4, "_ENV") != 0) env += "_ENV";
    shm_require(spec, env, "environment array ");
    py::dict out;
    for (const auto& [key, value] : shm_reader().getenvall(spec, env))
        out[text(key)] = text(value);
    return out;
}

// ---- errors -------------------------------------------------------------------------------

PyObject* new_exception(py::module_& m, const char* name, PyObject* base, const char* doc) {
    // The dotted name sets the class's module to quarvel. The returned reference is kept in a
    // global for the life of the process.
    const std::string full = std::string("quarvel.") + name;
    PyObject* e = PyErr_NewExceptionWithDoc(full.c_str(), doc, base, nullptr);
    if (!e) throw py::error_already_set();
    m.add_object(name, py::handle(e));  // add_object takes its own reference
    return e;
}

}  // namespace

PYBIND11_MODULE(_quarvel, m) {
    m.doc() = "SPEC data files and NeXus/HDF5 scan files, the statistics panel's values, the fit engine and SPEC "
              "shared memory";

    g_error = new_exception(m, "Error", PyExc_Exception, "Base class of every failure quarvel reports.");
    g_reader_error = new_exception(m, "ReaderError", g_error, "A scan file could not be read; the reader's message.");
    g_fit_error = new_exception(m, "FitError", g_error,
                                "The fit could not be made: a bad setting, theory file or configuration, or a failed "
                                "estimate or fit.");
    g_shm_error = new_exception(m, "ShmError", g_error, "Shared memory could not be read: no such SPEC version or array.");
    g_shm_busy = new_exception(m, "ShmBusy", g_shm_error,
                               "The writer kept the array busy: no consistent copy could be made; try again.");
    // Exceptions not listed here leave the translator, so pybind11's own translators handle them;
    // py::type_error, for example, still raises TypeError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const specfile::error& e) {
            raise(g_reader_error, e.what());
        } catch (const nexus::error& e) {
            raise(g_reader_error, e.what());
        } catch (const sps::busy& e) {
            raise(g_shm_busy, e.what());
        } catch (const sps::error& e) {
            raise(g_shm_error, e.what());
        } catch (const ShmFailure& e) {
            raise(g_shm_error, e.what());
        } catch (const quarvel::fit::EstimateError& e) {
            // Estimate and fit errors carry a prefix naming their kind, and the other fit failures
            // keep their message as it is.
            raise(g_fit_error, (std::string("Estimate error : ") + e.what()).c_str());
        } catch (const quarvel::fit::FitError& e) {
            raise(g_fit_error, (std::string("Fit error : ") + e.what()).c_str());
        } catch (const quarvel::fit::TheoryFileError& e) {
            raise(g_fit_error, e.what());
        } catch (const quarvel::fit::ConfigError& e) {
            raise(g_fit_error, e.what());
        } catch (const quarvel::InputFileError& e) {
            raise(g_fit_error, e.what());
        } catch (const FitFailure& e) {
            raise(g_fit_error, e.what());
        }
    });

    // Every property goes through ScanHandle::visit, so a scan whose file was reread is looked up
    // again first, and a closed file raises ReaderError.
    py::class_<ScanHandle>(m, "Scan", "One scan of an open SPEC data file or NeXus/HDF5 file.")
        .def_property_readonly("key", &ScanHandle::key, "\"number.order\"")
        .def_property_readonly("number", [](ScanHandle& s) { return s.visit([](const auto& c) { return c.number(); }); })
        .def_property_readonly("order", [](ScanHandle& s) { return s.visit([](const auto& c) { return c.order(); }); })
        .def_property_readonly("index", [](ScanHandle& s) { return s.visit([](const auto& c) { return c.index(); }); },
                               "1-based position in the file")
        .def_property_readonly("command", [](ScanHandle& s) { return text(s.visit([](const auto& c) { return c.command(); })); })
        .def_property_readonly("labels", [](ScanHandle& s) { return texts(labels_of(s)); })
        .def_property_readonly("lines", [](ScanHandle& s) { return s.visit([](const auto& c) { return c.lines(); }); })
        .def_property_readonly("columns", [](ScanHandle& s) { return s.visit([](const auto& c) { return c.columns(); }); })
        .def_property_readonly("motors", &motors, "motor name -> position (NaN when not recorded)")
        .def_property_readonly("header", [](ScanHandle& s) { return texts(s.visit([](const auto& c) { return c.header(); })); })
        .def_property_readonly("fileheader", [](ScanHandle& s) {
            return texts(s.visit([&](const auto& c) {
                // A NeXus scan has no file header of its own, so the open file's header is used.
                if constexpr (std::is_same_v<std::decay_t<decltype(c)>, specfile::Scan>) return c.fileheader();
                else return std::get<nexus::File>(s.file().file).fileheader();
            }));
        })
        .def_property_readonly("warnings", [](ScanHandle& s) { return texts(s.visit([](const auto& c) { return c.warnings(); })); })
        .def_property_readonly("data", &scan_data, "lines x columns, read-only (a SPEC scan's: a view on the reader's buffer)")
        .def("column", &scan_column, py::arg("label"))
        .def("mca", &spectra, "the scan's spectra, in file order")
        .def("update", [](ScanHandle& s) { return s.file().update(); },
             "read what changed in the file: 0 unchanged, 1 grown, 2 read again from the start")
        .def("__repr__", [](ScanHandle& s) {
            return "<quarvel.Scan " + s.key() + " " + quarvel::valid_utf8(s.visit([](const auto& c) { return c.command(); })) + ">";
        });

    // The shared_ptr holder lets every Scan keep its FileHandle alive after the Python File object
    // is gone.
    py::class_<FileHandle, std::shared_ptr<FileHandle>>(m, "File", "An open SPEC data file or NeXus/HDF5 file.")
        .def_property_readonly("path", [](FileHandle& f) { return py::module_::import("os").attr("fsdecode")(py::bytes(f.path)); })
        .def_property_readonly("kind", [](FileHandle& f) {
            return f.visit([](auto& r) {
                return std::is_same_v<std::decay_t<decltype(r)>, specfile::File> ? "spec" : "nexus";
            });
        }, "\"spec\" or \"nexus\": the reader the file's content chose")
        .def("__len__", [](FileHandle& f) { return f.visit([](auto& r) { return r.scanno(); }); })
        .def("__getitem__", &select_scan, py::arg("key"))
        .def("__contains__", [](const std::shared_ptr<FileHandle>& f, const py::object& key) {
            // Only reader errors and a wrong key type give False; any other exception passes
            // through.
            try {
                select_scan(f, key);
                return true;
            } catch (const specfile::error&) {
                return false;
            } catch (const nexus::error&) {
                return false;
            } catch (const py::type_error&) {
                return false;
            }
        })
        .def("__iter__", [](const std::shared_ptr<FileHandle>& f) {
            // All scans are made up front into a list, and the iterator walks over that list.
            py::list scans;
            const std::size_t n = f->visit([](auto& r) { return r.scanno(); });
            for (std::size_t i = 0; i < n; ++i) scans.append(scan_at(f, i));
            return py::iter(scans);
        })
        .def("keys", [](FileHandle& f) {
            return f.visit([](auto& r) {
                std::vector<std::string> keys;
                // The keys are in file order.
                for (std::size_t i = 0; i < r.scanno(); ++i) keys.push_back(r[i].key());
                return keys;
            });
        })
        .def("update", &FileHandle::update, "read what changed: 0 unchanged, 1 grown, 2 read again from the start")
        .def_property_readonly("warnings", [](FileHandle& f) { return texts(f.visit([](auto& r) { return r.warnings(); })); })
        .def_property_readonly("motors", [](FileHandle& f) {
            // For a NeXus file with no scans the list is empty.
            return texts(f.visit([](auto& r) {
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, specfile::File>) return r.allmotors();
                else return r.scanno() == 0 ? std::vector<std::string>{} : r[r.scanno() - 1].allmotors();
            }));
        }, "the file's motor names (of a NeXus file: those of its last scan)")
        .def("close", &FileHandle::close)
        .def("__enter__", [](const std::shared_ptr<FileHandle>& f) { return f; })
        .def("__exit__", [](FileHandle& f, const py::args&) { f.close(); })
        .def("__repr__", [](FileHandle& f) {
            return "<quarvel.File " + py::repr(py::str(f.path)).cast<std::string>() + (f.open() ? "" : " closed") + ">";
        });

    m.def("open", [](const py::object& path) {
        return open_file(fs_path(path));
    }, py::arg("path"), "Opens a SPEC data file or a NeXus/HDF5 file (told apart by content).");

    py::class_<Stats>(m, "Stats", "The statistics panel's values of a curve.")
        .def_readonly("points", &Stats::points)
        .def_readonly("peak", &Stats::peak)
        .def_readonly("peakpos", &Stats::peakpos)
        .def_readonly("fwhm", &Stats::fwhm)
        .def_readonly("cfwhm", &Stats::cfwhm)
        .def_readonly("com", &Stats::com)
        .def_readonly("ymin", &Stats::ymin)
        .def_readonly("ymax", &Stats::ymax)
        .def_readonly("ymean", &Stats::ymean)
        .def_readonly("ystd", &Stats::ystd)
        .def("_asdict", [](const Stats& s) {
            // points comes first, then the nine values in a fixed order. __repr__ prints in this
            // order.
            py::dict d;
            d["points"] = s.points;
            for (const auto& [k, v] : {std::pair<const char*, double>{"peak", s.peak}, {"peakpos", s.peakpos},
                                       {"fwhm", s.fwhm}, {"cfwhm", s.cfwhm}, {"com", s.com}, {"ymin", s.ymin},
                                       {"ymax", s.ymax}, {"ymean", s.ymean}, {"ystd", s.ystd}})
                d[k] = v;
            return d;
        })
        .def("__repr__", [](py::object self) {
            std::string s = "Stats(";
            bool first = true;
            for (const auto& [k, v] : self.attr("_asdict")().cast<py::dict>()) {
                s += (first ? "" : ", ") + py::str(k).cast<std::string>() + "=" + py::repr(v).cast<std::string>();
                first = false;
            }
            return s + ")";
        });
    m.def("stats", &stats, py::arg("x"), py::arg("y"),
          "The statistics panel's values of the curve (x, y). Points whose x or y is NaN are left out; "
          "when both arrays hold integers, quotients are integer quotients rounded down.");

    py::class_<Parameter>(m, "Parameter")
        .def_readonly("name", &Parameter::name)
        .def_readonly("start", &Parameter::start)
        .def_readonly("value", &Parameter::value)
        .def_readonly("sigma", &Parameter::sigma)
        .def_readonly("sigma_scaled", &Parameter::sigma_scaled)
        .def_readonly("constraint", &Parameter::constraint)
        .def("__repr__", [](const Parameter& p) {
            std::ostringstream o;
            // 17 significant digits print a double so that reading it back gives the same value.
            o.precision(17);
            o << "Parameter(name='" << p.name << "', value=" << p.value << ", sigma=" << p.sigma
              << ", sigma_scaled=" << p.sigma_scaled << ", constraint='" << p.constraint << "')";
            return o.str();
        });
    py::class_<Convergence>(m, "Convergence")
        .def_readonly("evaluations", &Convergence::evaluations)
        .def_readonly("lastdeltachi", &Convergence::lastdeltachi)
        .def_readonly("stop", &Convergence::stop)
        .def_readonly("allpoints", &Convergence::allpoints)
        .def_readonly("chisq_points", &Convergence::chisq_points)
        .def("__repr__", [](const Convergence& c) {
            std::ostringstream o;
            o << "Convergence(evaluations=" << c.evaluations << ", lastdeltachi=" << c.lastdeltachi << ", stop='"
              << c.stop << "', allpoints=" << (c.allpoints ? "True" : "False") << ", chisq_points=" << c.chisq_points
              << ")";
            return o.str();
        });
    py::class_<FitResult>(m, "FitResult")
        .def_readonly("theory", &FitResult::theory)
        .def_readonly("background", &FitResult::background)
        .def_readonly("chisq", &FitResult::chisq, "reduced chi-square")
        .def_readonly("points", &FitResult::points)
        .def_readonly("convergence", &FitResult::convergence)
        .def_readonly("parameters", &FitResult::parameters)
        .def_property_readonly("curve", [](const FitResult& r) { return py::array_t<double>(r.curve.size(), r.curve.data()); },
                               "the fitted model over the pretreated x (a copy)")
        .def("__getitem__", [](const FitResult& r, const std::string& name) {
            // The first parameter with that name is returned; an unknown name raises KeyError.
            for (const auto& p : r.parameters)
                if (p.name == name) return p;
            throw py::key_error("no parameter '" + name + "'");
        })
        .def("__repr__", [](const FitResult& r) {
            std::ostringstream o;
            o.precision(12);
            o << "FitResult(theory='" << r.theory << "', background='" << r.background << "', chisq=" << r.chisq
              << ", points=" << r.points << ", stop='" << r.convergence.stop << "', parameters=[";
            for (std::size_t i = 0; i < r.parameters.size(); ++i)
                o << (i ? ", " : "") << r.parameters[i].name << "=" << r.parameters[i].value;
            o << "])";
            return o.str();
        });
    m.def("fit", &fit, py::arg("x"), py::arg("y"), py::kw_only(), py::arg("sigma") = py::none(),
          py::arg("monitor") = py::none(), py::arg("theory") = py::none(), py::arg("background") = py::none(),
          py::arg("theory_file") = py::none(), py::arg("weight") = py::none(), py::arg("start") = py::none(),
          py::arg("config") = py::none(), py::arg("converge") = false, py::arg("maxiter") = py::none(),
          py::arg("deltachi") = py::none(),
          "Fits the curve as the fit window and `quarvel-cli fit` do.");

    py::module_ shm = m.def_submodule("shm", "Read access to the arrays running SPEC versions share.");
    // The list comes from the process's one reader.
    shm.def("versions", [] { return shm_reader().getspeclist(); }, "the SPEC versions running on this host");
    shm.def("arrays", &shm_arrays, py::arg("version"), "the arrays of a running SPEC version");
    shm.def("array", &shm_array, py::arg("version"), py::arg("name"), py::arg("rows") = py::none(),
            "a consistent copy of an array (int64 for integer arrays, float64 otherwise)");
    shm.def("env", &shm_env, py::arg("version"), py::arg("name"),
            "the keys and values of NAME_ENV (or of NAME itself when it ends in _ENV)");
}
