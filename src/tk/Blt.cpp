// The only file that includes blt.h: it redefines some Tk configuration functions.
#include "tk/Blt.hpp"

#include <tcl.h>
#include <blt.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <mutex>
#include <stdexcept>

// These entry points are handed to Tcl_StaticPackage, so that the BLT linked into the program can
// be loaded as a static package.
extern "C" int Blt_Init(Tcl_Interp* interp);
extern "C" int Blt_SafeInit(Tcl_Interp* interp);

namespace quarvel::tk {

namespace {

// Every Vector is created inside this namespace, and load creates the namespace before any vector
// is made in it.
constexpr const char* kVectorNamespace = "::quarvel::vec";
// element_closest has BLT write its result into this global array and then reads the dist, x, y,
// index and name entries from it.
constexpr const char* kClosestVar = "::quarvel::closest";

// ---- loading -------------------------------------------------------------------------------

enum class Flag { untested, present, absent };
// The results of probing one interpreter. Both flags are untested until load runs, and after that
// they stay present or absent.
struct BltFlags {
  Flag blt = Flag::untested;
  Flag busy = Flag::untested;
};

// Tcl calls this when the interpreter is deleted, so the flags live exactly as long as their
// interpreter.
void free_flags(ClientData data, Tcl_Interp*) { delete static_cast<BltFlags*>(data); }

// The flags live with the interpreter: the application has one, tests make one per test.
BltFlags& flags_of(tk::Interp& interp) {
  constexpr const char* key = "quarvel::blt-flags";
  // The first call for an interpreter allocates its flags, and later calls find the same object
  // under this key.
  auto* flags = static_cast<BltFlags*>(Tcl_GetAssocData(interp.raw(), key, nullptr));
  if (!flags) {
    flags = new BltFlags;
    Tcl_SetAssocData(interp.raw(), key, &free_flags, flags);
  }
  return *flags;
}

BltFlags& load(tk::Interp& interp) {
  BltFlags& flags = flags_of(interp);
  // Probing happens once per interpreter: an absent BLT is not looked for again.
  if (flags.blt != Flag::untested) return flags;
  // Lets `load {} Blt` find the BLT linked into this program.
  static std::once_flag registered;
  // Static package registration is process-wide, so it is done once for every interpreter.
  std::call_once(registered, [] { Tcl_StaticPackage(nullptr, "Blt", Blt_Init, Blt_SafeInit); });
  try {
    // package require is tried first and the static load second. Both failures are ignored,
    // because the command check below decides.
    interp.call("package", "require", "BLT");
  } catch (const tk::TclError&) {
    try {
      interp.call("load", "", "Blt");
    } catch (const tk::TclError&) {
    }
  }
  // Presence is judged by whether any ::blt command exists, not by how require or load ended. busy
  // is probed on its own, so BLT can be present while busy is absent.
  flags.blt = interp.call("info", "commands", "::blt::*").str().empty() ? Flag::absent : Flag::present;
  flags.busy = interp.call("info", "commands", "::blt::busy").str().empty() ? Flag::absent : Flag::present;
  interp.call("namespace", "eval", kVectorNamespace, "");
  return flags;
}

// A null window stands for the current interpreter; the overloads below use it when they get no
// window.
tk::Interp& interp_of(const tk::Window* window) {
  return window ? window->interp() : tk::Interp::current();
}

int checked_length(std::size_t n) {
  // BLT takes lengths as int, so larger counts throw rather than truncate.
  if (n > static_cast<std::size_t>(INT_MAX)) throw std::length_error("too many values for a BLT vector");
  return static_cast<int>(n);
}

// Shared by all interpreters, so vector names never repeat within the process.
std::atomic<std::uint64_t> vector_serial{0};

}  // namespace

void _loadBlt() { load(interp_of(nullptr)); }
void _loadBlt(const tk::Window& window) { load(interp_of(&window)); }
bool haveblt() { return load(interp_of(nullptr)).blt == Flag::present; }
bool haveblt(const tk::Window& window) { return load(interp_of(&window)).blt == Flag::present; }
bool havebltbusy() { return load(interp_of(nullptr)).busy == Flag::present; }
bool havebltbusy(const tk::Window& window) { return load(interp_of(&window)).busy == Flag::present; }

// ---- Vector ----------------------------------------------------------------------------------

struct Vector::State {
  // The interpreter is set only once the vector exists, and ~State touches it only while get()
  // still gives one.
  tk::InterpRef interp;
  std::uint64_t serial = 0;
  std::string name;
  // Looked up once: Blt_GetVector recomputes the vector's range, which would make every access
  // (and so every live append) cost time proportional to the vector's length. BLT tells the
  // client when the vector is destroyed from Tcl.
  Blt_Vector* cached = nullptr;
  Blt_VectorId client = nullptr;

