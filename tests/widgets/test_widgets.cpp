/*
 * Tests for the Selector, ScrollFrame, NumEntry, MyDialog and BalloonWidget widgets, each built on
 * the fixture's root window and driven through Tcl calls, generated events and timers. After each
 * step the test runs the event loop with wait or update and then reads back Tk state: window
 * manager state, geometry manager, option values and the message boxes gathered in boxes. Because
 * do_modal blocks until its dialog closes, the dialog tests act on the dialog from after timers
 * that fire inside the modal run. BalloonTest adds screen size and a helper that places a button,
 * for the position checks.
 */
#include "widgets/BalloonWidget.hpp"
#include "widgets/ScrollFrame.hpp"
#include "widgets/Selector.hpp"
#include "widgets/dialogbox.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// Fixture helpers that run the event loop and read window state as strings.
class WidgetsTest : public tk::testing::TkFixture {
protected:
    // Runs the event loop for about `ms` milliseconds.
    void wait(std::chrono::milliseconds ms) {
        // Polls update with 2 ms sleeps until the deadline so that after timers and idle callbacks
        // fire. It can run past the deadline by one update plus one sleep.
        auto end = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < end) {
            interp().update();
            std::this_thread::sleep_for(2ms);
        }
    }
    // Gives Tk's wm state word, such as "normal" or "withdrawn"; the balloon tests use it to tell
    // whether the balloon is showing.
    std::string wmState(const tk::Window& w) { return interp().call("wm", "state", w).str(); }
    // Empty when no geometry manager handles the window; the scrollbar checks rely on this.
    std::string manager(const tk::Window& w) { return w.winfo("manager").str(); }
};

// --- Selector ------------------------------------------------------------------------------

TEST_F(WidgetsTest, SelectorShowItemCallsTheCommandSettingValueDoesNot) {
    std::vector<std::string> chosen;
    int posts = 0;
    // Three choices, a post callback that counts menu posts, a command that records each choice,
    // and a width of 12.
    Selector sel(root(), {"alpha", "beta", "gamma"}, [&] { ++posts; },
                 [&](const std::string& c) { chosen.push_back(c); }, {{"width", 12}});
    // The first choice becomes the initial value and the button text.
    EXPECT_EQ(sel.value.get(), "alpha");
    EXPECT_EQ(sel.cget("text").str(), "alpha");
    EXPECT_EQ(sel.cget("width").as_int(), 12);
    EXPECT_EQ(sel.cget("relief").str(), "raised");
    // Index of "end" is 2 for three entries; with tearoff off, no tearoff entry shifts the
    // indices.
    EXPECT_EQ(sel.menu().call("index", "end").as_int(), 2);
    EXPECT_EQ(sel.menu().call("cget", "-tearoff").as_int(), 0);

    // Setting the value updates the button text but must not run the command.
    sel.value.set("beta");
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(sel.cget("text").str(), "beta");

    sel.show_item("gamma");
    EXPECT_EQ(chosen, (std::vector<std::string>{"gamma"}));
    EXPECT_EQ(sel.value.get(), "gamma");
    // Only an exact choice is accepted; a pattern-like string throws.
    EXPECT_THROW(sel.show_item("gam*"), std::invalid_argument);

    // The postcommand option holds a Tcl script; evaluating it here stands in for posting the
    // menu.
    interp().call(sel.menu().cget("postcommand").str());
    EXPECT_EQ(posts, 1);

    // Choices with blanks and Tcl specials survive the menu unchanged.
    const std::string odd = "scan [12] $HOME; 50%.spec";
    // Replacing the choices resets the value to the new first choice.
    sel.setoptions({odd, "b"});
    EXPECT_EQ(sel.value.get(), odd);
    // Invoking entry 1 first makes the last recorded choice come from invoking entry 0, rather
    // than from the earlier "gamma".
    sel.menu().call("invoke", 1);
    sel.menu().call("invoke", 0);
    EXPECT_EQ(chosen.back(), odd);
    EXPECT_EQ(sel.menu().call("entrycget", 0, "-label").str(), odd);

    // An empty list gives an empty value, and a menu whose "end" index is "none".
    sel.setoptions({});
    EXPECT_EQ(sel.value.get(), "");
    EXPECT_EQ(sel.menu().call("index", "end").str(), "none");
}

