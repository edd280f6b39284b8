/*
 * Implements a modal dialog base and a numeric entry that validates itself. MyDialog registers
 * each live instance in a map keyed by interpreter and window path, and builds its body and button
 * box once. do_modal then waits for the window to be mapped, takes the input grab, and waits until
 * the window is destroyed. ok runs the added validators, validate and apply before closing; cancel
 * closes with result 0. NumEntry keeps a number and a text variable formatted through
 * formatNumber, checks the typed text on focus-out and Return, and registers that check with its
 * dialog so OK also rejects bad input.
 */
#include "widgets/dialogbox.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>

#include "tk/Interp.hpp"

namespace quarvel {
namespace {

// Holds the live dialogs keyed by interpreter and window path. The constructor fills it, the
// destructor empties it, and forWindow reads it so an entry can find the dialog that holds it.
std::map<std::pair<const void*, std::string>, MyDialog*>& dialogs() {
    static std::map<std::pair<const void*, std::string>, MyDialog*> map;
    return map;
}

const char* sideWord(Side s) {
    switch (s) {
        case Side::top: return "top";
        case Side::bottom: return "bottom";
        case Side::left: return "left";
        case Side::right: return "right";
        case Side::center: break;
    }
    // Side::center has no pack side and falls back to top.
    return "top";
}

// A binding script that stops the event going further when the command answers "break".
std::string breakingScript(const std::string& command) {
    // The command's result decides the outcome: "break" ends the binding chain, and any other
    // result lets the event continue.
    return "if {[" + command + "] eq {break}} break";
}

struct ParsedFormat {
    std::string prefix, spec, suffix;  // spec: "%" flags width precision, without conversion
    char conversion = 0;
};

// Splits the format around its single conversion. For example, "Rate %5.1f%%" gives prefix "Rate
// ", spec "%5.1", conversion 'f' and suffix "%%". A second conversion, an unsupported letter or no
// conversion at all throws std::invalid_argument.
ParsedFormat parseFormat(const std::string& format) {
    ParsedFormat f;
    std::size_t i = 0;
    auto fail = [&] { throw std::invalid_argument("bad number format \"" + format + "\""); };
    while (i < format.size()) {
        if (format[i] == '%') {
            // A "%%" stays escaped here; formatNumber later turns it into one percent sign.
            if (i + 1 < format.size() && format[i + 1] == '%') {
                (f.conversion ? f.suffix : f.prefix) += "%%";
                i += 2;
                continue;
            }
            if (f.conversion) fail();
            std::size_t j = i + 1;
            while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
            if (j < format.size() && format[j] == '.') {
                ++j;
                while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
            }
            if (j >= format.size() || std::string_view("difeEgG").find(format[j]) == std::string_view::npos)
                fail();
            // The spec, counted from its percent sign, may hold at most 12 characters.
            if (j - i > 12) fail();  // keeps widths and precisions sane
            f.spec = format.substr(i, j - i);
            f.conversion = format[j];
            i = j + 1;
            continue;
        }
        (f.conversion ? f.suffix : f.prefix) += format[i++];
    }
    if (!f.conversion) fail();
    return f;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

// The text as a finite real or as an integer; none when it is not one.
std::optional<double> parseNumber(std::string_view text, bool isDouble) {
    std::string_view t = trimmed(text);
    // from_chars accepts no leading plus, so one is stripped; a second one, as in "++5", is
    // refused.
    if (t.starts_with("+")) t.remove_prefix(1);
    if (t.empty() || t.starts_with("+")) return std::nullopt;
    const char* end = t.data() + t.size();
    if (isDouble) {
        double v = 0;
        auto r = std::from_chars(t.data(), end, v);
        // from_chars reads "inf" and "nan", which isfinite then refuses. Any trailing character
        // also fails the check.
        if (r.ec != std::errc{} || r.ptr != end || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    std::int64_t v = 0;
    auto r = std::from_chars(t.data(), end, v);
    // Integers use the integer parser, so "2.5" or "1e3" is refused when isDouble is false.
    if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
    return static_cast<double>(v);
}

}  // namespace

std::string formatNumber(const std::string& format, double value) {
    ParsedFormat f = parseFormat(format);
    std::string conv = f.spec;
    char buf[512];
    if (f.conversion == 'd' || f.conversion == 'i') {
        // Integer conversions print a long long. The value is truncated toward zero, so 3.9 prints
        // 3 and -3.9 prints -3. Values that are not finite, or beyond about 9.2e18, print 0.
        conv += "lld";
        double t = std::trunc(value);
        long long n = std::isfinite(t) && std::fabs(t) < 9.2e18 ? static_cast<long long>(t) : 0;
        std::snprintf(buf, sizeof buf, conv.c_str(), n);
    } else {
        conv += f.conversion;
        std::snprintf(buf, sizeof buf, conv.c_str(), value);
    }
    // The fixed parts were checked to hold no conversion but "%%".
    std::string out;
    for (const std::string* part : {&f.prefix, &f.suffix}) {
        std::string unescaped;
        for (std::size_t i = 0; i < part->size(); ++i) {
            unescaped += (*part)[i];
            // Skipping the character after each percent sign turns "%%" into "%", so "Rate
            // %5.1f%%" with 2.5 gives "Rate   2.5%".
            if ((*part)[i] == '%') ++i;
        }
        if (part == &f.prefix) out = unescaped + buf;
        else out += unescaped;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

MyDialog::MyDialog(const tk::Window& master, Config config)
    : tk::Toplevel(master), master_(master), config_(std::move(config)) {
    // Registering here lets forWindow find this dialog from its window path for as long as it
    // lives.
    dialogs()[{interp().raw(), path()}] = this;
    interp().call("wm", "transient", *this, master_);
    // Places the dialog 10 pixels right of and below the master's top-left corner on screen.
    auto x = master_.winfo("rootx").as_int() + 10, y = master_.winfo("rooty").as_int() + 10;
    interp().call("wm", "geometry", *this, "+" + std::to_string(x) + "+" + std::to_string(y));
    if (config_.title) interp().call("wm", "title", *this, *config_.title);
}

MyDialog::~MyDialog() { dialogs().erase({interp().raw(), path()}); }

MyDialog* MyDialog::forWindow(const tk::Window& toplevel) {
    auto it = dialogs().find({toplevel.interp().raw(), toplevel.path()});
    return it == dialogs().end() ? nullptr : it->second;
}

void MyDialog::build() {
    // Runs once; later calls, including the one from do_modal, return at once.
    if (built_) return;
    built_ = true;
    init_focus = body();
    // When body() names no focus widget, the dialog itself takes the first focus.
    if (!init_focus) init_focus = tk::Window(*this);

    // The button box is a top section with no side holder, so the buttons sit directly in its
    // inner frame.
    tk::Window box = get_frame(Side::top, Side::center);
    tk::Window okButton(interp(), box.child_path("ok"));
    interp().call("button", okButton, "-width", config_.btwidth, "-text", config_.oktext,
                  "-default", "active", "-command", register_callback(tk::make_callback([this] { ok(); }), "ok"));
    okButton.grid({{"row", 0}, {"column", 0}, {"padx", config_.padx}});
    if (!config_.canceltext.empty()) {
        tk::Window cancelButton(interp(), box.child_path("cancel"));
        interp().call("button", cancelButton, "-width", config_.btwidth, "-text",
                      config_.canceltext, "-command",
                      register_callback(tk::make_callback([this] { cancel(); }), "cancel"));
        cancelButton.grid({{"row", 0}, {"column", 1}, {"padx", config_.padx}});
    }
    // Bound on the dialog, Return and Escape act like the OK and Cancel buttons.
    bind("<Return>", [this] { ok(); });
    bind("<Escape>", [this] { cancel(); });
}

tk::Window MyDialog::get_frame(Side frameside, Side bodyside, bool multicolumn) {
    tk::Window parent = *this;
    tk::Options sectionPack;
    if (multicolumn) {
        // Consecutive multicolumn sections share one row frame and pack left to right. A
        // single-column call drops that frame, so the next multicolumn call starts a new row.
        if (!rowframe_) {
            rowframe_ = tk::Window(interp(), child_path("row"));
            interp().call("frame", *rowframe_);
            rowframe_->pack({{"side", sideWord(frameside)}, {"fill", "x"}, {"expand", 1}});
        }
        parent = *rowframe_;
        sectionPack = {{"side", "left"}, {"fill", "both"}, {"expand", 1}};
    } else {
        rowframe_.reset();
        sectionPack = {{"side", sideWord(frameside)}, {"fill", "x"}, {"expand", 1}};
    }
    tk::Window section(interp(), parent.child_path("section"));
    interp().call("frame", section, "-borderwidth", config_.bd, "-relief", config_.bdrelief);
    section.pack(sectionPack);
    tk::Window holder = section;
    // For any side other than center, a holder frame packs the body toward that side of the
    // section.
    if (bodyside != Side::center) {
        holder = tk::Window(interp(), section.child_path("side"));
        interp().call("frame", holder);
        holder.pack({{"side", sideWord(bodyside)}});
    }
    tk::Window inner(interp(), holder.child_path("body"));
    interp().call("frame", inner);
    inner.grid({{"row", 0}, {"column", 0}, {"padx", config_.padx}, {"pady", config_.pady}});
    return inner;
}

void MyDialog::add_validate(std::function<bool()> func) { validate_func_.push_back(std::move(func)); }

std::optional<int> MyDialog::do_modal() {
    build();
    // Closing the window through the window manager counts as Cancel.
    interp().call("wm", "protocol", *this, "WM_DELETE_WINDOW",
                  register_callback(tk::make_callback([this] { cancel(); }), "close"));
    if (init_focus && init_focus->exists()) interp().call("focus", *init_focus);
    interp().call("wm", "resizable", *this, 0, 0);
    // Callbacks run while waiting may close the dialog already.
    wait_mapped();
    // A callback run during the wait may already have closed the dialog; its result is then
    // returned without taking the grab.
    if (!exists()) return result;
    take_grab();
    // tkwait window returns once the dialog is destroyed, which end_modal does.
    if (exists()) interp().call("tkwait", "window", *this);
    return result;
}

namespace {

// Runs the event loop for about `ms` (timers and window events go on meanwhile).
void runEventsFor(tk::Interp& in, std::chrono::milliseconds ms) {
    // vwait runs the event loop until the timer sets done; other events are handled meanwhile.
    tk::IntVar done(in, 0);
    tk::Timer t = in.after(ms, [&done] { done.set(1); });
    in.call("vwait", done);
}

}  // namespace

void MyDialog::wait_mapped() {
    // A fresh Tcl variable serves as the wake flag for this wait.
    tk::IntVar wake(interp(), 0);
    quarvel::wait_mapped(*this, wake.name(), mapLimit);
}

bool MyDialog::take_grab() { return quarvel::take_grab(*this, grabLimit, grabRetry); }

void wait_mapped(const tk::Window& dialog, const std::string& wake, std::chrono::milliseconds limit) {
    tk::Interp& in = dialog.interp();
    auto up = [&] { return !dialog.exists() || dialog.winfo("ismapped").as_bool(); };
    // A dialog that is already mapped, or already gone, needs no wait.
    if (up()) return;
    const auto woken = [&] {
        const auto v = in.getvar_if(wake);
        return v && v->str() != "0";
    };
    in.setvar(wake, 0);
    // A private binding tag on the dialog alone: its children's Map events do not reach it.
    const std::string tag = "QuarvelModalWait" + dialog.path();
    bool late = false;
    const auto set = [&in, wake] { in.setvar(wake, 1); };
    dialog.bind_to(tag, "<Map>", tk::make_callback(set));
    dialog.bind_to(tag, "<Destroy>", tk::make_callback(set));
    auto tags = in.call("bindtags", dialog).as_strings();
    // Putting the tag first makes its bindings run before the dialog's other bindings.
    tags.insert(tags.begin(), tag);
    in.call("bindtags", dialog, tags);
    // When the limit passes, the timer marks the wait late and writes the wake variable so vwait
    // returns. Each return of vwait makes the loop recheck mapping, lateness and the wake value
    // before it waits again.
    tk::Timer guard = in.after(limit, [&] {
        late = true;
        set();
    });
    while (!up() && !late && !woken()) in.call("vwait", wake);
    // The tag is removed from the bindtags only when the window survives; its bindings are cleared
    // in either case.
    if (dialog.exists()) {
        tags.erase(tags.begin());
        in.call("bindtags", dialog, tags);
    }
    in.call("bind", tag, "<Map>", "");
    in.call("bind", tag, "<Destroy>", "");
}

bool take_grab(const tk::Window& dialog, std::chrono::milliseconds limit, std::chrono::milliseconds retry) {
    tk::Interp& in = dialog.interp();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string why;
        try {
            // grab set throws a TclError while the grab is refused; its message is kept for the
            // warning.
            in.call("grab", "set", dialog);
            return true;
        } catch (const tk::TclError& e) {
            why = e.what();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::string title = in.call("wm", "title", dialog).str();
            std::cerr << "Warning: the dialog \"" << title << "\" runs without its input grab, so the windows "
                      << "behind it stay live (" << why << ")" << std::endl;
            return false;
        }
        runEventsFor(in, retry);
        // The dialog may have been destroyed while events ran, and then no grab is needed.
        if (!dialog.exists()) return false;
    }
}

void MyDialog::ok(int retcode) {
    // The first validator that returns false stops ok() and leaves the dialog open, with no
    // refocus.
    for (const auto& f : validate_func_)
        if (!f()) return;
    if (!validate()) {
        if (init_focus && init_focus->exists()) interp().call("focus", *init_focus);
        return;
    }
    // The window is withdrawn before apply() runs; the result is then stored and the dialog
    // destroyed.
    interp().call("wm", "withdraw", *this);
    apply();
    result = retcode;
    end_modal();
}

void MyDialog::cancel() {
    // Cancel gives result 0, while ok() stores its retcode, 1 by default.
    result = 0;
    end_modal();
}

void MyDialog::end_modal() {
    // Focus returns to the master first. Because of the existence test, a second call only moves
    // the focus.
    if (master_.exists()) interp().call("focus", master_);
    if (exists()) {
        interp().call("grab", "release", *this);
        destroy();
    }
}

// ---------------------------------------------------------------------------------------------

NumEntry::NumEntry(bool isDouble, double val, std::optional<std::string> format,
                   std::function<void()> callback, MyDialog* owndlg, std::optional<Range> range)
    : str(tk::Interp::current()),
      double_(isDouble),
      value_(isDouble ? val : std::trunc(val)),
      format_(format ? *format : (isDouble ? "%f" : "%d")),
      cback_(std::move(callback)),
      dlg_(owndlg),
      range_(range) {
    // Parsing the format here means a bad format throws std::invalid_argument from the
    // constructor.
    parseFormat(format_);  // a bad format fails here, not at the first keystroke
    update_entry();
}

NumEntry::~NumEntry() = default;

void NumEntry::set(double val) {
    // Integer entries truncate toward zero, so set(3.9) stores 3.
    value_ = double_ ? val : std::trunc(val);
    update_entry();
}

void NumEntry::update_entry() { str.set(formatNumber(format_, value_)); }

const tk::Window& NumEntry::create_entry(const tk::Window& master, const tk::Options& args) {
    // A second call returns the first entry and ignores master and args.
    if (entry_) return *entry_;
    widget_ = std::make_unique<tk::Widget>(master, "entry", args);
    entry_ = tk::Window(*widget_);
    entry_->configure({{"textvariable", str}});
    std::string cmd = entry_->register_callback(
        tk::make_callback([this]() -> std::string {
            // Showing the error box moves focus out of the entry; returning an empty result here
            // keeps that FocusOut from validating again.
            if (in_message_) return "";  // focus left for our own message box
            return validate() ? "1" : "break";
        }),
        "validate");
    tk::Interp& in = entry_->interp();
    // An invalid text answers "break", so the FocusOut or Return event goes no further.
    in.call("bind", *entry_, "<FocusOut>", breakingScript(cmd));
    in.call("bind", *entry_, "<Return>", breakingScript(cmd));
    MyDialog* dlg = dlg_;
    // When no owning dialog was given, the registry is searched for the dialog whose top-level
    // window holds the entry.
    if (!dlg) dlg = MyDialog::forWindow(tk::Window(in, entry_->winfo("toplevel").str()));
    // ok() then runs this check too, so the dialog does not close over invalid text.
    if (dlg) dlg->add_validate([this] { return validate(); });
    return *entry_;
}

bool NumEntry::validate() {
    std::optional<double> v = parseNumber(str.get(), double_);
    // Bounds are inclusive: with range (0, 10), 10 passes and 10.5 is refused.
    if (v && range_ && (*v < range_->first || *v > range_->second)) v.reset();
    if (!v) {
        in_message_ = true;
        try {
            tk::info_box(*entry_, "NumEntry", "Invalid numeric data. Please enter a valid number");
        } catch (...) {
            in_message_ = false;
            // The flag is cleared before the exception propagates, so later focus changes validate
            // again.
            throw;
        }
        in_message_ = false;
        // The last valid value is written back over the rejected text.
        update_entry();
        if (entry_ && entry_->exists()) entry_->interp().call("focus", *entry_);
        return false;
    }
    // changed is computed before the new value is stored, and update_entry then normalises the
    // text. For example, "2.50" with format "%.1f" shows as 2.5 and runs no callback if 2.5 was
    // already stored.
    bool changed = *v != value_;
    value_ = *v;
    update_entry();
    if (changed && cback_) cback_();
    return true;
}

}  // namespace quarvel
