// The counter list and the file browser under Xvfb.
#include <functional>

#include "FakeScanFile.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/SpecFileWidget.hpp"
#include "tk/testing/TkFixture.hpp"
#include "base/UserError.hpp"

using namespace quarvel;
using quarvel::testing::counterScan;
using quarvel::testing::FakeScanFile;

class CounterWidgetTest : public tk::testing::TkFixture {};

TEST_F(CounterWidgetTest, ButtonsFollowTheRulesAndReportClicks) {
    std::vector<std::string> log;
    // cb(k) returns a callback that logs "k name index state"; it holds the log by reference, so
    // log must outlive the widget.
    auto cb = [&](const char* k) {
        return [&log, k](const std::string& n, int i, int s) {
            log.push_back(std::string(k) + " " + n + " " + std::to_string(i) + " " + std::to_string(s));
        };
    };
    SpecCounterWidget w(root(), cb("x"), cb("y"), cb("m"));
    w.pack({{"fill", "both"}, {"expand", 1}});
    // On a new list Theta starts as X, Det's Y variable is 1 and no monitor is chosen.
    w.counters({"Theta", "Mon", "Det"});
    interp().update();
    EXPECT_EQ(w.xselec(), "Theta");
    EXPECT_EQ(w.monselec(), "none");
    EXPECT_EQ(interp().call("set", w.button("Det", "y").cget("variable")).as_int(), 1);
    // Two invokes of the same monitor button turn it on and off, logged as "m Mon 1 1" then "m Mon
    // 1 0", which leaves the monitor at "none".
    w.button("Mon", "mon").call("invoke");
    w.button("Mon", "mon").call("invoke");
    w.button("Theta", "y").call("invoke");
    w.button("Det", "x").call("invoke");
    // Each entry carries the counter's position in the list and the button's new state, e.g. Det
    // is position 2 and X switched on gives "x Det 2 1".
    EXPECT_EQ(log, (std::vector<std::string>{"m Mon 1 1", "m Mon 1 0", "y Theta 0 1", "x Det 2 1"}));
    EXPECT_EQ(w.monselec(), "none");
    EXPECT_EQ(w.xselec(), "Det");
    // Mon leaves the list and its row is hidden, while Det, still listed, stays the X counter.
    w.counters({"Phi", "Det"});
    interp().update();
    EXPECT_FALSE(w.button("Mon", "x").winfo("ismapped").as_bool()) << "rows that left the list are hidden";
    EXPECT_EQ(w.xselec(), "Det");
}

namespace {
struct FileWidgetTest : tk::testing::TkFixture {
    FakeScanFile file;
    std::vector<std::string> calls;
    void SetUp() override {
        TkFixture::SetUp();
        if (IsSkipped()) return;
        // Two hundred scans numbered 1 to 200, each with the counters Theta and Det.
        for (int n = 1; n <= 200; ++n) file.scans.push_back(counterScan(n, {"Theta", "Det"}));
    }
    // The callbacks log "cmd point row" for a scan chosen and "rm point" for one removed, so each
    // test can check what reached the page.
    std::unique_ptr<SpecFileWidget> make(int scanno) {
        auto w = std::make_unique<SpecFileWidget>(
            root(), file.name, file, scanno, std::nullopt,
            [this](int p, int r) { calls.push_back("cmd " + std::to_string(p) + " " + std::to_string(r)); },
            [this](int p) { calls.push_back("rm " + std::to_string(p)); });
        w->pack({{"fill", "both"}, {"expand", 1}});
        w->navframe().pack();
        return w;
    }
    // Each list line carries a tag "scan" plus its number, whose background shows the line's
    // state.
    std::string lineColour(SpecFileWidget& w, int line) {
        return w.text().call("tag", "cget", "scan" + std::to_string(line), "-background").str();
    }
};
}  // namespace