// --- ScrollFrame ---------------------------------------------------------------------------

TEST_F(WidgetsTest, ScrollFrameBarsAppearAndDisappearWithTheContents) {
    // Fixing the root at 200x150 means any content larger than that needs scrolling.
    interp().call("wm", "geometry", root(), "200x150");
    ScrollFrame sf(root(), {{"width", 200}, {"height", 150}});
    sf.pack({{"fill", "both"}, {"expand", 1}});
    // Packing the ScrollFrame packs its outer container, and pack_forget below removes it again.
    EXPECT_EQ(manager(sf.container()), "pack");
    // The child is made inside sf, so it is the scrolled content.
    tk::Frame small(sf, {{"width", 50}, {"height", 30}});
    small.pack();
    // Waiting lets Configure events recompute the scroll region and the bar visibility.
    wait(50ms);
    EXPECT_EQ(manager(sf.yscrollbar()), "");
    EXPECT_EQ(manager(sf.xscrollbar()), "");

    // Height 600 exceeds the visible 150, so only the vertical bar is gridded, and the bottom of
    // the scroll region (element 3) reaches at least 600.
    small.configure({{"height", 600}});
    wait(50ms);
    EXPECT_EQ(manager(sf.yscrollbar()), "grid");
    EXPECT_EQ(manager(sf.xscrollbar()), "");
    auto region = sf.canvas().cget("scrollregion").as_list();
    ASSERT_EQ(region.size(), 4u);
    EXPECT_GE(region[3].as_int(), 600);

    // A width of 900 with a height of 30 flips the case: only the horizontal bar is shown.
    small.configure({{"height", 30}, {"width", 900}});
    wait(50ms);
    EXPECT_EQ(manager(sf.yscrollbar()), "");
    EXPECT_EQ(manager(sf.xscrollbar()), "grid");

    sf.pack_forget();
    EXPECT_EQ(manager(sf.container()), "");
}

// --- NumEntry ------------------------------------------------------------------------------

TEST_F(WidgetsTest, NumEntryRangeAndFormat) {
    int calls = 0;
    // A double entry with initial value 100, format "%.1f", a change callback and an accepted
    // range of 50 to 1000.
    NumEntry ne(true, 100, "%.1f", [&] { ++calls; }, nullptr, NumEntry::Range{50, 1000});
    tk::Frame f(root());
    ne.create_entry(f);
    EXPECT_EQ(ne.str.get(), "100.0");

    // 20 is below 50, so validation fails, shows one box and restores the last good text "100.0"
    // without calling back.
    ne.str.set("20");
    EXPECT_FALSE(ne.validate());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "NumEntry");
    EXPECT_EQ(boxes[0].message, "Invalid numeric data. Please enter a valid number");
    EXPECT_EQ(ne.str.get(), "100.0");
    EXPECT_EQ(ne.get(), 100);
    EXPECT_EQ(calls, 0);

    // 75 is in range, so it is reformatted to "75.0" and the callback runs once.
    ne.str.set("75");
    EXPECT_TRUE(ne.validate());
    EXPECT_EQ(ne.str.get(), "75.0");
    EXPECT_EQ(ne.get(), 75);
    EXPECT_EQ(calls, 1);
    ne.str.set(" 75.00 ");  // same value: normalised, no callback
    EXPECT_TRUE(ne.validate());
    EXPECT_EQ(ne.str.get(), "75.0");
    EXPECT_EQ(calls, 1);

    struct Case {
        bool isDouble;
        std::string text;
        bool valid;
        std::string shown;  // text after validation
    };
    // Without a format, doubles show six decimals. Rejected text resets to zero: "abc", empty,
    // nan, inf and "1.5x" for doubles, and decimals or exponents for integers. Blanks around an
    // integer are accepted, so " 12 " shows "12".
    std::vector<Case> cases = {
        {true, "1e3", true, "1000.000000"},  {true, "-2.5", true, "-2.500000"},
        {true, "+4", true, "4.000000"},      {true, "abc", false, "0.000000"},
        {true, "", false, "0.000000"},       {true, "nan", false, "0.000000"},
        {true, "inf", false, "0.000000"},    {true, "1.5x", false, "0.000000"},
        {false, " 12 ", true, "12"},         {false, "12.5", false, "0"},
        {false, "-7", true, "-7"},           {false, "1e3", false, "0"},
    };
    for (const auto& c : cases) {
        NumEntry e(c.isDouble);
        e.create_entry(f);
        e.str.set(c.text);
        EXPECT_EQ(e.validate(), c.valid) << c.text;
        EXPECT_EQ(e.str.get(), c.shown) << c.text;
    }
    // The format must hold exactly one floating conversion; "%s" and "%f%f" throw.
    EXPECT_THROW(NumEntry(true, 0, "%s"), std::invalid_argument);
    EXPECT_THROW(NumEntry(true, 0, "%f%f"), std::invalid_argument);
    // "%%" gives a literal percent and "%5.2f" pads 3.14 to width 5, giving "x= 3.14%"; "%d" drops
    // the fraction of 75.9, giving "75".
    EXPECT_EQ(formatNumber("x=%5.2f%%", 3.14159), "x= 3.14%");
    EXPECT_EQ(formatNumber("%d", 75.9), "75");
}