  // Only destruction matters: afterwards vec() throws instead of using a freed vector.
  static void changed(Tcl_Interp*, ClientData data, Blt_VectorNotify notify) {
    if (notify != BLT_VECTOR_NOTIFY_DESTROY) return;
    auto* state = static_cast<State*>(data);
    state->cached = nullptr;
    // Clearing the client also keeps ~State from freeing it a second time.
    state->client = nullptr;  // BLT releases its clients with the vector
  }

  ~State() {
    if (tk::Interp* in = interp.get()) {
      // The client is freed before the vector is destroyed. A failed destroy (the vector is
      // already gone) is swallowed, because a destructor must not throw.
      if (client) Blt_FreeVectorId(client);
      try {
        in->call("::blt::vector", "destroy", name);
      } catch (...) {  // already destroyed from Tcl
      }
    }
  }

  // Each access first checks the thread, then fails like Tcl's own lookup once the vector has been
  // destroyed.
  Blt_Vector* vec() const {
    tk::Interp& in = *interp;
    in.check_thread();
    if (!cached) throw tk::TclError("can't find vector \"" + name + "\"", "");
    return cached;
  }
};

Vector::Vector() : Vector(tk::Interp::current()) {}

Vector::Vector(tk::Interp& interp, std::optional<std::size_t> size) {
  load(interp);
  auto state = std::make_shared<State>();
  // fetch_add returns the old value, so the first vector is v0, and next_serial reports the serial
  // the next vector will take.
  state->serial = vector_serial.fetch_add(1);
  state->name = std::string(kVectorNamespace) + "::v" + std::to_string(state->serial);
  // With a size the spec becomes, for example, ::quarvel::vec::v3(5), which creates the vector
  // with 5 elements; without one the vector starts empty.
  std::string spec = size ? state->name + "(" + std::to_string(*size) + ")" : state->name;
  interp.call("::blt::vector", "create", spec);
  // If create threw, the state dies with no interpreter and destroys nothing. From here on, a
  // failed lookup below still destroys the created vector.
  state->interp = interp.ref();  // from here on the state destroys the vector
  // BLT's C API takes char*; the name itself is not modified.
  char* cname = const_cast<char*>(state->name.c_str());
  if (Blt_GetVector(interp.raw(), cname, &state->cached) != TCL_OK ||
      !(state->client = Blt_AllocVectorId(interp.raw(), cname))) {
    // The error text is taken from the interpreter result, and the result is reset before the
    // throw.
    std::string message = Tcl_GetStringResult(interp.raw());
    Tcl_ResetResult(interp.raw());
    throw tk::TclError(message, "");
  }
  // The raw state pointer is safe to pass here because ~State frees the client before the state
  // goes away, so BLT cannot call changed on a freed state.
  Blt_SetVectorChangedProc(state->client, &State::changed, state.get());
  state_ = std::move(state);
}

const std::string& Vector::name() const noexcept { return state_->name; }
std::uint64_t Vector::serial() const noexcept { return state_->serial; }
std::uint64_t Vector::next_serial() noexcept { return vector_serial.load(); }

void Vector::set(std::span<const double> values) {
  Blt_Vector* v = state_->vec();
  // Empty input resizes to zero instead of resetting with an empty array.
  if (values.empty()) {
    Blt_ResizeVector(v, 0);
    return;
  }
  int n = checked_length(values.size());
  // TCL_VOLATILE: BLT copies the array (and frees its old one itself).
  if (Blt_ResetVector(v, const_cast<double*>(values.data()), n, n, TCL_VOLATILE) != TCL_OK)
    throw std::bad_alloc();
}

std::span<const double> Vector::view() const {
  Blt_Vector* v = state_->vec();
  // The span points into BLT's storage and stays valid only until the vector is resized, reset or
  // destroyed.
  if (Blt_VecLength(v) <= 0) return {};
  return {Blt_VecData(v), static_cast<std::size_t>(Blt_VecLength(v))};
}

std::vector<double> Vector::get() const {
  auto values = view();
  // Unlike view, this copies, so the result outlives later changes to the vector.
  return {values.begin(), values.end()};
}

void Vector::append(double value) { append(std::span<const double>(&value, 1)); }

void Vector::append(std::span<const double> values) {
  // Returning before the lookup means appending nothing to a destroyed vector does not throw.
  if (values.empty()) return;
  Blt_Vector* v = state_->vec();
  int old = Blt_VecLength(v);
  // The new total is computed in size_t and checked before it reaches BLT's int.
  int n = checked_length(static_cast<std::size_t>(old) + values.size());
  // The clients (graph elements) are told at idle time: many appends, one redraw.
  if (Blt_ResizeVector(v, n) != TCL_OK) throw std::bad_alloc();
  // Resizing first, then copying into the tail: with an old length of 4 and 3 values, the vector
  // grows to 7 and indices 4 to 6 are written.
  std::copy(values.begin(), values.end(), Blt_VecData(v) + old);
}

// Throws like every access if the vector was destroyed from Tcl.
std::size_t Vector::length() const { return static_cast<std::size_t>(Blt_VecLength(state_->vec())); }

// ---- Graph -----------------------------------------------------------------------------------

namespace {
std::pair<double, double> two_doubles(const tk::Obj& result) {
  auto values = result.as_doubles();
  // Any answer that is not exactly two numbers becomes a TclError that quotes it.
  if (values.size() != 2) throw tk::TclError("expected two numbers but got \"" + result.str() + "\"", "");
  return {values[0], values[1]};
}

// Loads BLT before the widget is made (a base-class argument is evaluated first).
const tk::Window& loaded(const tk::Window& master) {
  // Returns master unchanged; it exists only to make the ::blt commands available before the base
  // constructor runs.
  _loadBlt(master);
  return master;
}
}  // namespace

Graph::Graph(const tk::Window& master, const tk::Options& options, const tk::Options& defaults)
    : tk::Widget(loaded(master), "::blt::graph", options, defaults) {}

bool Graph::inside(double x, double y) const { return call("inside", x, y).as_bool(); }

std::pair<double, double> Graph::invtransform(double x, double y) const {
  return two_doubles(call("invtransform", x, y));
}
std::pair<double, double> Graph::transform(double x, double y) const {
  return two_doubles(call("transform", x, y));
}

void Graph::xaxis_configure(const tk::Options& options) const { call("xaxis", "configure", options); }
void Graph::yaxis_configure(const tk::Options& options) const { call("yaxis", "configure", options); }
void Graph::y2axis_configure(const tk::Options& options) const { call("y2axis", "configure", options); }
std::string Graph::xaxis_cget(std::string_view option) const {
  return call("xaxis", "cget", tk::option_word(option)).str();
}
std::string Graph::yaxis_cget(std::string_view option) const {
  return call("yaxis", "cget", tk::option_word(option)).str();
}
std::string Graph::y2axis_cget(std::string_view option) const {
  return call("y2axis", "cget", tk::option_word(option)).str();
}
std::pair<double, double> Graph::limits(std::string_view axis) const {
  // The axis name is used as the subcommand, as in "xaxis limits", and the answer must be two
  // numbers.
  return two_doubles(call(axis, "limits"));
}
std::pair<double, double> Graph::xaxis_limits() const { return limits("xaxis"); }
std::pair<double, double> Graph::yaxis_limits() const { return limits("yaxis"); }
std::pair<double, double> Graph::y2axis_limits() const { return limits("y2axis"); }
void Graph::axis_configure(std::string_view axis, const tk::Options& options) const {
  call("axis", "configure", axis, options);
}
std::string Graph::axis_cget(std::string_view axis, std::string_view option) const {
  return call("axis", "cget", axis, tk::option_word(option)).str();
}

void Graph::element_create(std::string_view name, const tk::Options& options) const {
  call("element", "create", name, options);
}
void Graph::element_configure(std::string_view name, const tk::Options& options) const {
  call("element", "configure", name, options);
}
std::string Graph::element_cget(std::string_view name, std::string_view option) const {
  return call("element", "cget", name, tk::option_word(option)).str();
}
void Graph::element_delete(std::string_view name) const { call("element", "delete", name); }
void Graph::element_activate(std::string_view name) const { call("element", "activate", name); }
void Graph::element_deactivate(std::string_view name) const { call("element", "deactivate", name); }
std::vector<std::string> Graph::element_names() const { return call("element", "names").as_strings(); }

std::optional<Closest> Graph::element_closest(double x, double y, std::string_view name) const {
  tk::Obj found;
  // With no name, BLT searches every displayed element.
  if (name.empty()) {
    found = call("element", "closest", x, y, kClosestVar);
  } else {
    // BLT 2.5.3 refuses every named element ("element is hidden"): search the display list
    // narrowed to that element instead, and restore the list before anything is redrawn.
    tk::Obj shown = call("element", "show");
    call("element", "show", tk::list(name));
    try {
      found = call("element", "closest", x, y, kClosestVar);
    } catch (...) {
      // The display list is restored on failure too, and the error is then rethrown.
      call("element", "show", shown);
      throw;
    }
    call("element", "show", shown);
  }
  // BLT answers false when no point is near enough; the array is read only after a hit.
  if (!found.as_bool()) return std::nullopt;
  tk::Interp& in = interp();
  auto entry = [&](const char* key) {
    // Each entry is read from the global array, and a missing one is an error rather than a
    // default.
    Tcl_Obj* value = Tcl_GetVar2Ex(in.raw(), kClosestVar, key, TCL_GLOBAL_ONLY);
    if (!value) throw tk::TclError(std::string("BLT gave no closest-point ") + key, "");
    return tk::Obj::ref(value);
  };
  return Closest{.dist = entry("dist").as_double(),
                 .x = entry("x").as_double(),
                 .y = entry("y").as_double(),
                 .index = entry("index").as_int(),
                 .name = entry("name").str()};
}

void Graph::pen_create(std::string_view name, const tk::Options& options) const {
  call("pen", "create", name, options);
}
void Graph::pen_configure(std::string_view name, const tk::Options& options) const {
  call("pen", "configure", name, options);
}
std::string Graph::pen_cget(std::string_view name, std::string_view option) const {
  return call("pen", "cget", name, tk::option_word(option)).str();
}

void Graph::legend_configure(const tk::Options& options) const { call("legend", "configure", options); }
void Graph::legend_activate(std::string_view name) const { call("legend", "activate", name); }
void Graph::legend_deactivate(std::string_view name) const { call("legend", "deactivate", name); }

void Graph::bind_script(std::string_view component, std::string_view tag, std::string_view sequence,
                        const std::string& command, bool add,
                        std::initializer_list<std::string_view> fields) const {
  // A leading "+" makes Tk add this script to the existing binding instead of replacing it.
  std::string script = binding_script(command, fields);
  call(component, "bind", tag, sequence, add ? "+" + script : script);
}

std::string Graph::marker_create(std::string_view type, const tk::Options& options) const {
  // The marker name BLT returns is the handle that marker_configure and marker_delete take.
  return call("marker", "create", type, options).str();
}
void Graph::marker_configure(std::string_view name, const tk::Options& options) const {
  call("marker", "configure", name, options);
}
void Graph::marker_delete(std::string_view name) const { call("marker", "delete", name); }

void Graph::crosshairs_configure(const tk::Options& options) const {
  call("crosshairs", "configure", options);
}
std::string Graph::crosshairs_cget(std::string_view option) const {
  return call("crosshairs", "cget", tk::option_word(option)).str();
}
void Graph::crosshairs_toggle() const { call("crosshairs", "toggle"); }
void Graph::grid_toggle() const { call("grid", "toggle"); }
std::string Graph::grid_cget(std::string_view option) const {
  return call("grid", "cget", tk::option_word(option)).str();
}

void Graph::postscript_configure(const tk::Options& options) const {
  call("postscript", "configure", options);
}
void Graph::postscript_output(std::string_view file) const { call("postscript", "output", file); }

// ---- Tabset ----------------------------------------------------------------------------------

Tabset::Tabset(const tk::Window& master, const tk::Options& options, const tk::Options& defaults)
    : tk::Widget(loaded(master), "::blt::tabset", options, defaults) {}

void Tabset::insert(const tk::Obj& position, std::string_view name, const tk::Options& options) const {
  call("insert", position, name, options);
}
void Tabset::tab_configure(std::string_view name, const tk::Options& options) const {
  call("tab", "configure", name, options);
}
std::optional<std::int64_t> Tabset::index(std::string_view tab) const {
  tk::Obj answer = call("index", tab);
  // An empty answer means no such tab.
  if (answer.str().empty()) return std::nullopt;
  return answer.as_int();
}
std::string Tabset::get(const tk::Obj& tab) const { return call("get", tab).str(); }
tk::Obj Tabset::invoke(const tk::Obj& tab) const { return call("invoke", tab); }
void Tabset::activate(const tk::Obj& tab) const { call("activate", tab); }
void Tabset::delete_tab(const tk::Obj& first) const { call("delete", first); }

std::string Tabset::bind_callback(std::string_view tag, std::string_view sequence, tk::Callback fn,
                                  bool add, std::initializer_list<std::string_view> fields) const {
  // The returned id names a Tcl command, which tag_unbind later removes with rename.
  std::string id = register_callback(std::move(fn), "tab");
  std::string script = binding_script(id, fields);
  call("bind", tag, sequence, add ? "+" + script : script);
  return id;
}

void Tabset::tag_unbind(std::string_view tag, std::string_view sequence, const std::string& id) const {
  // The binding is cleared first; the command is renamed away only while it still exists, so a
  // second unbind does not fail.
  call("bind", tag, sequence, "");
  if (!interp().call("info", "commands", id).str().empty()) interp().call("rename", id, "");
}

// ---- busy ------------------------------------------------------------------------------------

void busy_hold(const tk::Window& window) {
  _loadBlt(window);
  // This needs the ::blt::busy command, which havebltbusy reports.
  window.interp().call("::blt::busy", "hold", window);
}

void busy_release(const tk::Window& window) {
  _loadBlt(window);
  window.interp().call("::blt::busy", "release", window);
}

// ---- PsCanvas --------------------------------------------------------------------------------

PsCanvas::PsCanvas(const tk::Window& master, const tk::Options& options, const tk::Options& defaults)
    : tk::Widget(master, "canvas", options, defaults) {
  // A plain Tk canvas; BLT is loaded afterwards so that the eps item type is available to
  // create_eps.
  _loadBlt(*this);
}

namespace {
// BLT copies an EPS file into the canvas's PostScript starting after "%%EndComments" and drops
// the line that follows it (nothing at all is copied without that line). Refuse files that
// would lose content rather than print a page with parts missing.
void check_eps_header(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // An unreadable file is passed on so that BLT reports the error.
  if (!in) return;  // BLT reports the file it cannot read
  std::string line;
  // At most 10000 lines are scanned; a marker further down counts as missing.
  for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
    // rfind at position 0 checks that the line starts with the marker.
    if (line.rfind("%%EndComments", 0) != 0) continue;
    // A marker on the last line is accepted.
    if (!std::getline(in, line)) return;
    // Files with CRLF line ends are judged without the carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only an empty line or a % comment may follow the marker, because that line is the one BLT
    // drops.
    if (line.empty() || line[0] == '%') return;
    throw std::runtime_error("EPS file " + file + ": the line after %%EndComments must be a comment");
  }
  // Reached when the file ends, or the limit is hit, before any marker is found.
  throw std::runtime_error("EPS file " + file + ": no %%EndComments line");
}
}  // namespace

std::int64_t PsCanvas::create_eps(double x, double y, const tk::Options& options) const {
  for (const tk::Option& o : options) {
    // Preview image options are refused outright.
    if (o.name == "image" || o.name == "-image" || o.name == "showimage" || o.name == "-showimage")
      throw std::invalid_argument("eps items are made without preview image");
    // Only a file option with a non-null value has its header checked.
    if ((o.name == "file" || o.name == "-file") && !o.value.is_null()) check_eps_header(o.value.str());
  }
  // showimage is always 0 here, because any showimage option was refused above.
  tk::Options safe = tk::merge({{"fill", "white"}, {"showimage", 0}}, options);
  // The canvas returns the new item's id.
  return call("create", "eps", x, y, safe).as_int();
}

}  // namespace quarvel::tk
