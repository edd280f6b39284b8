/*
 * Builds the main window's menu bar from a table of menu descriptions. table() binds each entry to
 * an Ombrix operation; create_menu turns each description into a menubutton with its menu, binds
 * its keyboard shortcuts on the toplevel's bind tag, and keeps the widget objects in parts_. The
 * Graph menu is relabelled from the graph's state each time it is posted, and the Open Spec
 * cascade is rebuilt from the running Spec list. The Window entries switch between hide and unhide
 * labels. The destructor removes the shortcut bindings.
 */
#include "app/WMenubar.hpp"

#include <algorithm>

#include "app/Ombrix.hpp"
#include "sources/spswrap.hpp"

namespace quarvel {

namespace {

// Operations whose window comes with a later version: the main window's function is called
// once it has one, until then the entry says so instead of doing nothing.
void showData(Ombrix& o) {
    // Inside the generic lambda m is dependent, so the requires test is evaluated at compile time
    // and the branch not taken is never instantiated.
    [](auto& m) {
        if constexpr (requires { m.show_data(); }) m.show_data();
        else notAvailable(m, "Show data");
    }(o);
}
void showMotors(Ombrix& o) {
    [](auto& m) {
        if constexpr (requires { m.show_motor_position(); }) m.show_motor_position();
        else notAvailable(m, "Show motors positions");
    }(o);
}
void showHeader(Ombrix& o) {
    [](auto& m) {
        if constexpr (requires { m.show_file_scan_header(); }) m.show_file_scan_header();
        else notAvailable(m, "Show header");
    }(o);
}

// True when the key goes to a field the user types into: the key is the field's.
bool typingInto(tk::Interp& interp, const std::string& w) {
    // A focus path that no longer exists cannot be a field, so the shortcut runs.
    if (!interp.call("winfo", "exists", w).as_bool()) return false;
    const std::string cls = interp.call("winfo", "class", w).str();
    if (cls == "Entry" || cls == "Spinbox" || cls == "TEntry" || cls == "TSpinbox" || cls == "TCombobox") return true;
    // A Text widget counts only while editable; a disabled one lets the shortcut through.
    return cls == "Text" && interp.call(w, "cget", "-state").str() == "normal";
}

// Letter shortcuts also with Caps Lock on.
std::vector<std::string> control(char letter) {
    const std::string l(1, letter);
    // Expects a lowercase letter: 'o' gives <Control-o> and <Control-O>.
    std::string upper(1, char(letter - 'a' + 'A'));
    return {"<Control-" + l + ">", "<Control-" + upper + ">"};
}

}  // namespace

void notAvailable(const tk::Window& parent, const std::string& what) {
    tk::info_box(parent, what, "\"" + what + "\" is not available yet in this version of Quarvel.");
}

// A Spec page can only be opened when the source manager has a page maker; otherwise the entry
// shows the not-available box.
void openSpecVersion(Ombrix& master, const std::string& spec) {
    if (!master.wsrc->makeSpecPage)
        notAvailable(master, "Open Spec");
    else
        master.openspec(spec);
}

// The order of the menus matters: the constructor stores them by position into filemenu through
// helpmenu. Cascade entries build their submenu when create_menu reaches them.
std::vector<WMenubar::MenuDesc> WMenubar::table() {
    Ombrix& m = master_;
    auto cmd = [](std::string label, std::function<void()> f, std::string accel = {},
                  std::vector<std::string> keys = {}) {
        return Item{.kind = COMMAND, .label = std::move(label), .command = std::move(f),
                    .accelerator = std::move(accel), .keys = std::move(keys)};
    };
    const Item sep{.kind = SEPARATOR};
    return {
        {"File", {}, {
            cmd("Open File", [&m] { m.openfile(); }, "Ctrl+O", control('o')),
            Item{.kind = CASCADE, .label = "Open Spec", .cascade = [this](const tk::Window& p) { return open_specmenu(p); }},
            cmd("File Extract", [&m] { m.extract(); }),
            cmd("Print Graph", [&m] { m.printgraph(); }, "Ctrl+P", control('p')),
            Item{.kind = CASCADE, .label = "Export", .cascade = [this](const tk::Window& p) { return open_exportmenu(p); }},
            cmd("Close", [&m] { m.close(); }),
            sep,
            cmd("Exit", [&m] { m.exit(); }, "Ctrl+Q", control('q')),
        }},
        {"Window", {}, {
            cmd("Hide source area", [this] { hide_src_area(); }),
            cmd("Hide scan infos", [this] { hide_scaninfo(); }),
        }},
        {"Graph", [this] { update_graphmenu(); }, {
            cmd("Zoom +", [&m] { m.zoomplus(); }, "Ctrl++", {"<Control-plus>", "<Control-equal>", "<Control-KP_Add>"}),
            cmd("Zoom -", [&m] { m.zoomminus(); }, "Ctrl+-", {"<Control-minus>", "<Control-KP_Subtract>"}),
            cmd("Reset Zoom", [&m] { m.resetzoom(); }, "Home", {"<Home>"}),
            sep,
            cmd("Crosshairs on", [&m] { m.crosshairs(); }),
            sep,
            cmd("Log Y", [&m] { m.logY(); }),
            cmd("Log X", [&m] { m.logX(); }),
            sep,
            cmd("Grid on", [&m] { m.gridon(); }),
        }},
        {"Maths", {}, {
            cmd("Fitting", [&m] { m.fit(); }, "Ctrl+F", control('f')),
            cmd("Smoothing", [&m] { m.smooth(); }),
            cmd("Derivate", [&m] { m.derive(); }),
            cmd("Set min = 0", [&m] { m.forceymintozero(); }),
            cmd("Change sign", [&m] { m.swapsign(); }),
            // The tool bar's other curve operations, so that every operation has a menu entry.
            cmd("f(y)", [&m] { m.manipulate(); }),
            cmd("Average", [&m] { m.average(); }),
            cmd("Substract Active Graph", [&m] { m.substract(); }),
            sep,
            cmd("Reset", [&m] { m.reset(); }),
        }},
        {"Scan", {}, {
            cmd("Next", [&m] { m.next(); }, "PgDn", {"<Next>", "<Alt-Right>"}),
            cmd("Prev", [&m] { m.prev(); }, "PgUp", {"<Prior>", "<Alt-Left>"}),
            cmd("Last", [&m] { m.last(); }),
            sep,
            cmd("Mark (UnMark)", [&m] { m.mark(); }),
            sep,
            cmd("Extract", [&m] { m.extract(); }),
            sep,
            cmd("Show data", [&m] { showData(m); }),
            cmd("Show motors positions", [&m] { showMotors(m); }),
            cmd("Show header", [&m] { showHeader(m); }),
        }},
        {"Help", {}, {
            cmd("Version", [this] { version(); }),
            cmd("Author", [this] { author(); }),
            cmd("Contact", [this] { contact(); }),
        }},
    };
}

WMenubar::WMenubar(Ombrix& master, const tk::Options& options) : tk::Frame(master, options), master_(master) {
    // Shortcuts are bound on the toplevel's path as a bind tag, so they fire whichever widget of
    // that window has the focus.
    keysTag_ = master.winfo("toplevel").str();
    // The exporter takes the graph, so master.graph must exist before the menu bar is made.
    exporter = std::make_unique<GraphExport>(master, *master.graph);
    menus_ = table();
    std::optional<tk::Window>* slots[] = {&filemenu, &winmenu, &graphmenu, &mathmenu, &scanmenu, &helpmenu};
    // Six descriptions fill six slots, one each, in table order.
    for (std::size_t i = 0; i < menus_.size(); ++i) *slots[i] = create_menu(menus_[i]);
    const std::pair<const char*, const char*> graphEntries[] = {
        {"zoom+", "Zoom +"}, {"zoom-", "Zoom -"}, {"reset_zoom", "Reset Zoom"}, {"crosshairs", "Crosshairs on"},
        {"logy", "Log Y"},   {"logx", "Log X"},   {"grid", "Grid on"}};
    // Indices are found once, by the initial labels, because update_graphmenu later changes those
    // labels and must address entries by these fixed indices.
    for (const auto& [key, label] : graphEntries) graphmenu_index[key] = entryIndex(*graphmenu, label);
}

WMenubar::~WMenubar() {
    if (!interp_ref()) return;
    try {
        // At shutdown the toplevel may already be gone. Bindings are cleared only while it exists,
        // and a Tcl error is swallowed so the destructor never throws.
        if (interp().call("winfo", "exists", keysTag_).as_bool())
            for (const auto& k : boundKeys_) interp().call("bind", keysTag_, k, "");
    } catch (const tk::TclError&) {
    }
}

tk::Window WMenubar::create_menu(const MenuDesc& d) {
    auto button = std::make_unique<tk::Widget>(
        *this, "menubutton", tk::Options{{"text", d.title}, {"underline", 0}});
    button->pack({{"side", "left"}});
    const tk::Window b = *button;
    // Hovering raises the button; leaving or pressing it flattens it again.
    button->bind("<Enter>", [b] { b.configure({{"relief", "raise"}}); });
    button->bind("<Leave>", [b] { b.configure({{"relief", "flat"}}); });
    button->bind("<ButtonPress-1>", [b] { b.configure({{"relief", "flat"}}); });
    // The menu is a child of its button, named "menu".
    auto menu = std::make_unique<tk::Widget>(*button, "menu", tk::Options{{"name", "menu"}, {"tearoff", 0}});
    // postcommand runs d.before each time the menu is posted; for Graph this relabels the entries
    // from the graph's current state.
    if (d.before) menu->configure({{"postcommand", menu->callback(d.before)}});
    button->configure({{"menu", *menu}});
    const tk::Window mw = *menu;
    for (const Item& item : d.items) {
        switch (item.kind) {
        case COMMAND: {
            tk::Options o{{"label", item.label}, {"underline", 0}, {"command", mw.callback(item.command)}};
            if (!item.accelerator.empty()) o.push_back({"accelerator", item.accelerator});
            mw.call("add", "command", o);
            // Every command's keys are bound as it is added, so a shortcut and its menu entry run
            // the same function.
            bindKeys(item);
            break;
        }
        case CASCADE: {
            const tk::Window sub = item.cascade(mw);
            mw.call("add", "cascade", tk::Options{{"label", item.label}, {"underline", 0}, {"menu", sub}});
            break;
        }
        case SEPARATOR:
            mw.call("add", "separator");
            break;
        }
    }
    // buttons_ lets menubutton() find a button by title. parts_ owns the widget objects, keeping
    // their callbacks alive as long as the menu bar.
    buttons_[d.title] = button->path();
    parts_.push_back(std::move(button));
    parts_.push_back(std::move(menu));
    return mw;
}

tk::Window WMenubar::menubutton(const std::string& title) const { return tk::Window(interp(), buttons_.at(title)); }

void WMenubar::bindKeys(const Item& item) {
    for (const auto& key : item.keys) {
        // %W is the widget holding the focus when the key arrives. When it is a typing field the
        // key is left to it, e.g. Ctrl+F inside an entry does not open the fit window.
        auto run = [this, f = item.command](const tk::Args& a) {
            if (!typingInto(interp(), a.str(0))) f();
        };
        bind_to(keysTag_, key, tk::make_callback(run), {"%W"});
        // Recorded so that the destructor can unbind each key.
        boundKeys_.push_back(key);
    }
}

int WMenubar::entryIndex(const tk::Window& menu, const std::string& label) const {
    const tk::Obj last = menu.call("index", "end");
    // Tk reports "none" as the end index of an empty menu.
    if (last.str() == "none") return -1;
    for (int i = 0; i <= int(last.as_int()); ++i) {
        // Separators have no -label option, so asking for it would raise a Tcl error.
        if (menu.call("type", i).str() == "separator") continue;
        if (menu.call("entrycget", i, "-label").str() == label) return i;
    }
    return -1;
}

tk::Window WMenubar::open_specmenu(const tk::Window& parent) {
    auto menu = std::make_unique<tk::Widget>(parent, "menu", tk::Options{{"tearoff", 0}});
    const tk::Window mw = *menu;
    // The entries are refreshed on every post, not only once at creation.
    menu->configure({{"postcommand", menu->callback([this, mw] { update_specmenu(mw); })}});
    parts_.push_back(std::move(menu));
    return mw;
}

tk::Window WMenubar::open_exportmenu(const tk::Window& parent) {
    auto menu = std::make_unique<tk::Widget>(parent, "menu", tk::Options{{"tearoff", 0}});
    const std::pair<const char*, std::function<void()>> entries[] = {
        {"Graph as PNG...", [this] { exporter->png(); }},
        {"Graph as PNG of a chosen size...", [this] { exporter->pngSized(); }},
        {"Graph as PDF...", [this] { exporter->pdf(); }},
        {"Curves as CSV...", [this] { exporter->csv(); }},
    };
    for (const auto& [label, f] : entries)
        menu->call("add", "command", tk::Options{{"label", label}, {"command", menu->callback(f)}});
    const tk::Window mw = *menu;
    parts_.push_back(std::move(menu));
    return mw;
}

void WMenubar::update_specmenu(const tk::Window& menu) {
    // Reconciles the menu with the running Spec sessions: entries whose session is gone are
    // deleted, new sessions are appended, and entries still running keep their place.
    const std::vector<std::string> running = spswrap::getspeclist();
    auto isRunning = [&](const std::string& s) { return std::find(running.begin(), running.end(), s) != running.end(); };
    for (auto it = spec_list.begin(); it != spec_list.end();) {
        if (isRunning(*it)) {
            ++it;
            continue;
        }
        // The index is looked up again each time, since each deletion shifts the entries after it.
        if (int i = entryIndex(menu, *it); i >= 0) menu.call("delete", i);
        it = spec_list.erase(it);
    }
    for (const auto& name : running) {
        if (std::find(spec_list.begin(), spec_list.end(), name) != spec_list.end()) continue;
        menu.call("add", "command",
                  tk::Options{{"label", name}, {"command", menu.callback([this, name] { openSpecVersion(master_, name); })}});
        spec_list.push_back(name);
    }
}

void WMenubar::toggle(int& hidden, const char* hideLabel, const char* unhideLabel, void (Ombrix::*hide)(),
                      void (Ombrix::*unhide)()) {
    // hidden selects the label currently shown. With hidden 0 the entry reads "Hide…"; the click
    // relabels it "Unhide…", sets hidden to 1 and calls the hide method. The next click reverses
    // all three steps.
    const int i = entryIndex(*winmenu, hidden ? unhideLabel : hideLabel);
    winmenu->call("entryconfigure", i, "-label", hidden ? hideLabel : unhideLabel);
    hidden = !hidden;
    (master_.*(hidden ? hide : unhide))();
}

void WMenubar::hide_src_area() {
    toggle(src_area_hiden, "Hide source area", "Unhide source area", &Ombrix::hide_src, &Ombrix::unhide_src);
}

void WMenubar::hide_scaninfo() {
    toggle(scaninfo_hiden, "Hide scan infos", "Unhide scan infos", &Ombrix::hide_scaninfo, &Ombrix::unhide_scaninfo);
}

void WMenubar::update_graphmenu() {
    // An option the graph does not report counts as "0", i.e. off or linear.
    auto state = [&](const char* option) { return master_.zorvagraph_cget(option).value_or("0"); };
    graph_menubar_conf("crosshairs", state("crosshairs") == "1" ? "Crosshairs off" : "Crosshairs on");
    graph_menubar_conf("grid", state("grid") == "1" ? "Grid off" : "Grid on");
    // Each label names the action a click would perform: with logx "0" the axis is linear and the
    // entry offers "Log X"; any other value offers "Linear X".
    graph_menubar_conf("logx", state("logx") == "0" ? "Log X" : "Linear X");
    graph_menubar_conf("logy", state("logy") == "0" ? "Log Y" : "Linear Y");
}

void WMenubar::graph_menubar_conf(const std::string& option, const std::string& value) {
    // at() throws for an unknown key; only the seven keys filled in the constructor are passed
    // here.
    graphmenu->call("entryconfigure", graphmenu_index.at(option), "-label", value);
}

void WMenubar::version() {
    tk::info_box(master_, "Version", "This is the " + std::string(Ombrix::version) + " version of quarvel (" + std::string(releaseMonth) + ")");
}

void WMenubar::author() {
    tk::info_box(master_, "Author",
                 "Quarvel is written and looked after by the Quarvel developers, for the people who "
                 "measure with SPEC at synchrotron and laboratory beamlines.");
}

void WMenubar::contact() {
    tk::info_box(master_, "Contact",
                 "Questions, bug reports and wishes are welcome: write to the Quarvel developers "
                 "through the project's issue tracker, with the SPEC file and the steps that show the problem.");
}

}  // namespace quarvel