TEST_F(WidgetsTest, NumEntryValidatesOnReturnAndStopsTheEvent) {
    int calls = 0;
    // An integer entry with initial value 5, no format and an accepted range of 0 to 10.
    NumEntry ne(false, 5, std::nullopt, [&] { ++calls; }, nullptr, NumEntry::Range{0, 10});
    tk::Frame f(root());
    f.pack();
    const tk::Window& e = ne.create_entry(f);
    e.pack();
    int reachedToplevel = 0;
    // Counts Returns that reach the root's binding, to show whether the entry stopped the event.
    root().bind("<Return>", [&] { ++reachedToplevel; });
    // The entry must be mapped before it can take the forced focus that the key event goes to.
    interp().update();
    interp().call("focus", "-force", e);
    interp().update();

    // 11 is above 10: one box is shown, the text is restored to "5", and the event never reaches
    // the root.
    ne.str.set("11");
    interp().call("event", "generate", e, "<Return>");
    interp().update();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ne.str.get(), "5");
    EXPECT_EQ(reachedToplevel, 0);

    // A valid 7 is taken, calls back once, and lets the event go on to the root binding.
    ne.str.set("7");
    interp().call("event", "generate", e, "<Return>");
    interp().update();
    EXPECT_EQ(ne.get(), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reachedToplevel, 1);
}

// --- MyDialog ------------------------------------------------------------------------------

class RangeDialog : public MyDialog {
public:
    RangeDialog(const tk::Window& master)
        : MyDialog(master, {.title = "Range"}), width(true, 100, "%.1f", {}, nullptr, NumEntry::Range{50, 1000}) {}
    NumEntry width;
    // applied counts apply calls; allow is what validate returns, so a test can refuse Ok without
    // an invalid entry.
    int applied = 0;
    bool allow = true;

protected:
    // Builds the entry in the default frame, checks how multicolumn frames nest, and returns the
    // entry.
    std::optional<tk::Window> body() override {
        tk::Window f = get_frame();
        tk::Window e = width.create_entry(f);
        e.grid({{"row", 0}, {"column", 0}});
        // Multicolumn sections share one row frame (inner -> side frame -> section -> row).
        auto row = [&](tk::Window w) {
            // Three parent steps lead from the inner frame to its row frame.
            for (int i = 0; i < 3; ++i) w = tk::Window(interp(), w.winfo("parent").str());
            return w.path();
        };
        // Two frames with the same sides and the multicolumn flag share one row, and that row is a
        // direct child of the dialog rather than the dialog itself.
        tk::Window g1 = get_frame(Side::top, Side::left, true);
        tk::Window g2 = get_frame(Side::top, Side::left, true);
        EXPECT_EQ(row(g1), row(g2));
        EXPECT_NE(row(g1), path());
        EXPECT_EQ(tk::Window(interp(), row(g1)).winfo("parent").str(), path());
        return e;
    }
    bool validate() override { return allow; }
    void apply() override { ++applied; }
};