TEST_F(FileWidgetTest, OpensOnLastScanAndDecoratesOnlyNearTheView) {
    // Scan number 0 opens on the last scan: the entry shows 200.1 and the page gets "cmd 200 1"
    // once.
    auto w = make(0);
    ASSERT_TRUE(w->open());
    interp().update();
    EXPECT_EQ(w->current_entry().call("get").str(), "200.1");
    EXPECT_EQ(calls, std::vector<std::string>{"cmd 200 1"});
    EXPECT_EQ(lineColour(*w, 200), "#fcc");
    EXPECT_TRUE(w->arrow_label(200));
    EXPECT_FALSE(w->arrow_label(10)) << "far from the view: no arrow yet";
    EXPECT_EQ(w->text().call("get", "10.0", "10.end").str(), " 10.1 ascan th 0 1 4 1");
    // The key is bold on the lines near the view (after the arrow, which takes index 0).
    auto boldAt = [&](const char* index) {
        auto tags = w->text().call("tag", "names", index).as_strings();
        return std::find(tags.begin(), tags.end(), "bold") != tags.end();
    };
    // Index 0 holds the arrow, so column 3 falls in the key, which is bold, and column 9 in the
    // command, which is not.
    EXPECT_TRUE(boldAt("200.3"));
    EXPECT_FALSE(boldAt("200.9")) << "the command is in the normal font";
    EXPECT_FALSE(boldAt("10.2"));
    w->text().call("see", "10.0");
    interp().update();
    EXPECT_TRUE(w->arrow_label(10));
    EXPECT_TRUE(boldAt("10.2"));
}

TEST_F(FileWidgetTest, ClicksOnLinesAndArrows) {
    auto w = make(5);
    w->open();
    interp().update();
    auto bbox = w->text().call("bbox", "7.4").as_doubles();
    ASSERT_GE(bbox.size(), 2u);
    auto click = [&](const char* sequence) {
        interp().call("event", "generate", w->text(), "<Motion>", "-x", bbox[0] + 1, "-y", bbox[1] + 1);
        interp().call("event", "generate", w->text(), sequence, "-x", bbox[0] + 1, "-y", bbox[1] + 1);
    };
    click("<Control-Button-1>");
    interp().update();
    // Control-click sends row 0 and a plain click row 1 for the same scan 7, and the plain click
    // also makes it the browser's current index.
    EXPECT_EQ(calls.back(), "cmd 7 0");
    EXPECT_EQ(lineColour(*w, 7), "#fcc");
    // The button is released between the two clicks so the second one is not taken as part of a
    // drag.
    interp().call("event", "generate", w->text(), "<ButtonRelease-1>", "-x", bbox[0] + 1, "-y", bbox[1] + 1);
    click("<Button-1>");
    interp().update();
    EXPECT_EQ(calls.back(), "cmd 7 1");
    EXPECT_EQ(w->browser().currentidx(), 7);
    auto arrow = w->arrow_label(8);
    ASSERT_TRUE(arrow);
    std::string unmarked = arrow->cget("image").str();
    interp().update();
    EXPECT_TRUE(arrow->winfo("ismapped").as_bool());
    // Clicking an arrow marks its scan and swaps its image from the unmarked one.
    interp().call("event", "generate", *arrow, "<Button-1>");
    EXPECT_EQ(w->browser().marked(), std::vector<int>{8});
    EXPECT_NE(arrow->cget("image").str(), unmarked);
}

TEST_F(FileWidgetTest, ManualEntryAndNextOnGrownFile) {
    // Opened with -1, then "abc" typed as a scan key raises a single box titled "Error".
    auto w = make(-1);
    w->open();
    w->current_entry().call("delete", 0, "end");
    w->current_entry().call("insert", 0, "abc");
    interp().update();
    interp().call("focus", "-force", w->current_entry());
    interp().call("event", "generate", w->current_entry(), "<Return>");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    // The pending scan is what the file shows once it grows; the first next() rereads it and lists
    // 201 scans, the second moves the current scan to 201.1.
    file.pending.push_back(counterScan(201, {"Theta", "Det"}));
    w->next();
    EXPECT_EQ(w->browser().no_scans(), 201);
    EXPECT_EQ(w->text().call("get", "201.0", "201.end").str(), " 201.1 ascan th 0 1 4 1");
    w->next();
    EXPECT_EQ(w->current_entry().call("get").str(), "201.1");
}

