/*
 * Implements the interpreter: it starts Tcl and Tk, runs commands as word lists, and turns Tcl
 * failures into TclError through take_error. C++-backed commands and timers keep their state in a
 * slot shared between the C++ handle and a heap-allocated shared_ptr that Tcl holds as ClientData,
 * so either side may let go first. Exceptions thrown by callbacks never cross Tcl: fail turns them
 * into Tcl results, and guarded or background_error reports them. A thread-local pointer marks the
 * current interpreter. The constructor sets it and the destructor restores the one it replaced.
 */
#include "tk/Interp.hpp"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstdio>

#include "base/UserError.hpp"

namespace quarvel::tk {

namespace {
// Set by a successfully constructed Interp. Its destructor restores the previous value only when
// it is still the current one.
thread_local Interp* current_interp = nullptr;

// Keeps only ASCII letters, digits and underscore, so a hint cannot add spaces or "::" separators
// to a command name. For example, "on-click" becomes "onclick", and a hint with nothing left
// becomes "x".
std::string sanitize(std::string_view hint) {
  std::string out;
  for (char c : hint)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out += c;
  return out.empty() ? "x" : out;
}
}  // namespace

// self_ is set to nullptr by the Interp destructor (and by a failed constructor), so a stale
// handle throws here instead of dangling.
Interp& InterpRef::operator*() const {
  Interp* interp = get();
  if (!interp) throw std::logic_error("the Tcl interpreter no longer exists");
  return *interp;
}

// For example, i = 2 with one argument gives "expected at least 3, got 1". Its errorinfo is empty,
// so fail returns a plain TCL_ERROR.
Obj Args::operator[](std::size_t i) const {
  if (i >= objv_.size())
    throw TclError("wrong # args: expected at least " + std::to_string(i + 1) + ", got " +
                       std::to_string(objv_.size()),
                   "");
  return Obj::ref(objv_[i]);
}

// ---------------------------------------------------------------------------------------------
// Commands backed by C++ callbacks

namespace detail {

// The Command handle and Tcl's ClientData holder share this slot. running counts nested
// invocations and deleted is set by on_delete. fn is cleared only when both hold, so a callback
// that deletes its own command keeps its captures until it returns.
struct CommandSlot {
  InterpRef interp;
  std::string name;
  Callback fn;
  Tcl_Command token = nullptr;
  int running = 0;
  bool deleted = false;

  // Sets the interpreter's result from the exception being handled; returns the Tcl code.
  static int fail(Interp& self, Tcl_Interp* raw) {
    // Rethrows the exception being handled to dispatch on its type, so this must only be called
    // inside a catch block. A UserError shows its box and returns TCL_OK with an empty result, so
    // the calling script continues. A TclError with errorinfo keeps Tcl's stack trace through
    // -code 1 -errorinfo.
    try {
      throw;
    } catch (const UserError& e) {
      self.show_user_error(e);
      Tcl_ResetResult(raw);
      return TCL_OK;
    } catch (const TclError& e) {
      Tcl_SetObjResult(raw, Obj(e.what()).get());
      if (!e.errorinfo().empty()) {
        Obj options = list("-code", 1, "-errorinfo", e.errorinfo());
        return Tcl_SetReturnOptions(raw, options.get());
      }
      return TCL_ERROR;
    } catch (const std::exception& e) {
      Tcl_SetObjResult(raw, Obj(e.what()).get());
    } catch (...) {
      Tcl_SetObjResult(raw, Obj("unknown C++ exception").get());
    }
    return TCL_ERROR;
  }

