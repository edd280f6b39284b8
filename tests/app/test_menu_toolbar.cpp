// The menu bar, the tool bar and the keyboard shortcuts of the main window, driven as a user
// does: menu entries and buttons invoked, keys sent to the focused window.
#include "app/Ombrix.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "child.hpp"
#include "print/PrintDlg.hpp"
#include "sources/SpecFileWidget.hpp"
#include "sources/spswrap.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

// The demo file's last scan is 7.1 and the one before it 6.1, which the scan checks below rely on.
const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";

// Each test starts with the main window showing the demo file, so a scan and its active curve are
// on the graph before anything is invoked.
class MenuToolbarTest : public tk::testing::TkFixture {
protected:
    void SetUp() override {
        TkFixture::SetUp();
        if (IsSkipped()) return;
        main = std::make_unique<Ombrix>(root());
        // The file dialog is replaced by a counter that answers with an empty name, so Open File
        // is checked without a real dialog.
        main->chooseFile = [this](const tk::Options&) {
            ++dialogs;
            return std::string();
        };
        main->run({.inputfile = demo});
        // Lets Tk finish mapping and drawing, so geometry queries and axis limits give real
        // values.
        interp().update();
    }
    void TearDown() override {
        main.reset();
        TkFixture::TearDown();
    }
    // Separators become "—" so a whole menu compares with one list; "index end" answers "none" for
    // a menu with no entries, which gives an empty list.
    std::vector<std::string> labels(const tk::Window& menu) {
        std::vector<std::string> out;
        const tk::Obj end = menu.call("index", "end");
        if (end.str() == "none") return out;
        for (int i = 0; i <= end.as_int(); ++i)
            out.push_back(menu.call("type", i).str() == "separator" ? "—" : menu.call("entrycget", i, "-label").str());
        return out;
    }
    // Runs the menu's command before opening, as posting it does.
    void open(const tk::Window& menu) {
        // Menus that build or relabel entries in their postcommand, such as the toggles and the
        // running versions, are only up to date after it has run.
        const std::string cmd = menu.cget("postcommand").str();
        if (!cmd.empty()) interp().call(cmd);
    }
    int entry(const tk::Window& menu, const std::string& label) {
        auto l = labels(menu);
        auto it = std::find(l.begin(), l.end(), label);
        // -1 when no entry has the label.
        return it == l.end() ? -1 : int(it - l.begin());
    }
    std::vector<double> activeY() { return main->graph->curves().active()->getydata(); }
    std::string scan() { return main->wsrc->sourcePage()->scan().value_or("(none)"); }
    std::string lastBox() { return boxes.empty() ? "" : boxes.back().title + ": " + boxes.back().message; }
    // Walks the widget tree depth first from "." and keeps each path that is its own toplevel and
    // is mapped; counting them shows whether an entry opened a new window.
    std::set<std::string> toplevels() {
        std::set<std::string> out;
        std::vector<std::string> todo{"."};
        while (!todo.empty()) {
            std::string w = todo.back();
            todo.pop_back();
            if (interp().call("winfo", "toplevel", w).str() == w && interp().call("winfo", "ismapped", w).as_bool())
                out.insert(w);
            for (auto& c : interp().call("winfo", "children", w).as_strings()) todo.push_back(c);
        }
        return out;
    }

    std::unique_ptr<Ombrix> main;
    // How many times Open File asked for a file.
    int dialogs = 0;
};