TEST_F(WidgetsTest, DialogOkWithAnInvalidEntryStaysOpenEscapeGivesZero) {
    RangeDialog dlg(root());
    bool stillOpenAfterOk = false;
    // Each step waits for the dialog to be on screen, however slow the machine: a step that ran
    // before the modal wait began would leave the dialog waiting for ever.
    std::vector<tk::Timer> timers;
    // The reserve and the capacity check at the end of step cap rescheduling at 64 steps, about
    // 3.2 s at 50 ms each.
    timers.reserve(64);
    int stage = 0;
    // Stage 0 enters an out-of-range 20 and presses Ok once; stage 1 sends Escape on every step
    // until the dialog is gone.
    std::function<void()> step = [&] {
        const bool shown = dlg.exists() && interp().call("winfo", "viewable", dlg).str() == "1";
        if (shown && stage == 0) {
            dlg.width.str.set("20");
            dlg.ok();
            // Open with no result means Ok was refused by the entry's range check.
            stillOpenAfterOk = dlg.exists() && !dlg.result;
            stage = 1;
        } else if (shown && stage == 1) {
            interp().call("focus", "-force", dlg);
            interp().call("event", "generate", dlg, "<Escape>");  // again next step if it was lost
        }
        if (timers.size() < timers.capacity()) timers.push_back(interp().after(50ms, [&] { step(); }));
    };
    timers.push_back(interp().after(50ms, [&] { step(); }));
    // Blocks while running events; the timers perform all the actions from inside it.
    std::optional<int> result = dlg.do_modal();
    EXPECT_TRUE(stillOpenAfterOk);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "NumEntry");
    // Escape gives result 0 and no apply, and it destroys the dialog and releases the grab.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dlg.result, 0);
    EXPECT_EQ(dlg.applied, 0);
    EXPECT_FALSE(dlg.exists());
    EXPECT_EQ(interp().call("grab", "current").str(), "");
}

TEST_F(WidgetsTest, DialogOkButtonAppliesAndGivesOne) {
    RangeDialog dlg(root());
    // Building without the modal run allows the title and the transient master (the root, ".") to
    // be checked first.
    dlg.build();
    EXPECT_EQ(interp().call("wm", "title", dlg).str(), "Range");
    EXPECT_EQ(interp().call("wm", "transient", dlg).str(), ".");
    std::string okButton, cancelButton;
    // The button box is the last section: find the buttons by their texts.
    std::function<void(const std::string&)> find = [&](const std::string& w) {
        for (const auto& c : interp().call("winfo", "children", w).as_strings()) {
            if (interp().call("winfo", "class", c).str() == "Button") {
                std::string text = interp().call(c, "cget", "-text").str();
                (text == "Ok" ? okButton : cancelButton) = c;
            }
            find(c);
        }
    };
    find(dlg.path());
    ASSERT_FALSE(okButton.empty());
    EXPECT_EQ(interp().call(cancelButton, "cget", "-text").str(), "Dismiss");

    bool refused = false;
    // Runs inside do_modal. The first invoke is refused by validate and leaves the dialog open;
    // the second, with a valid 75, applies once and closes it with 1.
    tk::Timer t1 = interp().after(30ms, [&] {
        dlg.allow = false;
        interp().call(okButton, "invoke");
        refused = dlg.exists();
        dlg.allow = true;
        dlg.width.str.set("75");
        interp().call(okButton, "invoke");
    });
    EXPECT_EQ(dlg.do_modal(), 1);
    EXPECT_TRUE(refused);
    EXPECT_EQ(dlg.applied, 1);
    EXPECT_EQ(dlg.width.get(), 75);
    EXPECT_FALSE(dlg.exists());
}