  static int invoke(ClientData data, Tcl_Interp* raw, int objc, Tcl_Obj* const objv[]) {
    // Keep the slot, and the callable, alive even if the command deletes itself while running.
    std::shared_ptr<CommandSlot> slot = *static_cast<std::shared_ptr<CommandSlot>*>(data);
    Interp* self = slot->interp.get();
    // If the interpreter is gone or the callback was already cleared, the call does nothing and
    // succeeds.
    if (!self || !slot->fn) return TCL_OK;
    ++slot->running;
    int code = TCL_OK;
    try {
      // objv[0] is the command's own name, so Args sees only the arguments. A null Obj result (a
      // void callback) leaves an empty Tcl result.
      Obj result = slot->fn(Args(std::span<Tcl_Obj* const>(objv + 1, static_cast<std::size_t>(objc - 1))));
      if (result.is_null())
        Tcl_ResetResult(raw);
      else
        Tcl_SetObjResult(raw, result.get());
    } catch (...) {
      code = fail(*self, raw);
    }
    // Finishes a deletion that on_delete had to defer because this call was still running.
    if (--slot->running == 0 && slot->deleted) slot->fn = nullptr;
    return code;
  }

  // Tcl calls this when the command is deleted by rename, by Command::remove or with the
  // interpreter. Deleting the holder drops Tcl's reference. A handle that still owns the slot then
  // sees deleted and reports exists() as false.
  static void on_delete(ClientData data) {
    auto* holder = static_cast<std::shared_ptr<CommandSlot>*>(data);
    CommandSlot& slot = **holder;
    slot.deleted = true;
    slot.token = nullptr;
    if (slot.running == 0) slot.fn = nullptr;
    delete holder;
  }
};

// holder is non-null exactly while Tcl has the callback pending. pending() and cancel() rely on
// this.
struct TimerSlot {
  using Holder = std::shared_ptr<TimerSlot>;
  InterpRef interp;
  std::function<void()> fn;
  Holder* holder = nullptr;  // what Tcl holds while the timer is pending
  Tcl_TimerToken token = nullptr;
  bool idle = false;

  // Moves the shared_ptr out before freeing the holder, so the slot outlives the call. holder and
  // token are cleared before fn runs, so inside fn pending() is false and cancel() does nothing.
  // Moving fn out makes the timer fire once and frees its captures when fire returns.
  static void fire(ClientData data) {
    auto* holder = static_cast<Holder*>(data);
    Holder slot = std::move(*holder);
    delete holder;
    slot->holder = nullptr;
    slot->token = nullptr;
    std::function<void()> fn = std::move(slot->fn);
    if (Interp* self = slot->interp.get(); self && fn) self->guarded(fn);
  }