TEST_F(MenuToolbarTest, MenusAreBuiltFromTheTable) {
    auto& bar = *main->mbar;
    const std::vector<std::pair<tk::Window, std::vector<std::string>>> want = {
        {*bar.filemenu, {"Open File", "Open Spec", "File Extract", "Print Graph", "Export", "Close", "—", "Exit"}},
        {*bar.winmenu, {"Hide source area", "Hide scan infos"}},
        {*bar.graphmenu, {"Zoom +", "Zoom -", "Reset Zoom", "—", "Crosshairs on", "—", "Log Y", "Log X", "—", "Grid on"}},
        {*bar.mathmenu, {"Fitting", "Smoothing", "Derivate", "Set min = 0", "Change sign", "f(y)", "Average",
                         "Substract Active Graph", "—", "Reset"}},
        {*bar.scanmenu, {"Next", "Prev", "Last", "—", "Mark (UnMark)", "—", "Extract", "—", "Show data",
                         "Show motors positions", "Show header"}},
        {*bar.helpmenu, {"Version", "Author", "Contact"}},
    };
    for (const auto& [menu, items] : want) {
        SCOPED_TRACE(menu.path());
        EXPECT_EQ(labels(menu), items);
        // With tearoff 0 there is no tear-off line at index 0, so entry indexes match positions in
        // the lists above.
        EXPECT_EQ(menu.cget("tearoff").as_int(), 0);
    }
    const tk::Window file = bar.menubutton("File");
    EXPECT_EQ(file.cget("underline").as_int(), 0);
    // Entering a menubutton raises it and leaving flattens it again.
    interp().call("event", "generate", file, "<Enter>");
    EXPECT_EQ(file.cget("relief").str(), "raised");
    interp().call("event", "generate", file, "<Leave>");
    EXPECT_EQ(file.cget("relief").str(), "flat");
    EXPECT_EQ(bar.filemenu->call("entrycget", 0, "-accelerator").str(), "Ctrl+O");
    // Index 9 is "Grid on" in the graph menu list above, separators counted.
    EXPECT_EQ(bar.graphmenu_index.at("grid"), 9);
}

