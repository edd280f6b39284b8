/*
 * Implements window handles and owning widgets on top of Tk. Callbacks registered on a window are
 * kept in a per-interpreter map, held as Tcl associated data and keyed by window path. The first
 * registration for a path installs a structure handler, and on DestroyNotify that handler removes
 * the path's entry and so deletes its Tcl commands. A Widget picks its path from the "name" option
 * or a generated child path, merges its defaults with the caller's options and runs the class
 * command. Its destructor destroys the Tk window if it still exists.
 */
#include "tk/Window.hpp"

#include <tcl.h>
#include <tk.h>
#include <X11/X.h>

#include <memory>
#include <unordered_map>

namespace quarvel::tk {

namespace {

// Commands that live as long as one Tk window.
struct WindowCommands {
  // The interpreter and path are kept so the destroy handler can find this entry in the map again.
  Tcl_Interp* interp = nullptr;
  std::string path;
  std::vector<Command> commands;
};

using WindowCommandMap = std::unordered_map<std::string, std::unique_ptr<WindowCommands>>;
constexpr const char* kAssocKey = "quarvel::window-commands";

// Tcl calls this when the interpreter is deleted, which frees the map and every entry still in it.
void free_map(ClientData data, Tcl_Interp*) { delete static_cast<WindowCommandMap*>(data); }

// The map is created lazily on first use and registered with free_map so that it dies with the
// interpreter.
WindowCommandMap& command_map(Tcl_Interp* interp) {
  auto* map = static_cast<WindowCommandMap*>(Tcl_GetAssocData(interp, kAssocKey, nullptr));
  if (!map) {
    map = new WindowCommandMap;
    Tcl_SetAssocData(interp, kAssocKey, &free_map, map);
  }
  return *map;
}

void on_structure(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  auto* entry = static_cast<WindowCommands*>(data);
  auto& map = command_map(entry->interp);
  auto it = map.find(entry->path);
  // Only the entry this handler was installed with is removed; any other entry found under the
  // same path is left alone.
  if (it == map.end() || it->second.get() != entry) return;
  // The entry is moved out before erasing, so it stays alive while its commands are cleared after
  // the map no longer refers to it.
  std::unique_ptr<WindowCommands> owned = std::move(it->second);
  map.erase(it);
  owned->commands.clear();  // deletes the Tcl commands
}

std::string_view last_component(std::string_view command) {
  // "::blt::graph" gives "graph", and a name with no ':' or '.' is returned whole.
  auto pos = command.find_last_of(":.");
  return pos == std::string_view::npos ? command : command.substr(pos + 1);
}

// Accepts only a single letter or '#' after the percent, such as "%x", "%W" or "%#"; "%%" or "%xy"
// throws, so only real Tk substitutions ever reach a script.
void check_fields(std::initializer_list<std::string_view> fields) {
  for (std::string_view f : fields) {
    bool ok = f.size() == 2 && f[0] == '%' &&
              ((f[1] >= 'a' && f[1] <= 'z') || (f[1] >= 'A' && f[1] <= 'Z') || f[1] == '#');
    if (!ok) throw std::invalid_argument("not a Tk %-field: " + std::string(f));
  }
}

}  // namespace

// The hint is filtered to letters, digits and '_', and the interpreter's serial makes the name
// unique. For example, parent ".top", hint "Tabset" and serial 7 give ".top.wTabset7"; under the
// root "." the base is empty, so the path starts ".w" or a lower-case hint.
std::string Window::child_path(std::string_view hint) const {
  std::string h;
  for (char c : hint)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') h += c;
  // Tk refuses window names that start with an upper-case letter.
  if (h.empty() || !(h[0] >= 'a' && h[0] <= 'z')) h = "w" + h;
  std::string base = path_ == "." ? "" : path_;
  return base + "." + h + std::to_string(interp().next_serial());
}

void Window::configure(const Options& options) const { call("configure", options); }

Obj Window::cget(std::string_view option) const { return call("cget", option_word(option)); }

void Window::grid(const Options& options) const { interp().call("grid", path_, options); }

void Window::pack(const Options& options) const { interp().call("pack", path_, options); }

void Window::forget() const {
  // The manager is empty for an unmanaged window, and then nothing is called.
  std::string manager = winfo("manager").str();
  if (manager == "grid" || manager == "pack" || manager == "place")
    interp().call(manager, "forget", path_);
}

bool Window::exists() const {
  Interp* in = interp_.get();
  // When the interpreter is gone, this reports false without calling into Tcl.
  return in && in->call("winfo", "exists", path_).as_bool();
}

void Window::destroy() const {
  if (interp_) interp().call("destroy", path_);
}

Obj Window::winfo(std::string_view what) const { return interp().call("winfo", what, path_); }

std::string Window::register_callback(Callback fn, std::string_view hint) const {
  Interp& in = interp();
  Tk_Window tkwin = Tk_NameToWindow(in.raw(), path_.c_str(), Tk_MainWindow(in.raw()));
  // A failed lookup leaves an error message in the interpreter result, which is cleared before
  // throwing.
  if (!tkwin) {
    Tcl_ResetResult(in.raw());
    throw TclError("bad window path name \"" + path_ + "\"", "");
  }
  auto& map = command_map(in.raw());
  // operator[] creates an empty slot for a new path, and it is filled just below.
  auto& entry = map[path_];
  if (!entry) {
    entry = std::make_unique<WindowCommands>();
    entry->interp = in.raw();
    entry->path = path_;
    // Each entry gets one handler; later callbacks for the same path reuse it.
    Tk_CreateEventHandler(tkwin, StructureNotifyMask, &on_structure, entry.get());
  }
  entry->commands.push_back(in.make_command(std::move(fn), hint));
  return entry->commands.back().name();
}

std::string Window::binding_script(std::string_view command,
                                   std::initializer_list<std::string_view> fields) {
  check_fields(fields);
  std::vector<Obj> words{Obj(command)};
  for (std::string_view f : fields) words.emplace_back(f);
  // List quoting keeps a command name with special characters as one word, while bare fields like
  // %x stay unquoted for Tk to substitute.
  return Obj::list_of(words).str();
}

void Window::bind_to(std::string_view tag, std::string_view sequence, Callback fn,
                     std::initializer_list<std::string_view> fields, bool add) const {
  check_fields(fields);
  std::string script = binding_script(register_callback(std::move(fn), "bind"), fields);
  // A leading '+' makes Tk append this script to the existing binding instead of replacing it.
  if (add) script = "+" + script;
  interp().call("bind", tag, sequence, script);
}

// An empty script removes this path's binding only; registered commands live on until the window
// is destroyed.
void Window::unbind(std::string_view sequence) const { interp().call("bind", path_, sequence, ""); }

std::string Widget::make_path(const Window& master, std::string_view class_command,
                              const Options& options) {
  // A non-null "name" option, in either spelling, is used verbatim as the last path component,
  // with no filtering and no serial.
  for (const Option& o : options)
    if ((o.name == "name" || o.name == "-name") && !o.value.is_null())
      return (master.path() == "." ? "" : master.path()) + "." + o.value.str();
  return master.child_path(last_component(class_command));
}

Widget::Widget(const Window& master, std::string_view class_command, const Options& options,
               const Options& defaults)
    : Window(master.interp(), make_path(master, class_command, options)) {
  Options merged;
  for (Option& o : merge(defaults, options))
    if (o.name != "name" && o.name != "-name") merged.push_back(std::move(o));
  interp().call(class_command, path(), merged);
}

Widget::~Widget() {
  // A destructor must not throw, and exists() or destroy() can throw once the interpreter is
  // unusable, so any failure is swallowed.
  try {
    if (exists()) destroy();
  } catch (...) {
  }
}

namespace {
std::string show_box(const Window& parent, BoxIcon icon, std::string_view title,
                     std::string_view message, std::string_view type) {
  return parent.interp().message_box({.icon = icon,
                                      .title = std::string(title),
                                      .message = std::string(message),
                                      .type = std::string(type),
                                      .parent = parent.path()});
}
}  // namespace

void error_box(const Window& parent, std::string_view title, std::string_view message) {
  show_box(parent, BoxIcon::error, title, message, "ok");
}

void info_box(const Window& parent, std::string_view title, std::string_view message) {
  show_box(parent, BoxIcon::info, title, message, "ok");
}

std::string ask_box(const Window& parent, std::string_view title, std::string_view message,
                    std::string_view type) {
  return show_box(parent, BoxIcon::question, title, message, type);
}

}  // namespace quarvel::tk
