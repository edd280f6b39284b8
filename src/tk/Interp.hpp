#pragma once
// The Tcl/Tk interpreter and the safe ways to talk to it.
//
// - Commands are lists of words run with Tcl_EvalObjv: text is never parsed as script.
// - C++ callbacks are Tcl commands backed by std::function; exceptions never unwind through
//   Tcl: a quarvel::UserError shows its error box, anything else becomes a Tcl error.
// - Tcl errors become TclError, which carries Tcl's -errorinfo.
// - One interpreter per thread at a time; every call must come from the creating thread.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tk/Obj.hpp"

struct Tcl_Interp;

namespace quarvel {
class UserError;
}

namespace quarvel::tk {

class TclError : public std::runtime_error {
 public:
  TclError(const std::string& message, std::string errorinfo)
      : std::runtime_error(message), errorinfo_(std::move(errorinfo)) {}
  // Tcl's -errorinfo: the message followed by the Tcl stack ("" when the error did not come
  // from Tcl itself).
  const std::string& errorinfo() const noexcept { return errorinfo_; }

 private:
  std::string errorinfo_;
};

class Interp;

// A handle that knows whether its interpreter still exists, so handles may outlive it safely.
class InterpRef {
 public:
  InterpRef() = default;
  explicit InterpRef(std::shared_ptr<Interp*> p) : p_(std::move(p)) {}
  Interp* get() const noexcept { return p_ ? *p_ : nullptr; }
  explicit operator bool() const noexcept { return get() != nullptr; }
  Interp& operator*() const;  // throws std::logic_error when the interpreter is gone
  Interp* operator->() const { return &**this; }

 private:
  std::shared_ptr<Interp*> p_;
};

// The arguments a Tcl command passed to a C++ callback (the command's own name excluded).
class Args {
 public:
  explicit Args(std::span<Tcl_Obj* const> objv) : objv_(objv) {}
  std::size_t size() const noexcept { return objv_.size(); }
  Obj operator[](std::size_t i) const;  // TclError "wrong # args" when missing
  std::string str(std::size_t i) const { return (*this)[i].str(); }
  std::int64_t as_int(std::size_t i) const { return (*this)[i].as_int(); }
  double as_double(std::size_t i) const { return (*this)[i].as_double(); }

 private:
  std::span<Tcl_Obj* const> objv_;
};

using Callback = std::function<Obj(const Args&)>;

// Adapts any callable taking (const Args&) or nothing, returning void or something convertible
// to Obj, into a Callback.
template <class F>
Callback make_callback(F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_invocable_v<Fn&, const Args&>) {
    using R = std::invoke_result_t<Fn&, const Args&>;
    if constexpr (std::is_void_v<R>)
      return [fn = Fn(std::forward<F>(f))](const Args& a) mutable { fn(a); return Obj(); };
    else
      return [fn = Fn(std::forward<F>(f))](const Args& a) mutable { return Obj(fn(a)); };
  } else {
    static_assert(std::is_invocable_v<Fn&>, "a callback takes (const tk::Args&) or nothing");
    using R = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<R>)
      return [fn = Fn(std::forward<F>(f))](const Args&) mutable { fn(); return Obj(); };
    else
      return [fn = Fn(std::forward<F>(f))](const Args&) mutable { return Obj(fn()); };
  }
}

namespace detail {
struct CommandSlot;
struct TimerSlot;
}  // namespace detail

// Owns one Tcl command backed by a C++ callback. The command is deleted with the handle (or
// earlier from Tcl, e.g. `rename NAME {}`); the callback is freed with the command.
class [[nodiscard]] Command {
 public:
  Command() = default;
  Command(Command&&) noexcept = default;
  Command& operator=(Command&& other) noexcept;
  ~Command() { remove(); }

  const std::string& name() const;
  Obj tcl_word() const { return name(); }
  bool exists() const noexcept;
  void remove() noexcept;
  // Hands the command over to Tcl: it then lives until deleted in Tcl or with the interpreter.
  std::string release();

 private:
  friend class Interp;
  std::shared_ptr<detail::CommandSlot> slot_;
};

// A pending after-callback; cancelled when the handle is destroyed or cancel() is called.
class [[nodiscard]] Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer() { cancel(); }
  void cancel() noexcept;
  bool pending() const noexcept;

 private:
  friend class Interp;
  std::shared_ptr<detail::TimerSlot> slot_;
};

enum class BoxIcon { error, info, warning, question };