// The entries run in menu-bar order on one window, so each check sees what earlier entries left:
// Close reopens the demo so later entries still have a scan, Next stays on 7.1 as the last scan,
// and Reset must restore the curve that Smoothing, Set min = 0 and Change sign changed and drop
// the derivative and differences from y2.
TEST_F(MenuToolbarTest, EveryMenuEntryReachesItsOperation) {
    auto& bar = *main->mbar;
    const auto yBefore = activeY();
    auto xlimits = [&] { return main->graph->bgraph().call("xaxis", "limits").as_doubles(); };
    auto xwidth = [&] {
        const auto l = xlimits();
        return l.at(1) - l.at(0);
    };
    // The limits with no zoom, which Reset Zoom must bring back.
    const auto fullX = xlimits();
    // The state before each entry runs, for checks of what it changed.
    double widthBefore = 0;
    std::size_t windowsBefore = 0;
    // What each entry must have done, checked right after it ran.
    std::map<std::string, std::function<void()>> checks = {
        {"Open File", [&] { EXPECT_EQ(dialogs, 1); }},
        {"File Extract", [&] { EXPECT_EQ(toplevels().size(), windowsBefore + 1); }},
        {"Print Graph", [&] { EXPECT_EQ(main->prnconf.childstc.at("App").title, "File: demo.spec Scan: 7.1"); }},
        {"Close", [&] {
             EXPECT_TRUE(main->wsrc->sources().empty());
             main->wsrc->openfile(demo, -1);
         }},
        {"Exit", [&] { EXPECT_TRUE(main->exitRequested()); }},
        {"Hide source area", [&] { EXPECT_EQ(main->wsrc->winfo("manager").str(), ""); }},
        {"Hide scan infos", [&] { EXPECT_EQ(main->scan_info->winfo("manager").str(), ""); }},
        {"Zoom +", [&] { EXPECT_LT(xwidth(), widthBefore); }},
        {"Zoom -", [&] { EXPECT_GT(xwidth(), widthBefore); }},
        {"Reset Zoom", [&] { EXPECT_EQ(xlimits(), fullX); }},
        {"Crosshairs on", [&] { EXPECT_EQ(main->zorvagraph_cget("crosshairs"), "1"); }},
        {"Log Y", [&] { EXPECT_EQ(main->zorvagraph_cget("logy"), "1"); }},
        {"Log X", [&] { EXPECT_EQ(main->zorvagraph_cget("logx"), "1"); }},
        {"Grid on", [&] { EXPECT_EQ(main->zorvagraph_cget("grid"), "1"); }},
        {"Fitting", [&] { EXPECT_TRUE(main->fitwin != nullptr); }},
        {"Smoothing", [&] { EXPECT_NE(activeY(), yBefore); }},
        {"Derivate", [&] { EXPECT_EQ(main->graph->curves().usey("y2").size(), 1u); }},
        {"Set min = 0", [&] {
             auto y = activeY();
             EXPECT_EQ(*std::min_element(y.begin(), y.end()), 0.0);
         }},
        {"Change sign", [&] {
             auto y = activeY();
             EXPECT_LE(*std::max_element(y.begin(), y.end()), 0.0);
         }},
        {"f(y)", [&] { EXPECT_TRUE(main->manipwin && main->manipwin->exists()); }},
        {"Average", [&] { EXPECT_NE(main->graph->curves().find("Detector 0.0"), nullptr); }},
        {"Substract Active Graph", [&] { EXPECT_NE(main->graph->curves().find("deltaDetector7.1"), nullptr); }},
        {"Reset", [&] {  // the scan drawn anew: the curve as read, no derivative
             EXPECT_EQ(activeY(), yBefore);
             EXPECT_TRUE(main->graph->curves().usey("y2").empty());
         }},
        {"Next", [&] { EXPECT_EQ(scan(), "7.1"); }},  // already the last scan
        {"Prev", [&] { EXPECT_EQ(scan(), "6.1"); }},
        {"Last", [&] { EXPECT_EQ(scan(), "7.1"); }},
        {"Mark (UnMark)", [&] { EXPECT_EQ(main->wsrc->page(demo)->current()->file_widget().browser().marked(), std::vector<int>{7}); }},
        {"Extract", [&] { EXPECT_EQ(toplevels().size(), windowsBefore + 1); }},
        {"Show data", [&] { EXPECT_NE(main->datawin, nullptr); }},
        {"Show motors positions", [&] { EXPECT_NE(main->motorwin, nullptr); }},
        {"Show header", [&] { EXPECT_NE(main->headerwin, nullptr); }},
        {"Version", [&] {
             EXPECT_EQ(lastBox(), "Version: This is the 2.7 version of quarvel (" + std::string(releaseMonth) + ")");
         }},
        {"Author", [&] { EXPECT_EQ(boxes.back().title, "Author"); }},
        {"Contact", [&] { EXPECT_EQ(boxes.back().title, "Contact"); }},
    };
    // Print Graph opens the modal print dialog: dismiss it once it is there.
    std::function<void()> dismiss;
    tk::Timer dismissTimer;
    // Re-arms itself every 50 ms for the whole test and cancels the print dialog once it is
    // viewable, since the modal dialog would hold invoke until closed; assigning dismissTimer
    // keeps the latest timer.
    dismiss = [&] {
        if (print::PrintDlg* d = main->prnconf.prndlg; d && d->winfo("viewable").as_bool()) d->cancel();
        dismissTimer = interp().after(std::chrono::milliseconds(50), dismiss);
    };
    dismissTimer = interp().after(std::chrono::milliseconds(50), dismiss);
    int invoked = 0;
    for (const auto& desc : bar.menus()) {
        const tk::Window menu(interp(), bar.menubutton(desc.title).cget("menu").str());
        open(menu);
        const auto items = labels(menu);
        for (int i = 0; i < int(items.size()); ++i) {
            // Only command entries run; separators and the cascades Open Spec and Export are
            // skipped.
            if (menu.call("type", i).str() != "command") continue;
            const std::string label = items[std::size_t(i)];
            SCOPED_TRACE(desc.title + " > " + label);
            // An entry without a check fails here, so a new menu entry needs one in the map.
            ASSERT_TRUE(checks.count(label)) << "no check for this entry";
            widthBefore = xwidth();
            windowsBefore = toplevels().size();
            menu.call("invoke", i);
            // Lets the entry's deferred work and redraws happen before its check.
            interp().update();
            checks[label]();
            ++invoked;
        }
    }
    // Together with the assert above, equal counts mean every check was reached, so no expected
    // entry has gone from the menus.
    EXPECT_EQ(invoked, int(checks.size()));
    // Errors raised in Tk callbacks are collected by the fixture; the entries must raise none.
    EXPECT_TRUE(background_errors.empty()) << background_errors.front().what();
}

