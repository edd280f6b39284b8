/*
 * Shows hover help for other windows. A borderless, withdrawn toplevel holds one label, which
 * appears near a widget, or near a tagged canvas or tabset item, after a delay; a status command
 * can receive the status text as well. The balloon's own settings are taken out of the option list
 * before the toplevel is created and live only in settings_. The constructor registers four Tcl
 * commands on this window, and bind and tagbind record the help in registry_ and bind four event
 * sequences to scripts that call those commands. An event handler, shared or owned, switches the
 * state between "balloon" and "none".
 */
#include "widgets/BalloonWidget.hpp"

#include <stdexcept>

namespace quarvel {
namespace {

// A binding script is %-substituted by Tk: keep our words literal.
std::string percentSafe(std::string_view s) {
    // Doubles each percent, so "50%" becomes "50%%", which Tk turns back into one '%' when the
    // binding fires.
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The order matches the command array in install: enter, motion, leave, press.
const char* const sequences[] = {"<Enter>", "<Motion>", "<Leave>", "<ButtonPress>"};

// These options are handled in C++ and never passed to Tk; cget and the configure listing report
// them from settings_.
constexpr std::string_view settingNames[] = {
    "initwait",      "state",           "relmouse",         "statuscommand",
    "xoffset",       "yoffset",         "label_justify",    "label_background",
    "hull_borderwidth", "hull_background", "hull_highlightthickness", "hull_highlightbackground"};

std::string_view bareName(std::string_view name) {
    return name.starts_with("-") ? name.substr(1) : name;
}

bool isSetting(std::string_view name) {
    for (auto s : settingNames)
        if (bareName(name) == s) return true;
    return false;
}

// Runs in the base initialiser, before settings_ can be filled; the values themselves are read
// later by takeSettings in the constructor body.
tk::Options withoutSettings(const tk::Options& options) {
    tk::Options rest;
    for (const tk::Option& o : options)
        if (!isSetting(o.name)) rest.push_back(o);
    return rest;
}

bool oneOf(std::string_view v, std::initializer_list<std::string_view> allowed) {
    for (auto a : allowed)
        if (v == a) return true;
    return false;
}

}  // namespace

// eh_ points at the caller's handler, or at the one owned in own_eh_ when none is given.
BalloonWidget::BalloonWidget(const tk::Window& master, EventHandler* eh,
                             const tk::Options& options)
    : tk::Toplevel(master, withoutSettings(options), {{"borderwidth", 0}}),
      own_eh_(eh ? nullptr : std::make_unique<EventHandler>()),
      eh_(eh ? eh : own_eh_.get()),
      label_(interp(), path() + ".label") {
    // The returned non-setting options are not needed here, because they already went to the
    // Toplevel.
    takeSettings(options);
    // Drops window manager decoration, and the window stays hidden until showballoon places it.
    interp().call("wm", "overrideredirect", *this, 1);
    interp().call("wm", "withdraw", *this);
    // label_ is only a handle, so the Tk label is created here by a direct class command, with the
    // justify setting taken from the options.
    interp().call("label", label_, "-background", "lightyellow", "-foreground", "black",
                  "-relief", "raised", "-justify", settings_.label_justify);
    label_.pack({});

    enter_cmd_ = register_callback(
        tk::make_callback([this](const tk::Args& a) {
            // A second argument is present only in tag bindings, so its absence selects the plain
            // widget entry.
            enter(a.str(0), a.size() > 1 ? std::optional(a.str(1)) : std::nullopt);
        }),
        "enter");
    motion_cmd_ = register_callback(
        tk::make_callback([this](const tk::Args& a) {
            // Motion only refreshes the status text and leaves the balloon timer alone.
            auto it = registry_.find({a.str(0), a.size() > 1 ? std::optional(a.str(1)) : std::nullopt});
            if (it != registry_.end()) showstatus(it->second.status);
        }),
        "motion");
    leave_cmd_ = register_callback(tk::make_callback([this] { leave(); }), "leave");
    press_cmd_ = register_callback(tk::make_callback([this] { buttonpress(); }), "press");

    // The name and this pointer identify the callback, so the destructor's unregister calls can
    // match it.
    eh_->register_("BalloonWidgetOnEvent",
                   Callback::onFire("balloonon", this, [this] { settings_.state = "balloon"; }));
    eh_->register_("BalloonWidgetOffEvent",
                   Callback::onFire("balloonoff", this, [this] { settings_.state = "none"; }));
}

BalloonWidget::~BalloonWidget() {
    // Unregistering first keeps the handler from firing into a dead object.
    eh_->unregister("BalloonWidgetOnEvent", Callback("balloonon", this));
    eh_->unregister("BalloonWidgetOffEvent", Callback("balloonoff", this));
    try {
        destroy();
    } catch (...) {
        // The interpreter may already be gone; nothing is left to undo then.
    }
}

void BalloonWidget::destroy() {
    timer_.cancel();
    // Our bindings call commands of this window: take them away from widgets that stay.
    auto keys = registry_;
    for (const auto& [key, help] : keys) {
        tk::Window w(interp(), key.first);
        // Only windows that still exist are touched; a destroyed window took its bindings with it.
        if (w.exists()) remove(w, key.second);
    }
    registry_.clear();
    if (exists()) tk::Toplevel::destroy();
}

// Stores each setting, and numeric ones throw TclError when the value is not an integer. "state"
// and "relmouse" must be one of their listed words, or std::invalid_argument is thrown. Every
// other option is returned in order.
tk::Options BalloonWidget::takeSettings(const tk::Options& options) {
    tk::Options rest;
    for (const tk::Option& o : options) {
        std::string_view name = bareName(o.name);
        auto text = [&] { return o.value.str(); };
        auto number = [&] { return static_cast<int>(o.value.as_int()); };
        if (name == "initwait") settings_.initwait = number();
        else if (name == "state") {
            if (!oneOf(text(), {"both", "balloon", "status", "none"}))
                throw std::invalid_argument("BalloonWidget: bad state \"" + text() + "\"");
            settings_.state = text();
        } else if (name == "relmouse") {
            if (!oneOf(text(), {"both", "x", "y", "none"}))
                throw std::invalid_argument("BalloonWidget: bad relmouse \"" + text() + "\"");
            settings_.relmouse = text();
        } else if (name == "statuscommand") settings_.statuscommand = text();
        else if (name == "xoffset") settings_.xoffset = number();
        else if (name == "yoffset") settings_.yoffset = number();
        else if (name == "label_justify") settings_.label_justify = text();
        else if (name == "label_background") settings_.label_background = text();
        else if (name == "hull_borderwidth") settings_.hull_borderwidth = number();
        else if (name == "hull_background") settings_.hull_background = number();
        else if (name == "hull_highlightthickness") settings_.hull_highlightthickness = number();
        else if (name == "hull_highlightbackground") settings_.hull_highlightbackground = text();
        else rest.push_back(o);
    }
    return rest;
}

void BalloonWidget::configure(const tk::Options& options) {
    tk::Options rest = takeSettings(options);
    // Justify is always reapplied, whether or not it changed.
    label_.configure({{"justify", settings_.label_justify}});
    // Tk's configure is called only when real Tk options remain.
    if (!rest.empty()) tk::Toplevel::configure(rest);
}

std::string BalloonWidget::cget(std::string_view option) const {
    std::string_view name = bareName(option);
    const Settings& s = settings_;
    if (name == "initwait") return std::to_string(s.initwait);
    if (name == "state") return s.state;
    if (name == "relmouse") return s.relmouse;
    if (name == "statuscommand") return s.statuscommand;
    if (name == "xoffset") return std::to_string(s.xoffset);
    if (name == "yoffset") return std::to_string(s.yoffset);
    if (name == "label_justify") return s.label_justify;
    if (name == "label_background") return s.label_background;
    if (name == "hull_borderwidth") return std::to_string(s.hull_borderwidth);
    if (name == "hull_background") return std::to_string(s.hull_background);
    if (name == "hull_highlightthickness") return std::to_string(s.hull_highlightthickness);
    if (name == "hull_highlightbackground") return s.hull_highlightbackground;
    // Any name that is not a balloon setting is answered by Tk.
    return tk::Toplevel::cget(option).str();
}

tk::Obj BalloonWidget::configure() const {
    std::vector<tk::Obj> entries = call("configure").as_list();
    for (std::string_view name : settingNames) {
        // Adds Tk-style five-word entries. For xoffset the entry is -xoffset, xoffset, xoffset, an
        // empty default and the current value.
        entries.push_back(tk::list(tk::option_word(name), name, name, "", cget(name)));
    }
    return tk::Obj::list_of(entries);
}

void BalloonWidget::bind(const tk::Window& widget, std::optional<std::string> balloonHelp,
                         std::optional<std::string> statusHelp) {
    // Any earlier help for the widget is removed first, so passing neither text just unbinds it.
    remove(widget, std::nullopt);
    if (!balloonHelp && !statusHelp) return;
    // With no status text given, the status line shows the balloon text.
    if (!statusHelp) statusHelp = balloonHelp;
    install(widget, std::nullopt, {std::move(balloonHelp), std::move(statusHelp)});
}

void BalloonWidget::unbind(const tk::Window& widget) { remove(widget, std::nullopt); }

void BalloonWidget::tagbind(const tk::Window& widget, const std::string& tag,
                            std::optional<std::string> balloonHelp,
                            std::optional<std::string> statusHelp) {
    remove(widget, tag);
    if (!balloonHelp && !statusHelp) return;
    if (!statusHelp) statusHelp = balloonHelp;
    install(widget, tag, {std::move(balloonHelp), std::move(statusHelp)});
}

void BalloonWidget::tagunbind(const tk::Window& widget, const std::string& tag) {
    remove(widget, tag);
}

void BalloonWidget::install(const tk::Window& widget, const std::optional<std::string>& tag,
                            Help help) {
    // The key is path plus tag, so a widget's own help and each tag's help are kept apart.
    registry_[{widget.path(), tag}] = std::move(help);
    const std::string* cmds[] = {&enter_cmd_, &motion_cmd_, &leave_cmd_, &press_cmd_};
    for (int i = 0; i < 4; ++i) {
        std::vector<tk::Obj> words{*cmds[i], widget.path()};
        if (tag) words.emplace_back(*tag);
        // For example, the enter command with ".f.c" and tag "item1" gives "ENTER .f.c item1",
        // with any percent signs doubled.
        std::string script = percentSafe(tk::Obj::list_of(words).str());
        // A tag is bound through the widget's own bind subcommand, such as a canvas item binding;
        // a plain widget uses Tk's global bind.
        if (tag)
            widget.call("bind", *tag, sequences[i], script);
        else
            interp().call("bind", widget, sequences[i], script);
    }
}

void BalloonWidget::remove(const tk::Window& widget, const std::optional<std::string>& tag) {
    auto it = registry_.find({widget.path(), tag});
    // Only bindings recorded in registry_ are cleared, so unrelated bindings on unregistered
    // widgets are never reset.
    if (it == registry_.end()) return;
    registry_.erase(it);
    for (const char* seq : sequences) {
        if (tag)
            widget.call("bind", *tag, seq, "");
        else
            interp().call("bind", widget, seq, "");
    }
}

// The status command is a command prefix; the text is added as one more word, and none (clearing
// the status) adds no word. A command that no longer exists is not callable and is skipped.
void BalloonWidget::showstatus(const std::optional<std::string>& statusHelp) {
    if (settings_.state != "status" && settings_.state != "both") return;
    if (settings_.statuscommand.empty()) return;
    // The setting is parsed as a list to get a command prefix. For example, "setStatus main" gives
    // the words setStatus and main, and the help text becomes a third word.
    std::vector<tk::Obj> words = tk::Obj(settings_.statuscommand).as_list();
    // namespace which returns an empty string for a missing command.
    if (words.empty() || interp().call("namespace", "which", "-command", words.front()).str().empty()) return;
    if (statusHelp) words.emplace_back(*statusHelp);
    interp().evalv(words);
}

void BalloonWidget::enter(const std::string& widget, const std::optional<std::string>& tag) {
    auto it = registry_.find({widget, tag});
    if (it == registry_.end()) return;
    const Help& help = it->second;
    // The timer starts only when there is balloon text and the state allows balloons, while
    // showstatus does its own state check.
    if (help.balloon && (settings_.state == "balloon" || settings_.state == "both")) {
        timer_.cancel();
        // Cancelling before reassigning leaves at most one pending show.
        timer_ = interp().after(std::chrono::milliseconds(settings_.initwait),
                                [this, widget, tag] { showballoon(widget, tag); });
    }
    showstatus(help.status);
}

void BalloonWidget::leave() {
    timer_.cancel();
    withdraw();
    clearstatus();
}

void BalloonWidget::buttonpress() {
    // A press hides the balloon but keeps the status text.
    timer_.cancel();
    withdraw();
}

void BalloonWidget::withdraw() {
    if (exists()) interp().call("wm", "withdraw", *this);
}

void BalloonWidget::showballoon(const std::string& widgetPath,
                                const std::optional<std::string>& tag) {
    auto it = registry_.find({widgetPath, tag});
    tk::Window w(interp(), widgetPath);
    // The entry may have been unbound, or the widget destroyed, while the timer was waiting.
    if (it == registry_.end() || !it->second.balloon || !w.exists()) return;

    label_.configure({{"text", *it->second.balloon}});
    const int screenW = static_cast<int>(w.winfo("screenwidth").as_int());
    const int screenH = static_cast<int>(w.winfo("screenheight").as_int());
    // Placing the toplevel just past the screen's right edge lets the label's requested size
    // settle during update_idletasks without showing it in the wrong spot.
    interp().call("wm", "geometry", *this, "+" + std::to_string(screenW + 1) + "+0");
    interp().update_idletasks();
    const int labelW = static_cast<int>(label_.winfo("reqwidth").as_int());
    const int labelH = static_cast<int>(label_.winfo("reqheight").as_int());

    double left = 0, top = 0, bottom = 0;
    if (!tag) {
        // For a plain widget the balloon's anchor is its bottom edge at x 0.
        bottom = w.winfo("height").as_double();
    } else {
        std::string cls = w.winfo("class").str();
        if (cls == "Canvas") {
            auto box = w.call("bbox", "current").as_list();
            if (box.size() != 4) return;  // the item has gone
            // canvasx 0 is the canvas coordinate of the window's left edge, so subtracting it
            // turns item coordinates into window coordinates. For example, scrolled by 100, an
            // item at 150 sits at 50.
            double dx = w.call("canvasx", 0).as_double(), dy = w.call("canvasy", 0).as_double();
            left = box[0].as_double() - dx;
            top = box[1].as_double() - dy;
            bottom = box[3].as_double() - dy;
        } else if (cls == "Tabset") {
            // The tab under the pointer; its label's box stands for the item's box.
            auto px = w.winfo("pointerx").as_int() - w.winfo("rootx").as_int();
            auto py = w.winfo("pointery").as_int() - w.winfo("rooty").as_int();
            std::string tab = w.call("nearest", px, py).str();
            if (tab.empty()) return;
            auto box = w.call("coords", "text", w.call("index", "-name", tab)).as_list();
            if (box.size() != 4) return;
            left = box[0].as_double();
            top = box[1].as_double();
            bottom = box[3].as_double() - labelH;
        } else {
            auto box = w.call("bbox", "current").as_list();
            if (box.size() != 4) return;
            left = box[0].as_double();
            top = box[1].as_double();
            bottom = top + box[3].as_double();
        }
    }

    const auto& rel = settings_.relmouse;
    const bool followX = rel == "both" || rel == "x", followY = rel == "both" || rel == "y";
    const int pointerX = static_cast<int>(w.winfo("pointerx").as_int());
    const int pointerY = static_cast<int>(w.winfo("pointery").as_int());
    const int rootX = static_cast<int>(w.winfo("rootx").as_int());
    const int rootY = static_cast<int>(w.winfo("rooty").as_int());

    // Tk gives -1 for the pointer when it is on another screen, and then the item's left edge is
    // used instead.
    int x = (followX && pointerX >= 0) ? pointerX : static_cast<int>(left) + rootX;
    x += settings_.xoffset;
    int y = (followY && pointerY >= 0) ? pointerY : static_cast<int>(bottom) + rootY;
    y += settings_.yoffset;
    // Keeps the balloon on screen at the right. For example, a screen width of 1920, label width
    // 200 and x 1800 give x 1720.
    if (x + labelW > screenW) x = screenW - labelW;
    // With no room below, the balloon flips above the anchor's top. For example, with screen
    // height 1080 and label height 30, an anchor top of 1000 gives y = 970 minus yoffset.
    if (y + labelH > screenH) {
        int above = (followY && pointerY >= 0) ? pointerY : static_cast<int>(top) + rootY;
        y = above - labelH - settings_.yoffset;
    }
    interp().call("wm", "geometry", *this, "+" + std::to_string(x) + "+" + std::to_string(y));
    // Deiconify maps the withdrawn window, and raise puts it above the widget it describes.
    interp().call("wm", "deiconify", *this);
    interp().call("raise", *this);
}

}  // namespace quarvel