  // An idle call is identified by the fire/holder pair and a timer handler by its token. That is
  // why the two kinds are cancelled differently.
  void cancel() noexcept {
    if (!holder) return;
    if (idle)
      Tcl_CancelIdleCall(&fire, holder);
    else
      Tcl_DeleteTimerHandler(token);
    Holder* h = std::exchange(holder, nullptr);
    token = nullptr;
    fn = nullptr;
    delete h;  // may drop the last reference but one: the caller keeps its own
  }
};

}  // namespace detail

// The command this handle already owns is deleted before the other one is taken. The self-check
// stops a self-move from deleting the handle's own command.
Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    remove();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

// A static empty string lets a handle without a slot still return a reference.
const std::string& Command::name() const {
  static const std::string none;
  return slot_ ? slot_->name : none;
}

bool Command::exists() const noexcept { return slot_ && !slot_->deleted && slot_->interp; }

// The slot is moved out first, so the handle is empty whatever happens next.
// Tcl_DeleteCommandFromToken runs on_delete, which frees Tcl's holder. Nothing is done when Tcl
// already deleted the command or the interpreter is gone.
void Command::remove() noexcept {
  if (!slot_) return;
  auto slot = std::move(slot_);
  if (!slot->deleted && slot->token)
    if (Interp* interp = slot->interp.get()) Tcl_DeleteCommandFromToken(interp->raw(), slot->token);
}

// Drops only the handle's reference. Tcl's holder keeps the slot and callback alive, and the
// now-empty handle no longer deletes the command.
std::string Command::release() {
  std::string name = this->name();
  slot_.reset();
  return name;
}

// The name comes from unique_name. For example, hint "cb" with serial 7 gives "::quarvel::cb7".
// The heap holder is Tcl's own reference, freed in on_delete.
Command Interp::make_command(Callback fn, std::string_view hint) {
  check_thread();
  auto slot = std::make_shared<detail::CommandSlot>();
  slot->interp = ref();
  slot->name = unique_name(sanitize(hint));
  slot->fn = std::move(fn);
  auto* holder = new std::shared_ptr<detail::CommandSlot>(slot);
  slot->token = Tcl_CreateObjCommand(interp_, slot->name.c_str(), &detail::CommandSlot::invoke,
                                     holder, &detail::CommandSlot::on_delete);
  Command command;
  command.slot_ = std::move(slot);
  return command;
}

// ---------------------------------------------------------------------------------------------
// Timers

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

// True from make_timer until fire or cancel clears holder.
bool Timer::pending() const noexcept { return slot_ && slot_->holder; }

void Timer::cancel() noexcept {
  // Moving the slot out leaves the handle empty, so a second cancel or the destructor does
  // nothing.
  if (auto slot = std::move(slot_)) slot->cancel();
}

Timer Interp::make_timer(std::chrono::milliseconds ms, std::function<void()> fn, bool idle) {
  check_thread();
  auto slot = std::make_shared<detail::TimerSlot>();
  slot->interp = ref();
  slot->fn = std::move(fn);
  slot->idle = idle;
  slot->holder = new detail::TimerSlot::Holder(slot);
  if (idle) {
    Tcl_DoWhenIdle(&detail::TimerSlot::fire, slot->holder);
  } else {
    // Clamps to Tcl's int delay. For example, -5 ms becomes 0, and anything above INT32_MAX
    // becomes INT32_MAX.
    int delay = ms.count() < 0 ? 0 : ms.count() > INT32_MAX ? INT32_MAX : static_cast<int>(ms.count());
    slot->token = Tcl_CreateTimerHandler(delay, &detail::TimerSlot::fire, slot->holder);
  }
  Timer timer;
  timer.slot_ = std::move(slot);
  return timer;
}

// ---------------------------------------------------------------------------------------------
// The interpreter

Interp::Interp() : self_(std::make_shared<Interp*>(this)), owner_(std::this_thread::get_id()) {
  ensure_tcl();
  interp_ = Tcl_CreateInterp();
  try {
    if (Tcl_Init(interp_) != TCL_OK) throw take_error();
    // Tk parses argv when it starts: give it nothing to parse.
    setvar("argv", list());
    setvar("argc", 0);
    setvar("argv0", "quarvel");
    setvar("tcl_interactive", 0);
    if (Tk_Init(interp_) != TCL_OK) throw take_error();
    // Creates the ::quarvel namespace that every name from unique_name lives in.
    call("namespace", "eval", "::quarvel", "");
    // Tcl passes the message and an options dictionary. When the dictionary has no -errorinfo, the
    // message stands in for it.
    bgerror_command_ = command(
        [this](const Args& a) {
          std::string message = a.size() > 0 ? a.str(0) : std::string();
          std::string info = message;
          if (a.size() > 1) {
            Tcl_Obj* value = nullptr;
            Obj key("-errorinfo");
            if (Tcl_DictObjGet(nullptr, a[1].get(), key.get(), &value) == TCL_OK && value)
              info = Obj::ref(value).str();
          }
          background_error(TclError(message, info));
        },
        "bgerror");
    call("interp", "bgerror", "", bgerror_command_);
  } catch (...) {
    bgerror_command_ = Command();
    Tcl_DeleteInterp(interp_);
    *self_ = nullptr;
    throw;
  }
  // Registered as current only once startup has fully succeeded.
  previous_current_ = current_interp;
  current_interp = this;
}

// The bgerror command is removed before the interpreter is deleted, because Command::remove needs
// a living interpreter. An error from destroying "." is discarded.
Interp::~Interp() {
  if (current_interp == this) current_interp = previous_current_;
  bgerror_command_ = Command();
  if (Tk_MainWindow(interp_)) {
    Obj destroy[] = {"destroy", "."};
    if (Tcl_EvalObjv(interp_, 2, reinterpret_cast<Tcl_Obj* const*>(destroy), TCL_EVAL_GLOBAL) != TCL_OK)
      Tcl_ResetResult(interp_);
  }
  Tcl_DeleteInterp(interp_);
  *self_ = nullptr;
}

Interp& Interp::current() {
  if (!current_interp) throw std::logic_error("no Tcl interpreter on this thread");
  return *current_interp;
}

Interp* Interp::current_or_null() noexcept { return current_interp; }

void Interp::check_thread() const {
  if (std::this_thread::get_id() != owner_)
    throw std::logic_error("the Tcl interpreter was used from a thread other than its own");
}

// The options dictionary is held by a reference only while it is read. When it has no -errorinfo,
// the message stands in for it. The result is reset, so the next command starts clean.
TclError Interp::take_error() {
  std::string message = Tcl_GetStringResult(interp_);
  Tcl_Obj* options = Tcl_GetReturnOptions(interp_, TCL_ERROR);
  Tcl_IncrRefCount(options);
  Obj key("-errorinfo");
  Tcl_Obj* info = nullptr;
  std::string errorinfo = message;
  if (Tcl_DictObjGet(nullptr, options, key.get(), &info) == TCL_OK && info)
    errorinfo = Tcl_GetString(info);
  Tcl_DecrRefCount(options);
  Tcl_ResetResult(interp_);
  return TclError(message, errorinfo);
}

// Only TCL_ERROR throws, so codes such as break or return count as success. The result is
// referenced before the reset, so the reset cannot free it. Commands run at global level.
Obj Interp::evalv(std::span<const Obj> words) {
  check_thread();
  if (words.empty()) throw std::invalid_argument("a Tcl command needs at least one word");
  static_assert(sizeof(Obj) == sizeof(Tcl_Obj*), "Obj must be a bare Tcl_Obj pointer");
  for (const Obj& w : words)
    if (w.is_null()) throw std::invalid_argument("null word in Tcl command " + words[0].str());
  ++commands_issued_;
  // Obj is exactly one Tcl_Obj pointer, so the span is already an objv array.
  int code = Tcl_EvalObjv(interp_, static_cast<int>(words.size()),
                          reinterpret_cast<Tcl_Obj* const*>(words.data()), TCL_EVAL_GLOBAL);
  if (code == TCL_ERROR) throw take_error();
  Obj result = Obj::ref(Tcl_GetObjResult(interp_));
  Tcl_ResetResult(interp_);
  return result;
}

Obj Interp::eval_trusted(std::string_view script) {
  check_thread();
  ++commands_issued_;
  Obj code_obj(script);
  if (Tcl_EvalObjEx(interp_, code_obj.get(), TCL_EVAL_GLOBAL) == TCL_ERROR) throw take_error();
  Obj result = Obj::ref(Tcl_GetObjResult(interp_));
  Tcl_ResetResult(interp_);
  return result;
}

// Without TCL_LEAVE_ERR_MSG, an unset variable leaves the interpreter result untouched and gives
// nullopt.
std::optional<Obj> Interp::getvar_if(std::string_view name) const {
  check_thread();
  Obj n(name);
  Tcl_Obj* value = Tcl_ObjGetVar2(interp_, n.get(), nullptr, TCL_GLOBAL_ONLY);
  if (!value) return std::nullopt;
  return Obj::ref(value);
}

Obj Interp::getvar(std::string_view name) const {
  check_thread();
  Obj n(name);
  Tcl_Obj* value = Tcl_ObjGetVar2(interp_, n.get(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!value) throw const_cast<Interp*>(this)->take_error();
  return Obj::ref(value);
}

void Interp::setvar(std::string_view name, const Obj& value) {
  check_thread();
  Obj n(name);
  // A null Obj is stored as the empty string.
  Obj v = value.is_null() ? Obj("") : value;
  if (!Tcl_ObjSetVar2(interp_, n.get(), nullptr, v.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
    throw take_error();
}

void Interp::update() { call("update"); }
void Interp::update_idletasks() { call("update", "idletasks"); }
void Interp::mainloop() {
  check_thread();
  Tk_MainLoop();
}

// The counter is per interpreter and shared with every other next_serial user, so names never
// repeat within one interpreter.
std::string Interp::unique_name(std::string_view prefix) {
  return "::quarvel::" + std::string(prefix) + std::to_string(next_serial());
}

// A set hook answers instead of Tcl, and no command is issued. The icons array is indexed in
// BoxIcon's declaration order.
std::string Interp::message_box(const BoxRequest& request) {
  if (box_hook_) return box_hook_(request);
  static constexpr const char* icons[] = {"error", "info", "warning", "question"};
  std::vector<Obj> words{"tk_messageBox",
                         "-icon", icons[static_cast<int>(request.icon)],
                         "-title", request.title,
                         "-message", request.message,
                         "-type", request.type};
  if (!request.parent.empty()) {
    words.emplace_back("-parent");
    words.emplace_back(request.parent);
  }
  // Tk wraps the text three inches wide and cuts a longer word (a file name) in the middle:
  // the box widens for its longest word, up to the screen's width less a margin.
  const std::string msgFont = "TkCaptionFont";
  long longest = 0;
  std::size_t at = 0;
  while (at < request.message.size()) {
    const auto end = request.message.find_first_of(" \t\n", at);
    const auto word = request.message.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Only words over 20 characters are measured in the caption font. Runs of separators give
    // empty words, which are skipped.
    if (word.size() > 20) longest = std::max<long>(longest, call("font", "measure", msgFont, word).as_int());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const long screen = call("winfo", "screenwidth", ".").as_int();
  // For example, a 600-pixel word with 3i = 288 pixels on a 1920-pixel screen gives min(600, 1770)
  // = 600.
  const long wrap = std::min(std::max(longest, call("winfo", "pixels", ".", "3i").as_int()), screen - 150);
  call("option", "add", "*Dialog.msg.wrapLength", wrap, "interactive");
  // The wrap length is put back to 3i on both success and failure, so later boxes are not widened.
  try {
    const std::string answer = evalv(words).str();
    call("option", "add", "*Dialog.msg.wrapLength", "3i", "interactive");
    return answer;
  } catch (...) {
    call("option", "add", "*Dialog.msg.wrapLength", "3i", "interactive");
    throw;
  }
}

// If the box itself fails, the error is written to standard error. Nothing escapes.
void Interp::show_user_error(const UserError& error) noexcept {
  try {
    message_box({.icon = BoxIcon::error, .title = error.title(), .message = error.text(), .type = "ok", .parent = ""});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s (%s)\n", error.title().c_str(), error.text().c_str(), e.what());
  } catch (...) {
  }
}

void Interp::set_background_error_handler(std::function<void(const TclError&)> handler) {
  bg_handler_ = std::move(handler);
}

// An exception from the handler is swallowed, and the error is then printed as if no handler were
// set.
void Interp::background_error(const TclError& error) noexcept {
  try {
    if (bg_handler_) {
      bg_handler_(error);
      return;
    }
  } catch (...) {
  }
  const std::string& text = error.errorinfo().empty() ? std::string(error.what()) : error.errorinfo();
  std::fprintf(stderr, "background error: %s\n", text.c_str());
}

// UserError is caught before TclError and std::exception. Every other exception becomes a TclError
// with empty errorinfo for the background handler.
void Interp::guarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (const UserError& e) {
    show_user_error(e);
  } catch (const TclError& e) {
    background_error(e);
  } catch (const std::exception& e) {
    background_error(TclError(e.what(), ""));
  } catch (...) {
    background_error(TclError("unknown C++ exception", ""));
  }
}

}  // namespace quarvel::tk