TEST_F(MenuToolbarTest, EveryToolBarButtonReachesItsOperation) {
    auto& tb = *main->toolbar;
    // There are 18 buttons but 17 checks: a button without a command is tested through the menu it
    // posts instead.
    EXPECT_EQ(tb.table().size(), 18u);
    auto xwidth = [&] {
        const auto l = main->graph->bgraph().call("xaxis", "limits").as_doubles();
        return l.at(1) - l.at(0);
    };
    double widthBefore = 0;
    std::vector<double> yBefore;
    std::size_t windowsBefore = 0;
    std::map<std::string, std::function<void()>> checks = {
        {"file.gif", [&] { EXPECT_EQ(dialogs, 1); }},
        {"close.gif", [&] {
             EXPECT_TRUE(main->wsrc->sources().empty());
             main->wsrc->openfile(demo, -1);
         }},
        {"prev.gif", [&] { EXPECT_EQ(scan(), "6.1"); }},
        {"next.gif", [&] { EXPECT_EQ(scan(), "7.1"); }},
        {"last.gif", [&] { EXPECT_EQ(scan(), "7.1"); }},
        {"mark.gif", [&] { EXPECT_EQ(main->wsrc->page(demo)->current()->file_widget().browser().marked(), std::vector<int>{7}); }},
        {"extract.gif", [&] { EXPECT_EQ(toplevels().size(), windowsBefore + 1); }},
        {"ymintozero.gif", [&] {
             auto y = activeY();
             EXPECT_EQ(*std::min_element(y.begin(), y.end()), 0.0);
         }},
        {"swapsign.gif", [&] {
             auto y = activeY();
             EXPECT_LE(*std::max_element(y.begin(), y.end()), 0.0);
         }},
        {"manipulate.gif", [&] { EXPECT_TRUE(main->manipwin && main->manipwin->exists()); }},
        {"smooth.gif", [&] { EXPECT_NE(activeY(), yBefore); }},
        {"average.gif", [&] { EXPECT_NE(main->graph->curves().find("Detector 0.0"), nullptr); }},
        {"substract.gif", [&] { EXPECT_FALSE(main->graph->curves().usey("y2").empty()); }},
        {"derive.gif", [&] { EXPECT_NE(main->graph->curves().find("Detector 7.1'"), nullptr); }},
        {"fit.gif", [&] { EXPECT_TRUE(main->fitwin != nullptr); }},
        {"zoomin.gif", [&] { EXPECT_LT(xwidth(), widthBefore); }},
        {"zoomout.gif", [&] { EXPECT_GT(xwidth(), widthBefore); }},
    };
    for (const auto& b : tb.table()) {
        SCOPED_TRACE(b.image);
        const tk::Window w = tb.button(b.image);
        EXPECT_EQ(w.cget("relief").str(), "flat");
        // "grid info" lists option and value pairs starting with -in and the master, so element 3
        // is the -column value.
        EXPECT_EQ(interp().call("grid", "info", w).as_strings().at(3), std::to_string(b.column));
        if (!b.command) {
            // A button without a command posts its menu on press; the menu is unposted and the
            // press ended by a release, so the next button starts from a normal state.
            interp().call("event", "generate", w, "<ButtonPress-1>");
            ASSERT_TRUE(tb.specmenu && tb.specmenu->exists());
            tb.specmenu->call("unpost");
            interp().call("event", "generate", w, "<ButtonRelease-1>");  // the click ends as a user's does
            continue;
        }
        ASSERT_TRUE(checks.count(b.image));
        widthBefore = xwidth();
        // Taken before every button, so smoothing compares with the curve as the earlier buttons
        // left it.
        yBefore = activeY();
        windowsBefore = toplevels().size();
        w.call("invoke");
        interp().update();
        checks[b.image]();
    }
    // Balloon and relief on entering each button.
    const std::map<std::string, std::string> balloons = {
        {"file.gif", "Open File"}, {"spec.gif", "Connect to\n SPEC"}, {"close.gif", "Close"},
        {"prev.gif", "Previous"}, {"next.gif", "Next"}, {"last.gif", "Last"}, {"mark.gif", "Select"},
        {"extract.gif", "Extract"}, {"ymintozero.gif", "Force ymin = 0"}, {"swapsign.gif", "Multiply by -1"},
        {"manipulate.gif", "factor*(Y-offset)+constant"}, {"smooth.gif", "Smooth"}, {"average.gif", "Average"},
        {"substract.gif", "Substract Active Graph"}, {"derive.gif", "Derivate"}, {"fit.gif", "Fit Window"},
        {"zoomin.gif", "Zoom in"}, {"zoomout.gif", "Zoom out"},
    };
    // A short initial wait, so the loop below only polls briefly for each balloon.
    tb.balloon().configure({{"initwait", 1}});
    for (const auto& b : tb.table()) {
        SCOPED_TRACE(b.image);
        const tk::Window w = tb.button(b.image);
        interp().call("event", "generate", w, "<Enter>");
        EXPECT_EQ(w.cget("relief").str(), "raised");
        // Sleeps and processes events until the balloon's pending timer has fired and its label
        // holds the text.
        while (tb.balloon().pending()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            interp().update();
        }
        ASSERT_TRUE(balloons.count(b.image));
        EXPECT_EQ(tb.balloon().label().cget("text").str(), balloons.at(b.image));
        interp().call("event", "generate", w, "<Leave>");
        EXPECT_EQ(w.cget("relief").str(), "flat");
    }
    EXPECT_TRUE(background_errors.empty()) << background_errors.front().what();
}