// The modal run takes the grab once the dialog is mapped: when it already was (where `tkwait
// visibility` would hang), when the window manager maps it late, and when another application
// lets its grab go only after a while. A grab it cannot get is said on standard error.
TEST_F(WidgetsTest, DialogTakesTheGrabOnceMappedOrSaysWhyNot) {
    struct Row {
        const char* name;
        bool mappedBefore;  // mapped before do_modal
        int mapAfterMs;     // >= 0: withdrawn, and mapped this late
        int foreignMs;      // >= 0: another application holds a grab, let go this late (0: kept)
        bool grabbed;
    };
    const std::vector<Row> rows = {
        {"already visible", true, -1, -1, true},
        {"mapped late", false, 1300, -1, true},
        {"foreign grab let go", false, -1, 300, true},
        {"foreign grab kept", false, -1, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<tk::Interp> other;
        std::unique_ptr<tk::Widget> holder;
        // A second interpreter plays the other application that holds a grab on its own small
        // window.
        if (r.foreignMs >= 0) {
            other = std::make_unique<tk::Interp>();
            holder = std::make_unique<tk::Widget>(tk::Window::root(*other), "frame",
                                                  tk::Options{{"width", 20}, {"height", 20}});
            holder->pack({});
            other->update();
            other->call("grab", "set", *holder);
        }
        MyDialog dlg(root(), {.title = "Probe"});
        dlg.build();
        // Updating maps the dialog before do_modal starts, which is the case where waiting for
        // visibility would hang.
        if (r.mappedBefore) {
            interp().update();
            ASSERT_TRUE(dlg.winfo("ismapped").as_bool());
        } else if (r.mapAfterMs >= 0) {
            // Withdrawn, so do_modal starts on an unmapped dialog until the deiconify timer fires.
            interp().call("wm", "withdraw", dlg);
        }
        tk::Timer map, release;
        if (r.mapAfterMs >= 0)
            map = interp().after(std::chrono::milliseconds(r.mapAfterMs), [&] { interp().call("wm", "deiconify", dlg); });
        // A foreignMs of 0 means the grab is kept, so no release timer is set.
        if (r.foreignMs > 0)
            release = interp().after(std::chrono::milliseconds(r.foreignMs), [&] { other->call("grab", "release", *holder); });
        // Checks after the last scheduled event or the grab limit, whichever is later, plus 300
        // ms; "mapped late" checks at 1600 ms when grabLimit is below 1300 ms.
        const int checkAt = std::max({r.mapAfterMs, r.foreignMs, int(MyDialog::grabLimit.count())}) + 300;
        std::string grab = "(not checked)";
        // Records which window holds the grab, then cancels, which ends the modal run with 0.
        tk::Timer check = interp().after(std::chrono::milliseconds(checkAt), [&] {
            grab = interp().call("grab", "current").str();
            dlg.cancel();
        });
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(dlg.do_modal(), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (r.grabbed) {
            EXPECT_EQ(grab, dlg.path());
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(grab, dlg.path());
            EXPECT_NE(err.find("\"Probe\" runs without its input grab"), std::string::npos) << err;
            EXPECT_NE(err.find("another application has grab"), std::string::npos) << err;
        }
        // Releases the holder widget before the interpreter that owns its window.
        holder.reset();
        other.reset();
    }
}

// --- BalloonWidget -------------------------------------------------------------------------

class BalloonTest : public WidgetsTest {
protected:
    // Screen size is read for the edge placement test; nothing is read when the fixture skipped
    // the test.
    void SetUp() override {
        WidgetsTest::SetUp();
        if (IsSkipped()) return;
        screenW = static_cast<int>(root().winfo("screenwidth").as_int());
        screenH = static_cast<int>(root().winfo("screenheight").as_int());
    }
    // Puts the root window at (x, y) with a button filling it; returns the button.
    std::unique_ptr<tk::Widget> buttonAt(int x, int y) {
        // A 60x30 root at the given screen position, so the button's screen coordinates are known.
        interp().call("wm", "geometry", root(),
                      "60x30+" + std::to_string(x) + "+" + std::to_string(y));
        auto b = std::make_unique<tk::Widget>(root(), "button", tk::Options{{"text", "B"}});
        b->pack({{"fill", "both"}, {"expand", 1}});
        wait(30ms);
        return b;
    }
    int screenW = 0, screenH = 0;
};

TEST_F(BalloonTest, ShowsAfterTheDelayOnlyAndStatusFollows) {
    std::vector<std::optional<std::string>> status;
    // Records each status call; a call without arguments is stored as nullopt, meaning the status
    // was cleared.
    tk::Command statusCmd = interp().command([&](const tk::Args& a) {
        status.push_back(a.size() ? std::optional(a.str(0)) : std::nullopt);
    });
    // An 80 ms delay before the balloon shows.
    BalloonWidget balloon(root(), nullptr, {{"initwait", 80}, {"statuscommand", statusCmd.name()}});
    auto b = buttonAt(100, 100);
    balloon.bind(*b, "Open File", "Open a SPEC file");
    EXPECT_EQ(wmState(balloon), "withdrawn");

    // In and out before the delay: nothing shows.
    interp().call("event", "generate", *b, "<Enter>");
    // Enter starts a pending show and Leave cancels it, but the status still gets the text on
    // Enter and is cleared on Leave.
    EXPECT_TRUE(balloon.pending());
    interp().call("event", "generate", *b, "<Leave>");
    EXPECT_FALSE(balloon.pending());
    wait(150ms);
    EXPECT_EQ(wmState(balloon), "withdrawn");
    EXPECT_EQ(status, (std::vector<std::optional<std::string>>{"Open a SPEC file", std::nullopt}));

    // 150 ms is longer than the 80 ms delay, so the balloon is shown.
    interp().call("event", "generate", *b, "<Enter>");
    EXPECT_EQ(wmState(balloon), "withdrawn");
    wait(150ms);
    EXPECT_EQ(wmState(balloon), "normal");
    EXPECT_EQ(balloon.label().cget("text").str(), "Open File");
    // Below the widget, shifted by the offsets.
    EXPECT_EQ(balloon.winfo("x").as_int(), b->winfo("rootx").as_int() + 20);
    EXPECT_EQ(balloon.winfo("y").as_int(),
              b->winfo("rooty").as_int() + b->winfo("height").as_int() + 1);

    // A button press hides the balloon at once but leaves the status text set.
    interp().call("event", "generate", *b, "<ButtonPress>", "-button", 1);
    wait(10ms);
    EXPECT_EQ(wmState(balloon), "withdrawn");
    EXPECT_EQ(status.back(), "Open a SPEC file");  // a press keeps the status

    // Without a status text the balloon text serves; "balloon" state gives no status.
    balloon.bind(*b, "Only balloon");
    status.clear();
    interp().call("event", "generate", *b, "<Enter>");
    EXPECT_EQ(status, (std::vector<std::optional<std::string>>{"Only balloon"}));
    interp().call("event", "generate", *b, "<Leave>");
    // The on event switches the state to "balloon", in which Enter sends no status; the off event
    // sets "none", in which Enter does not even start a pending show.
    balloon.eventhandler().event(balloon.eventhandler().create("BalloonWidgetOnEvent"));
    EXPECT_EQ(balloon.cget("state"), "balloon");
    status.clear();
    interp().call("event", "generate", *b, "<Enter>");
    EXPECT_TRUE(status.empty());
    interp().call("event", "generate", *b, "<Leave>");
    balloon.eventhandler().event(balloon.eventhandler().create("BalloonWidgetOffEvent"));
    EXPECT_EQ(balloon.cget("state"), "none");
    interp().call("event", "generate", *b, "<Enter>");
    EXPECT_FALSE(balloon.pending());

    // Unbinding leaves the widget without our bindings.
    balloon.unbind(*b);
    // After unbinding, the button has no Enter script left.
    EXPECT_EQ(interp().call("bind", *b, "<Enter>").str(), "");
}

// Every balloon option reads back with cget, changes with configure, and is listed by configure
// without arguments; the top-level's own options still pass through.
TEST_F(BalloonTest, EveryBalloonOptionWorksThroughCgetAndConfigure) {
    std::vector<std::string> status;
    tk::Command statusCmd = interp().command([&](const tk::Args& a) { status.push_back(a.str(0)); });
    struct Row {
        const char* option;
        std::string initial, changed;
    };
    // Each row gives an option's initial value and a new one. Configure without arguments lists
    // entries of five words, the last being the current value.
    const std::vector<Row> rows = {
        {"initwait", "500", "120"},
        {"state", "both", "status"},
        {"relmouse", "none", "x"},
        {"statuscommand", "", statusCmd.name()},
        {"xoffset", "20", "-4"},
        {"yoffset", "1", "7"},
        {"label_justify", "left", "center"},
        {"label_background", "lightyellow", "#ffe"},
        {"hull_borderwidth", "0", "2"},
        {"hull_background", "0", "1"},
        {"hull_highlightthickness", "1", "3"},
        {"hull_highlightbackground", "black", "red"},
    };
    BalloonWidget balloon(root());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.option);
        EXPECT_EQ(balloon.cget(r.option), r.initial);
        balloon.configure({{r.option, r.changed}});
        EXPECT_EQ(balloon.cget(r.option), r.changed);
        EXPECT_EQ(balloon.cget(std::string("-") + r.option), r.changed);
        bool listed = false;
        for (const tk::Obj& entry : balloon.configure().as_list()) {
            auto words = entry.as_strings();
            if (words.size() == 5 && words[0] == std::string("-") + r.option) {
                listed = true;
                EXPECT_EQ(words[4], r.changed);
            }
        }
        EXPECT_TRUE(listed);
    }
    // label_justify is forwarded to the label widget.
    EXPECT_EQ(balloon.label().cget("justify").str(), "center");
    // The configured status command is the one called.
    balloon.showstatus("Zoom in");
    EXPECT_EQ(status, std::vector<std::string>{"Zoom in"});
    balloon.configure({{"statuscommand", ""}});
    balloon.showstatus("nobody listens");
    EXPECT_EQ(status.size(), 1u);
    // Options of the window itself, and refusals.
    balloon.configure({{"cursor", "watch"}});
    EXPECT_EQ(balloon.cget("cursor"), "watch");
    // A state outside the accepted words throws invalid_argument; an unknown option is rejected by
    // Tk as a TclError.
    EXPECT_THROW(balloon.configure({{"state", "sometimes"}}), std::invalid_argument);
    EXPECT_THROW(balloon.configure({{"no_such_option", 1}}), tk::TclError);
}

