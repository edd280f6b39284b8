#pragma once
// Tk windows from C++.
//
// Window: a copyable, non-owning handle (interpreter + path name).
// Widget: owns its Tk window, which it creates and destroys; the base of every panel class:
//
//     class StatsPanel : public tk::Frame {
//      public:
//       StatsPanel(const tk::Window& master, const tk::Options& options = {})
//           : tk::Frame(master, options, {{"relief", "ridge"}, {"bd", 2}}) {...}
//     };
//
// The caller's options override the class's defaults. Callbacks a window registers (callback(),
// bind()) are Tcl commands deleted when the Tk window is destroyed.
#include <initializer_list>
#include <string>
#include <string_view>

#include "tk/Interp.hpp"

namespace quarvel::tk {

class Window {
 public:
  Window(Interp& interp, std::string path) : interp_(interp.ref()), path_(std::move(path)) {}
  static Window root(Interp& interp) { return Window(interp, "."); }

  const std::string& path() const noexcept { return path_; }
  // This handle as a plain Window. `tk::Frame inner(outer)` with `outer` a Frame would pick the
  // (deleted) copy constructor: write `tk::Frame inner(outer.window())` or `inner(outer, {})`.
  const Window& window() const noexcept { return *this; }
  Obj tcl_word() const { return path_; }
  Interp& interp() const { return *interp_; }
  InterpRef interp_ref() const { return interp_; }

  // Runs the widget command: w.call("insert", "end", text) is `PATH insert end TEXT`.
  template <class... A>
  Obj call(const A&... words) const {
    return interp().call(path_, words...);
  }

  // A fresh path for a child window: PATH.<hint><n>.
  std::string child_path(std::string_view hint = "w") const;

  void configure(const Options& options) const;
  Obj cget(std::string_view option) const;  // option with or without the dash

  void grid(const Options& options = {}) const;
  void pack(const Options& options = {}) const;
  void forget() const;  // from whichever geometry manager manages the window
  void destroy() const;  // nothing happens when the window no longer exists
  bool exists() const;   // `winfo exists`
  Obj winfo(std::string_view what) const;  // `winfo WHAT PATH`, e.g. winfo("ismapped")

  // A Tcl command running `fn`, deleted when this Tk window is destroyed. Use its name as the
  // value of -command and similar options: {"command", w.callback([this] { ... })}.
  template <class F>
  std::string callback(F&& fn, std::string_view hint = "cb") const {
    return register_callback(make_callback(std::forward<F>(fn)), hint);
  }
  std::string register_callback(Callback fn, std::string_view hint = "cb") const;

  // Binds `sequence` to `fn`; `fields` are Tk %-substitutions ("%x", "%W" ...) passed to `fn` as
  // its arguments, in order. The script is built only from our command name and these fields.
  template <class F>
  void bind(std::string_view sequence, F&& fn, std::initializer_list<std::string_view> fields = {},
            bool add = false) const {
    bind_to(path_, sequence, make_callback(std::forward<F>(fn)), fields, add);
  }
  void unbind(std::string_view sequence) const;
  // Binds on any tag (a class name or "all"); the callback still lives as long as this window.
  void bind_to(std::string_view tag, std::string_view sequence, Callback fn,
               std::initializer_list<std::string_view> fields = {}, bool add = false) const;

  // The binding script "CMD %x %y" for a registered command: for widget bind sub-commands
  // (canvas items, BLT legends and tabs) that take a script.
  static std::string binding_script(std::string_view command,
                                    std::initializer_list<std::string_view> fields);

 private:
  InterpRef interp_;
  std::string path_;
};

class Widget : public Window {
 public:
  // Creates a Tk window with `class_command` ("frame", "button", "::blt::graph" ...) as a child
  // of `master`, with `defaults` overridden by `options`. The option "name" is not passed to Tk:
  // it names the window (PATH.name) instead of a generated name.
  Widget(const Window& master, std::string_view class_command, const Options& options = {},
         const Options& defaults = {});
  // Destroys the Tk window if it still exists (and with it the window's callbacks).
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

 private:
  static std::string make_path(const Window& master, std::string_view class_command,
                               const Options& options);
};

class Frame : public Widget {
 public:
  explicit Frame(const Window& master, const Options& options = {}, const Options& defaults = {})
      : Widget(master, "frame", options, defaults) {}
};

class Toplevel : public Widget {
 public:
  explicit Toplevel(const Window& master, const Options& options = {}, const Options& defaults = {})
      : Widget(master, "toplevel", options, defaults) {}
};

// Modal message boxes over `parent`; they return when the user closes them.
void error_box(const Window& parent, std::string_view title, std::string_view message);
void info_box(const Window& parent, std::string_view title, std::string_view message);
// tk_messageBox with a question: returns the answer ("yes", "no", "ok", "cancel" ...).
std::string ask_box(const Window& parent, std::string_view title, std::string_view message,
                    std::string_view type = "yesno");

}  // namespace quarvel::tk
