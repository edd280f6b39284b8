#pragma once
// The BLT extension as C++ objects: loading, Graph, Vector, Tabset, busy windows and a canvas
// with encapsulated-PostScript items. Every method is one BLT command; Tcl errors come out as
// tk::TclError unchanged. Bulk data moves only through BLT's C vector API.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/Window.hpp"

namespace quarvel::tk {

// Loads BLT into the window's interpreter (the current interpreter's when no window is given):
// `package require BLT`, else the BLT linked into the program. The first call sets the two
// availability flags; later calls issue no command. A failed load is not reported here: the
// next BLT command fails with Tcl's invalid-command error.
void _loadBlt();
void _loadBlt(const tk::Window& window);
bool haveblt();
bool haveblt(const tk::Window& window);
bool havebltbusy();
bool havebltbusy(const tk::Window& window);

// One BLT vector, named ::quarvel::vec::v<serial>. Copies share the vector; the last copy
// destroys it in Tcl. Passed as a Tcl word it is its name, so as an element's xdata/ydata it
// binds the element to the vector: later changes redraw the element at idle time.
class Vector {
 public:
  Vector();  // in the current interpreter
  explicit Vector(tk::Interp& interp, std::optional<std::size_t> size = std::nullopt);
  explicit Vector(const tk::Window& master, std::optional<std::size_t> size = std::nullopt)
      : Vector(master.interp(), size) {}

  const std::string& name() const noexcept;
  std::uint64_t serial() const noexcept;
  tk::Obj tcl_word() const { return name(); }

  void set(std::span<const double> values);  // replaces all values (BLT copies them)
  std::vector<double> get() const;           // a copy of the values; empty for an empty vector
  std::span<const double> view() const;      // the live values, valid until the next change
  void append(double value);
  void append(std::span<const double> values);
  std::size_t length() const;

  // The serial the next vector of the process will get.
  static std::uint64_t next_serial() noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The record of Graph::element_closest.
struct Closest {
  double dist = 0;
  double x = 0;
  double y = 0;
  std::int64_t index = 0;
  std::string name;
};

class Graph : public tk::Widget {
 public:
  explicit Graph(const tk::Window& master, const tk::Options& options = {},
                 const tk::Options& defaults = {});

  bool inside(double x, double y) const;
  std::pair<double, double> invtransform(double x, double y) const;  // window -> graph
  std::pair<double, double> transform(double x, double y) const;     // graph -> window

  void xaxis_configure(const tk::Options& options) const;
  void yaxis_configure(const tk::Options& options) const;
  void y2axis_configure(const tk::Options& options) const;
  std::string xaxis_cget(std::string_view option) const;
  std::string yaxis_cget(std::string_view option) const;
  std::string y2axis_cget(std::string_view option) const;
  std::pair<double, double> xaxis_limits() const;  // (min, max) as displayed
  std::pair<double, double> yaxis_limits() const;
  std::pair<double, double> y2axis_limits() const;
  void axis_configure(std::string_view axis, const tk::Options& options) const;
  std::string axis_cget(std::string_view axis, std::string_view option) const;

  void element_create(std::string_view name, const tk::Options& options = {}) const;
  void element_configure(std::string_view name, const tk::Options& options) const;
  std::string element_cget(std::string_view name, std::string_view option) const;
  void element_delete(std::string_view name) const;
  void element_activate(std::string_view name) const;
  void element_deactivate(std::string_view name) const;
  std::vector<std::string> element_names() const;
  // The data point nearest to window point (x, y) among the element `name` (all elements
  // when empty); absent when BLT finds none within its halo. Hidden elements are not searched.
  std::optional<Closest> element_closest(double x, double y, std::string_view name = {}) const;

  void pen_create(std::string_view name, const tk::Options& options = {}) const;
  void pen_configure(std::string_view name, const tk::Options& options) const;
  std::string pen_cget(std::string_view name, std::string_view option) const;

  void legend_configure(const tk::Options& options) const;
  void legend_activate(std::string_view name) const;
  void legend_deactivate(std::string_view name) const;
  // Binds `callback` (receiving the %-fields) to legend entries with tag `tag`; the callback
  // lives as long as the graph. With `add` it is appended to what is bound already.
  template <class F>
  void legend_bind(std::string_view tag, std::string_view sequence, F&& callback, bool add = false,
                   std::initializer_list<std::string_view> fields = {}) const {
    bind_script("legend", tag, sequence, register_callback(tk::make_callback(std::forward<F>(callback)), "legend"),
                add, fields);
  }

  std::string marker_create(std::string_view type, const tk::Options& options = {}) const;
  void marker_configure(std::string_view name, const tk::Options& options) const;
  void marker_delete(std::string_view name) const;

  void crosshairs_configure(const tk::Options& options) const;
  std::string crosshairs_cget(std::string_view option) const;
  void crosshairs_toggle() const;
  void grid_toggle() const;
  std::string grid_cget(std::string_view option) const;

  void postscript_configure(const tk::Options& options) const;
  void postscript_output(std::string_view file) const;

 private:
  void bind_script(std::string_view component, std::string_view tag, std::string_view sequence,
                   const std::string& command, bool add,
                   std::initializer_list<std::string_view> fields) const;
  std::pair<double, double> limits(std::string_view axis) const;
};

class Tabset : public tk::Widget {
 public:
  explicit Tabset(const tk::Window& master, const tk::Options& options = {},
                  const tk::Options& defaults = {});

  // position: "end" or a number.
  void insert(const tk::Obj& position, std::string_view name, const tk::Options& options = {}) const;
  void tab_configure(std::string_view name, const tk::Options& options) const;
  // Absent when BLT answers with an empty text (e.g. "select" with no tab selected).
  std::optional<std::int64_t> index(std::string_view tab) const;
  std::string get(const tk::Obj& tab) const;
  tk::Obj invoke(const tk::Obj& tab) const;
  void activate(const tk::Obj& tab) const;
  void delete_tab(const tk::Obj& first) const;  // `T delete first`
  // Returns the binding id to give to tag_unbind.
  template <class F>
  std::string tag_bind(std::string_view tag, std::string_view sequence, F&& callback, bool add = false,
                       std::initializer_list<std::string_view> fields = {}) const {
    return bind_callback(tag, sequence, tk::make_callback(std::forward<F>(callback)), add, fields);
  }
  void tag_unbind(std::string_view tag, std::string_view sequence, const std::string& id) const;

 private:
  std::string bind_callback(std::string_view tag, std::string_view sequence, tk::Callback fn,
                            bool add, std::initializer_list<std::string_view> fields) const;
};

// Stops pointer and key input to `window` and its descendants until released.
void busy_hold(const tk::Window& window);
void busy_release(const tk::Window& window);

// A Tk canvas that can hold BLT's encapsulated-PostScript items.
class PsCanvas : public tk::Widget {
 public:
  explicit PsCanvas(const tk::Window& master, const tk::Options& options = {},
                    const tk::Options& defaults = {});
  // An `eps` item at (x, y) created in one call with a white fill and no preview image (the
  // only form that is safe in BLT 2.5: see the project's BLT notes). Options: anchor, file,
  // width, height (0: the file's own size). `image` is refused. BLT drops the line after the
  // file's "%%EndComments": a file where that line is not a comment (or blank) is refused
  // with std::runtime_error. Returns the item id.
  std::int64_t create_eps(double x, double y, const tk::Options& options) const;
};

}  // namespace quarvel::tk