struct BoxRequest {
  BoxIcon icon = BoxIcon::info;
  std::string title;
  std::string message;
  std::string type = "ok";  // tk_messageBox -type: ok, okcancel, yesno ...
  std::string parent;       // window path, "" for none
};
// Replaces the real box (tests): receives the request, returns the answer ("ok", "yes" ...).
using BoxHook = std::function<std::string(const BoxRequest&)>;

class Interp {
 public:
  // A new interpreter with Tk (main window "."), argv empty. Throws TclError when Tcl or Tk
  // cannot start (e.g. no display). It becomes this thread's current interpreter.
  Interp();
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  // The newest living interpreter of this thread; std::logic_error when there is none.
  static Interp& current();
  static Interp* current_or_null() noexcept;

  Tcl_Interp* raw() const noexcept { return interp_; }
  InterpRef ref() const { return InterpRef(self_); }

  // Runs one command given as words. Arguments of type Options expand into "-name value" pairs.
  template <class... A>
  Obj call(const A&... words) {
    std::vector<Obj> v;
    v.reserve(sizeof...(A));
    (add_word(v, words), ...);
    return evalv(v);
  }
  Obj evalv(std::span<const Obj> words);
  // Evaluates a script. Only for constant scripts written in our own code, never for text that
  // contains data.
  Obj eval_trusted(std::string_view script);

  // A new Tcl command ::quarvel::<hint><n> that runs `fn` with its arguments.
  template <class F>
  Command command(F&& fn, std::string_view hint = "cb") {
    return make_command(make_callback(std::forward<F>(fn)), hint);
  }
  Command make_command(Callback fn, std::string_view hint = "cb");

  // Global variables (names are taken literally, use "::ns::name" for namespaced ones).
  Obj getvar(std::string_view name) const;  // TclError when unset
  std::optional<Obj> getvar_if(std::string_view name) const;
  void setvar(std::string_view name, const Obj& value);

  // `fn` runs once after `ms` milliseconds, or at the next idle time.
  template <class F>
  Timer after(std::chrono::milliseconds ms, F&& fn) {
    return make_timer(ms, std::function<void()>(std::forward<F>(fn)), false);
  }
  template <class F>
  Timer after_idle(F&& fn) {
    return make_timer(std::chrono::milliseconds(0), std::function<void()>(std::forward<F>(fn)), true);
  }

  void update();            // Tcl `update`
  void update_idletasks();  // Tcl `update idletasks`
  void mainloop();          // until the main window is destroyed

  // A modal tk_messageBox (or the hook when one is set); returns the answer.
  std::string message_box(const BoxRequest& request);
  void set_box_hook(BoxHook hook) { box_hook_ = std::move(hook); }

  // Errors of callbacks run from the event loop (bindings, -command, timers) that no one caught.
  // The default handler writes Tcl's error information to standard error.
  void set_background_error_handler(std::function<void(const TclError&)> handler);

  // Runs `fn`, keeping every exception inside: UserError shows its box, others go to the
  // background error handler. For C++ code called from the event loop outside a Tcl command.
  void guarded(const std::function<void()>& fn) noexcept;

  // A fresh name "::quarvel::<prefix><n>" (n counts per interpreter).
  std::string unique_name(std::string_view prefix);
  std::uint64_t next_serial() noexcept { return ++serial_; }
  // How many commands this object has issued: lets tests prove that something issued none.
  std::uint64_t commands_issued() const noexcept { return commands_issued_; }

  void check_thread() const;

 private:
  friend struct detail::CommandSlot;
  friend struct detail::TimerSlot;
  template <class T>
  static void add_word(std::vector<Obj>& v, const T& word) {
    if constexpr (std::is_same_v<T, Options>)
      append_options(v, word);
    else
      v.emplace_back(word);
  }
  Timer make_timer(std::chrono::milliseconds ms, std::function<void()> fn, bool idle);
  TclError take_error();  // the current error as TclError; resets the result
  void show_user_error(const UserError& error) noexcept;
  void background_error(const TclError& error) noexcept;

  Tcl_Interp* interp_ = nullptr;
  std::shared_ptr<Interp*> self_;
  Interp* previous_current_ = nullptr;
  std::thread::id owner_;
  std::uint64_t serial_ = 0;
  std::uint64_t commands_issued_ = 0;
  BoxHook box_hook_;
  std::function<void(const TclError&)> bg_handler_;
  Command bgerror_command_;
};

}  // namespace quarvel::tk