TEST_F(BalloonTest, StaysOnScreenAtTheRightAndBottomEdges) {
    BalloonWidget balloon(root(), nullptr, {{"initwait", 10}});
    // The button sits in the bottom-right corner, so placing the balloon below and to the right
    // would run off screen.
    auto b = buttonAt(screenW - 70, screenH - 40);
    balloon.bind(*b, "A rather long balloon text near the corner");
    interp().call("event", "generate", *b, "<Enter>");
    wait(80ms);
    ASSERT_EQ(wmState(balloon), "normal");
    const auto lw = balloon.label().winfo("reqwidth").as_int();
    const auto lh = balloon.label().winfo("reqheight").as_int();
    // The x is clamped so the balloon's right edge meets the screen edge, and the balloon moves
    // above the widget, one pixel clear of it.
    EXPECT_EQ(balloon.winfo("x").as_int(), screenW - lw);
    EXPECT_EQ(balloon.winfo("y").as_int(), b->winfo("rooty").as_int() - lh - 1);
}

TEST_F(BalloonTest, CanvasItemsGetTheirOwnBalloon) {
    // Zero offsets place the balloon exactly at the item's bounding box.
    BalloonWidget balloon(root(), nullptr, {{"initwait", 10}, {"xoffset", 0}, {"yoffset", 0}});
    interp().call("wm", "geometry", root(), "200x200+50+50");
    tk::Widget canvas(root(), "canvas", {{"width", 200}, {"height", 200}, {"highlightthickness", 0}, {"borderwidth", 0}});
    canvas.pack();
    canvas.call("create", "rectangle", 40, 50, 100, 80, "-fill", "red", "-tags", "peak");
    wait(30ms);
    balloon.tagbind(canvas, "peak", "Peak item");
    // Motion over the rectangle makes the canvas send Enter to the item tagged "peak".
    interp().call("event", "generate", canvas, "<Motion>", "-x", 60, "-y", 60);
    wait(60ms);
    ASSERT_EQ(wmState(balloon), "normal");
    EXPECT_EQ(balloon.label().cget("text").str(), "Peak item");
    // 39 and 81 are the left and bottom of the rectangle's bounding box, which Tk widens by its
    // outline.
    EXPECT_EQ(balloon.winfo("x").as_int(), canvas.winfo("rootx").as_int() + 39);
    EXPECT_EQ(balloon.winfo("y").as_int(), canvas.winfo("rooty").as_int() + 81);

    // An item that disappeared before the delay ends shows nothing.
    interp().call("event", "generate", canvas, "<Motion>", "-x", 150, "-y", 150);
    wait(10ms);
    EXPECT_EQ(wmState(balloon), "withdrawn");
    // Re-entering the item and then deleting it before the 10 ms delay ends must show nothing.
    interp().call("event", "generate", canvas, "<Motion>", "-x", 60, "-y", 60);
    canvas.call("delete", "peak");
    wait(60ms);
    EXPECT_EQ(wmState(balloon), "withdrawn");

    balloon.tagunbind(canvas, "peak");
    // After tagunbind, the tag has no Enter binding left.
    EXPECT_EQ(canvas.call("bind", "peak", "<Enter>").str(), "");
}

}  // namespace
}  // namespace quarvel