TEST_F(MenuToolbarTest, GraphMenuFollowsTheGraphAndWindowTogglesFollowTheUser) {
    auto& bar = *main->mbar;
    // The graph menu's postcommand relabels its toggles from the graph's state: crosshairs on and
    // X logarithmic, while Log Y keeps its label.
    main->crosshairs();
    main->logX();
    open(*bar.graphmenu);
    EXPECT_EQ(labels(*bar.graphmenu)[4], "Crosshairs off");
    EXPECT_EQ(labels(*bar.graphmenu)[7], "Linear X");
    EXPECT_EQ(labels(*bar.graphmenu)[6], "Log Y");
    // A second toggle turns crosshairs off, and the label comes back.
    main->crosshairs();
    open(*bar.graphmenu);
    EXPECT_EQ(labels(*bar.graphmenu)[4], "Crosshairs on");

    // Hidden from the command line: the first toggle hides again, the second shows.
    main->hide_src();
    const tk::Window win = *bar.winmenu;
    win.call("invoke", 0);
    EXPECT_EQ(labels(win)[0], "Unhide source area");
    // An empty manager means the source area is no longer gridded; after the second toggle it is
    // gridded again.
    EXPECT_EQ(main->wsrc->winfo("manager").str(), "");
    win.call("invoke", 0);
    EXPECT_EQ(labels(win)[0], "Hide source area");
    EXPECT_EQ(main->wsrc->winfo("manager").str(), "grid");
}