// A failure of the page behind a click is reported as what it is: a failure meant for the user in
// its own box, any other through the background error handler; never as the reader's
// "Error getting scan info".
TEST_F(FileWidgetTest, PageFailureShowsItsOwnMessage) {
    std::function<void()> failure;
    // Only the command callback is given here; each click calls whatever failure is set at that
    // moment, so the same widget serves both cases.
    SpecFileWidget w(root(), file.name, file, 5, std::nullopt, [&](int, int) {
        if (failure) failure();
    });
    w.pack({{"fill", "both"}, {"expand", 1}});
    w.navframe().pack();
    ASSERT_TRUE(w.open());
    interp().update();

    failure = [] { throw UserError("Counter data and monitor data do not have same length", "Monitor Error"); };
    auto bbox = w.text().call("bbox", "7.4").as_doubles();
    ASSERT_GE(bbox.size(), 2u);
    interp().call("event", "generate", w.text(), "<Motion>", "-x", bbox[0] + 1, "-y", bbox[1] + 1);
    interp().call("event", "generate", w.text(), "<Button-1>", "-x", bbox[0] + 1, "-y", bbox[1] + 1);
    interp().call("event", "generate", w.text(), "<ButtonRelease-1>", "-x", bbox[0] + 1, "-y", bbox[1] + 1);
    interp().update();
    // A UserError shows in a box with its own title and message, and nothing reaches the
    // background error handler.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Monitor Error");
    EXPECT_EQ(boxes[0].message, "Counter data and monitor data do not have same length");
    EXPECT_TRUE(background_errors.empty());

    failure = [] { throw std::runtime_error("element \"Det 9.1\" already exists in \".g\""); };
    w.current_entry().call("delete", 0, "end");
    w.current_entry().call("insert", 0, "9");
    interp().call("focus", "-force", w.current_entry());
    interp().call("event", "generate", w.current_entry(), "<Return>");
    interp().update();
    // Any other exception, here from the Return in the entry, adds no box and goes to the
    // background error handler with its text intact.
    EXPECT_EQ(boxes.size(), 1u) << boxes.back().message;
    ASSERT_EQ(background_errors.size(), 1u);
    EXPECT_NE(std::string(background_errors[0].what()).find("already exists"), std::string::npos)
        << background_errors[0].what();
}

// What stays painted on the list: one hovered line at most, no text selection band, and the
// current scan's key back in "Current" after a rejected entry.
TEST_F(FileWidgetTest, ListKeepsNoStalePaint) {
    auto w = make(20);
    w->open();
    interp().update();
    auto at = [&](const char* index) {
        auto bbox = w->text().call("bbox", index).as_doubles();
        EXPECT_GE(bbox.size(), 2u);
        // A line out of view has no bbox; (0, 0) is returned after the failed expectation so the
        // test goes on.
        return bbox.size() >= 2 ? std::pair(bbox[0] + 1, bbox[1] + 1) : std::pair(0.0, 0.0);
    };
    // It counts the "scan" line tags painted with the hover colour.
    auto hovered = [&] {
        int n = 0;
        for (const auto& tag : w->text().call("tag", "names").as_strings())
            if (tag.rfind("scan", 0) == 0 && w->text().call("tag", "cget", tag, "-background").str() == lineHover) ++n;
        return n;
    };
    // The wheel scrolls the list under a pointer that does not move.
    auto [x, y] = at("@5,5 + 2 lines + 4 chars");
    // Each turn moves the pointer to the same place and then scrolls three units, so a different
    // line comes under a pointer that did not move.
    for (int turn = 0; turn < 6; ++turn) {
        interp().call("event", "generate", w->text(), "<Motion>", "-x", x, "-y", y);
        interp().update();
        w->text().call("yview", "scroll", 3, "units");
        interp().update();
    }
    interp().call("event", "generate", w->text(), "<Motion>", "-x", x, "-y", y + 1);
    interp().update();
    // One small move after the scrolling must leave at most one line painted as hovered.
    EXPECT_LE(hovered(), 1);

    // A Shift-click range leaves no selection band of the text widget.
    auto [x1, y1] = at("@5,5 + 1 lines + 4 chars");
    auto [x2, y2] = at("@5,5 + 4 lines + 4 chars");
    interp().call("event", "generate", w->text(), "<Motion>", "-x", x1, "-y", y1);
    interp().call("event", "generate", w->text(), "<Button-1>", "-x", x1, "-y", y1);
    interp().call("event", "generate", w->text(), "<ButtonRelease-1>", "-x", x1, "-y", y1);
    interp().call("event", "generate", w->text(), "<Motion>", "-x", x2, "-y", y2);
    interp().call("event", "generate", w->text(), "<Shift-Button-1>", "-x", x2, "-y", y2);
    interp().call("event", "generate", w->text(), "<Shift-ButtonRelease-1>", "-x", x2, "-y", y2);
    interp().update();
    // A click then a Shift-click selects a range of lines, yet the text widget's own "sel" tag
    // stays empty.
    EXPECT_EQ(w->text().call("tag", "ranges", "sel").str(), "");

    // A key that is refused does not stay in the entry.
    const std::string current = w->current_entry().call("get").str();
    w->current_entry().call("delete", 0, "end");
    // No scan 999 exists among the 200, so the key is refused with one box and the entry goes back
    // to the current scan's key.
    w->current_entry().call("insert", 0, "999");
    interp().call("focus", "-force", w->current_entry());
    interp().call("event", "generate", w->current_entry(), "<Return>");
    interp().update();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(w->current_entry().call("get").str(), current);
}