TEST_F(MenuToolbarTest, ShortcutsRunTheirEntryButLeaveKeysToEntryFields) {
    // Keys generated with -when now go at once to the focused window; update then runs what their
    // binding scheduled.
    interp().call("focus", "-force", main->graph->bgraph());
    interp().update();
    auto key = [&](const tk::Window& w, const char* k) {
        interp().call("event", "generate", w, k, "-when", "now");
        interp().update();
    };
    const tk::Window g = main->graph->bgraph();
    key(g, "<Control-o>");
    EXPECT_EQ(dialogs, 1);  // one binding: the menu table's
    // Page Up goes to the previous scan and Alt-Right back to the next; Ctrl-Q only sets the exit
    // request that the check reads.
    key(g, "<Prior>");
    EXPECT_EQ(scan(), "6.1");
    key(g, "<Alt-Right>");
    EXPECT_EQ(scan(), "7.1");
    key(g, "<Control-q>");
    EXPECT_TRUE(main->exitRequested());

    // An entry field keeps its keys.
    tk::Widget field(*main, "entry");
    field.grid({{"row", 4}, {"column", 1}});
    interp().call("focus", "-force", field);
    interp().update();
    key(field, "<Control-o>");
    key(field, "<Prior>");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(scan(), "7.1");
}

// The Open Spec sub-menu follows the SPEC versions that the simulator starts and stops.
testutil::Child startSpecsim(const std::string& name) {
    // The simulator registers under name; the caller stops it with SIGTERM and waits for it.
    return testutil::Child(testutil::bin("specsim"), {name, "--quiet", "--interval", "50"});
}

// Waits until the version is (or is no longer) in the list of running ones; the deadline is a
// last resort against a simulator that never starts, far beyond a loaded machine's delays.
bool listed(const std::string& name, bool wanted = true) {
    // Polls the list every 20 ms and returns true as soon as name's presence matches wanted, false
    // only at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        auto l = spswrap::getspeclist();
        if ((std::find(l.begin(), l.end(), name) != l.end()) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(MenuToolbarTest, OpenSpecFollowsRunningVersions) {
    // Skipped when the simulator binary was not built.
    if (!std::filesystem::exists(std::string(QUARVEL_BIN_DIR) + "/specsim")) GTEST_SKIP() << "specsim not built";
    auto& bar = *main->mbar;
    // Open Spec is the cascade of File entry 1; its entries are the running versions.
    const tk::Window spec(interp(), bar.filemenu->call("entrycget", 1, "-menu").str());
    // Names carry the process id, so concurrent runs of the test do not see each other's
    // simulators.
    const std::string a = "qmenuA" + std::to_string(getpid()), b = "qmenuB" + std::to_string(getpid());
    auto pa = startSpecsim(a);
    ASSERT_GT(pa.pid(), 0);
    // Waiting for the list keeps the menu from being read before the version has registered.
    ASSERT_TRUE(listed(a));
    open(spec);
    auto items = labels(spec);
    EXPECT_NE(std::find(items.begin(), items.end(), a), items.end());

    auto pb = startSpecsim(b);
    ASSERT_TRUE(listed(b));
    pa.signal(SIGTERM);
    pa.wait();
    // a must have left the list before the menu is refreshed, or it could still appear.
    ASSERT_TRUE(listed(a, false));
    open(spec);
    items = labels(spec);
    EXPECT_EQ(std::find(items.begin(), items.end(), a), items.end());
    EXPECT_EQ(items.back(), b);  // a new one is appended at the end
    // The bar's spec_list holds the same names as the shown entries, in the same order.
    EXPECT_EQ(bar.spec_list, items);

    // Choosing it opens the version's page as a source.
    spec.call("invoke", "end");
    EXPECT_EQ(main->wsrc->selected_src(), b);
    pb.signal(SIGTERM);
    pb.wait();
}

}  // namespace
}  // namespace quarvel
