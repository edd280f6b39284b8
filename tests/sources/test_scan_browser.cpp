#include <gtest/gtest.h>

#include <functional>

#include "FakeScanFile.hpp"
#include "sources/ScanBrowser.hpp"

using namespace quarvel;
using quarvel::testing::counterScan;
using quarvel::testing::FakeScanFile;

namespace {
struct RecordingView : ScanBrowserView {
    std::string list, text, current;
    std::map<int, std::string> colour;
    std::map<int, ArrowImage> arrows;
    std::vector<int> decorated;
    std::vector<std::string> errors;
    void showList(const std::string& l) override { list = l; }
    void setLines(const ScanListText& t) override { text = t.text; }
    void appendLines(const ScanListText& t) override { text += t.text; }
    void decorate(int line) override {
        decorated.push_back(line);
        arrows[line] = ArrowImage::unmarked;
    }
    void paint(int line, const char* c) override { colour[line] = c; }
    void arrow(int line, ArrowImage a) override { arrows[line] = a; }
    void showCurrent(int, const std::string& key) override { current = key; }
    void error(const std::string& t) override { errors.push_back(t); }
};

struct BrowserTest : ::testing::Test {
    FakeScanFile file;
    RecordingView view;
    std::vector<std::string> calls;
    void SetUp() override {
        for (int n = 1; n <= 20; ++n) file.scans.push_back(counterScan(n, {"Theta", "Det"}));
    }
    std::unique_ptr<ScanBrowser> make(int scanno) {
        auto b = std::make_unique<ScanBrowser>(file, view, scanno);
        b->command = [this](int p, int r) { calls.push_back("cmd " + std::to_string(p) + " " + std::to_string(r)); };
        b->removecommand = [this](int p) { calls.push_back("rm " + std::to_string(p)); };
        b->clearcommand = [this] { calls.push_back("clear"); };
        return b;
    }
};
}  // namespace

TEST_F(BrowserTest, OpeningOutOfRangeShowsLastScan) {
    for (int start : {0, -3, 21, 99}) {
        calls.clear();
        auto b = make(start);
        ASSERT_TRUE(b->open());
        EXPECT_EQ(b->currentidx(), 20) << start;
        EXPECT_EQ(calls, std::vector<std::string>{"cmd 20 1"});
    }
    auto b = make(4);
    b->open();
    EXPECT_EQ(b->currentidx(), 4);
    EXPECT_EQ(view.current, "4.1");
    EXPECT_STREQ(view.colour[4].c_str(), lineCurrent);
}

TEST_F(BrowserTest, ListTextIsOneLinePerScanWithBoldKey) {
    file.scans[1].order = 2;
    auto t = makeScanListText(file, 1, 3);
    EXPECT_EQ(t.text, " 1.1 ascan th 0 1 4 1\n 2.2 ascan th 0 1 4 1\n 3.1 ascan th 0 1 4 1\n");
    EXPECT_EQ(t.boldLength, (std::vector<int>{5, 5, 5}));
}

TEST_F(BrowserTest, DecorationRangeAndLazyArrows) {
    EXPECT_EQ(decorationRange(0.0, 0.25, 20), std::pair(1, 7));
    EXPECT_EQ(decorationRange(0.5, 1.0, 20), std::pair(8, 20));
    auto b = make(1);
    b->open();
    b->scrolled(0.0, 0.25);
    EXPECT_TRUE(b->decorated(7));
    EXPECT_FALSE(b->decorated(8));
    b->mark(15);  // not decorated yet: no arrow drawn
    EXPECT_EQ(view.arrows.count(15), 0u);
    b->scrolled(0.6, 0.8);
    EXPECT_EQ(view.arrows[15], ArrowImage::marked);
    auto before = view.decorated.size();
    b->scrolled(0.6, 0.8);
    EXPECT_EQ(view.decorated.size(), before) << "each line is decorated once";
}

TEST_F(BrowserTest, ControlClickAddsAndRemoves) {
    auto b = make(12);
    b->open();
    calls.clear();
    b->controlClick(12);
    EXPECT_TRUE(calls.empty()) << "control-click on the current scan alone does nothing";
    b->controlClick(14);
    b->controlClick(14);
    EXPECT_EQ(calls, (std::vector<std::string>{"cmd 14 0", "rm 14"}));
    EXPECT_STREQ(view.colour[14].c_str(), linePlain);
}

TEST_F(BrowserTest, ShiftRangesIncludeClickedScanBothWays) {
    auto b = make(10);
    b->open();
    calls.clear();
    b->shiftClick(12);
    EXPECT_EQ(b->multiple_selection(), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(calls, (std::vector<std::string>{"cmd 10 0", "cmd 11 0", "cmd 12 0"}));
    calls.clear();
    b->shiftClick(9);  // anchor: last of the selection
    EXPECT_EQ(b->multiple_selection(), (std::vector<int>{9, 10, 11, 12}));
    b->select(3);
    EXPECT_TRUE(b->multiple_selection().empty());
    EXPECT_STREQ(view.colour[9].c_str(), linePlain);
}

TEST_F(BrowserTest, MarksToggleAndShiftMarkRanges) {
    auto b = make(1);
    b->open();
    b->scrolled(0, 1);
    b->mark(3);
    b->mark(3);
    EXPECT_TRUE(b->marked().empty());
    EXPECT_EQ(view.arrows[3], ArrowImage::unmarked);
    b->mark(6);
    b->shiftMarkClick(4);
    b->shiftMarkExtend(5);
    b->shiftMarkExtend(6);
    b->shiftMarkExtend(5);  // passing an arrow twice
    EXPECT_EQ(view.arrows[5], ArrowImage::pending);
    b->shiftMarkClick(5);
    EXPECT_EQ(b->marked(), (std::vector<int>{4}));
    EXPECT_EQ(view.arrows[5], ArrowImage::unmarked);
    EXPECT_EQ(view.arrows[6], ArrowImage::unmarked) << "6 was marked and got toggled once";
    EXPECT_FALSE(b->clic_for_mark());
    EXPECT_EQ(b->markedNumbers(), std::vector<long>{4});
}

TEST_F(BrowserTest, NextOnLastScanRereadsThenMoves) {
    auto b = make(-1);
    b->open();
    int updates = file.updates;
    EXPECT_GE(updates, 1) << "selecting the last scan re-reads first";
    file.pending.push_back(counterScan(21, {"Theta", "Det"}));
    calls.clear();
    b->next();
    EXPECT_EQ(b->currentidx(), 20);
    EXPECT_EQ(b->no_scans(), 21);
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(view.text.find(" 21.1 "), std::string::npos);
    EXPECT_EQ(view.list, file.list());
    b->next();
    EXPECT_EQ(b->currentidx(), 21);
    b->prev();
    EXPECT_EQ(b->currentidx(), 20);
}

TEST_F(BrowserTest, FollowMovesToNewLastOnlyFromLastScan) {
    auto b = make(-1);
    b->open();
    file.pending.push_back(counterScan(21, {"Theta", "Det"}));
    calls.clear();
    b->follow();
    EXPECT_EQ(b->currentidx(), 21);
    EXPECT_EQ(calls, std::vector<std::string>{"cmd 21 1"});
    b->select(5);
    file.pending.push_back(counterScan(22, {"Theta", "Det"}));
    calls.clear();
    b->follow();
    EXPECT_EQ(b->currentidx(), 5);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(b->no_scans(), 22);
    calls.clear();
    b->select(22);
    b->follow();  // nothing new
    EXPECT_EQ(calls, std::vector<std::string>{"cmd 22 1"});
}

// A followed file read again from the start (emptied, recreated header first, rewritten):
// the lines are written anew, marks on old positions dropped, and following goes on without
// error boxes, on the new last scan when the user was on the last one, else on the current
// position drawn again from the new file; an emptied file clears the view.
TEST_F(BrowserTest, FileReadAgainFromTheStartRewritesTheList) {
    auto b = make(-1);
    b->open();
    b->mark(3);
    b->mark(20);
    struct Step {
        const char* what;
        std::vector<int> numbers;  // the scans after the change
        int current;               // the current position afterwards
    };
    for (const auto& step : std::vector<Step>{{"emptied", {}, 0},
                                              {"recreated with one scan", {1}, 1},
                                              {"rewritten with more", {5, 6, 7}, 3},
                                              {"rewritten with fewer", {8}, 1}}) {
        SCOPED_TRACE(step.what);
        std::vector<quarvel::testing::FakeScan> scans;
        for (int n : step.numbers) scans.push_back(counterScan(n, {"Theta", "Det"}));
        file.rewritten = scans;
        calls.clear();
        b->follow();
        EXPECT_EQ(b->no_scans(), int(step.numbers.size()));
        EXPECT_EQ(b->currentidx(), step.current);
        EXPECT_EQ(view.list, file.list());
        std::string lines;
        for (int n : step.numbers) lines += " " + std::to_string(n) + ".1 " + counterScan(n, {}).command + "\n";
        EXPECT_EQ(view.text, lines);
        EXPECT_TRUE(b->marked().empty());
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_EQ(calls, std::vector<std::string>{step.current ? "cmd " + std::to_string(step.current) + " 1" : "clear"});
    }
    // Away from the last scan the current position stays (within the new list) and is drawn
    // again: the old curve held the old file's data under the same key.
    file.rewritten = std::vector<quarvel::testing::FakeScan>{counterScan(5, {}), counterScan(6, {}), counterScan(7, {})};
    b->follow();
    b->select(1);
    file.rewritten = std::vector<quarvel::testing::FakeScan>{counterScan(9, {}), counterScan(10, {})};
    calls.clear();
    EXPECT_TRUE(b->follow());
    EXPECT_EQ(b->currentidx(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"cmd 1 1"});
    EXPECT_STREQ(view.colour[1].c_str(), lineCurrent);
    // The same through Next on the last scan, away from auto-follow.
    b->select(2);
    file.rewritten = std::vector<quarvel::testing::FakeScan>{counterScan(1, {}), counterScan(2, {})};
    calls.clear();
    b->next();
    EXPECT_EQ(calls, std::vector<std::string>{"cmd 2 1"});
}

// A reader that refuses the followed file (binary data written into it) gives one box naming
// the file and the reason, and the tick tells its caller to stop.
TEST_F(BrowserTest, FollowedFileTheReaderRefusesGivesOneBoxWithNameAndReason) {
    struct Refusing : FakeScanFile {
        bool refuse = false;
        int update() override {
            if (refuse) throw ScanFileError("binary data (a NUL byte) at line 7");
            return FakeScanFile::update();
        }
    } refusing;
    refusing.scans = file.scans;
    ScanBrowser b(refusing, view, -1);
    ASSERT_TRUE(b.open());
    EXPECT_TRUE(b.follow());
    refusing.refuse = true;
    EXPECT_FALSE(b.follow());
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0],
              "Error getting scan list in file /data/run.spec\nbinary data (a NUL byte) at line 7\nauto-follow stopped");
}

TEST_F(BrowserTest, ManualEntryAndBadKeys) {
    file.scans[6].order = 2;
    auto b = make(1);
    b->open();
    b->manualSelect("7.2");
    EXPECT_EQ(b->currentidx(), 7);
    b->manualSelect(" 9 ");
    EXPECT_EQ(b->currentidx(), 9);
    for (const char* bad : {"", "a", "1.2.3", "7.x"}) b->manualSelect(bad);
    EXPECT_EQ(view.errors.size(), 4u);
    b->manualSelect("99");
    EXPECT_EQ(view.errors.back(), "Error bad index of scan in spec file\nno scan 99.1");
    EXPECT_EQ(b->currentidx(), 9);
}

// The reader's failure keeps its reason on the box's second line; anything else thrown is a
// fault of the program and reaches the caller (in the application, the background error
// handler) instead of a box that blames the file.
TEST_F(BrowserTest, ReaderFailuresGiveTheirBoxesWithTheReason) {
    struct FailingList : FakeScanFile {
        bool fault = false;
        std::string list() override {
            if (fault) throw std::logic_error("list asked before the index");
            throw ScanFileError("/data/run.spec: cannot read: Permission denied");
        }
    } bad;
    ScanBrowser b(bad, view, 0);
    EXPECT_FALSE(b.open());
    EXPECT_EQ(view.errors, std::vector<std::string>{"Error getting scan list in file\n/data/run.spec: cannot read: Permission denied"});
    bad.fault = true;
    view.errors.clear();
    EXPECT_THROW(b.open(), std::logic_error);
    EXPECT_TRUE(view.errors.empty());
}

// Every operation that changes the current scan: a reader failure on that scan is "Error getting
// scan info"; a failure of the page's command is not the reader's and reaches the caller as it is.
TEST_F(BrowserTest, OnlyReaderFailuresBecomeScanInfoErrors) {
    struct KeyFails : FakeScanFile {
        int failing = 0;
        ScanKey key(int pos) override {
            if (pos == failing) throw ScanFileError("unreadable");
            return FakeScanFile::key(pos);
        }
    } keyed;
    for (int n = 1; n <= 20; ++n) keyed.scans.push_back(counterScan(n, {"Theta", "Det"}));
    struct Op {
        const char* name;
        int target;  // the scan the operation makes current
        std::function<void(ScanBrowser&)> run;
    };
    const std::vector<Op> ops = {
        {"select", 3, [](ScanBrowser& b) { b.select(3); }},
        {"selectno", 4, [](ScanBrowser& b) { b.selectno("4.1"); }},
        {"manual entry", 6, [](ScanBrowser& b) { b.manualSelect("6"); }},
        {"prev", 9, [](ScanBrowser& b) { b.prev(); }},
        {"next", 11, [](ScanBrowser& b) { b.next(); }},
        {"last", 20, [](ScanBrowser& b) { b.last(); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        RecordingView v;
        ScanBrowser b(keyed, v, 10);
        ASSERT_TRUE(b.open());
        // The page's command fails (a data event, the graph, BLT): its own message, no box here.
        b.command = [](int, int) { throw std::runtime_error("graph refused the curve"); };
        try {
            op.run(b);
            ADD_FAILURE() << "the page's failure was swallowed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "graph refused the curve");
        }
        EXPECT_TRUE(v.errors.empty()) << v.errors.front();
        // The reader fails on the scan: the reader's box, the page is not called.
        int calls = 0;
        b.command = [&](int, int) { ++calls; };
        b.select(10);
        calls = 0;
        keyed.failing = op.target;
        op.run(b);
        keyed.failing = 0;
        EXPECT_EQ(v.errors, std::vector<std::string>{"Error getting scan info\nunreadable"});
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(b.currentidx(), 10);
    }
    // Following a growing file onto its new last scan: the same split.
    RecordingView v;
    ScanBrowser b(keyed, v, 20);
    ASSERT_TRUE(b.open());
    b.command = [](int, int) { throw std::runtime_error("graph refused the curve"); };
    keyed.pending.push_back(counterScan(21, {"Theta", "Det"}));
    EXPECT_THROW(b.follow(), std::runtime_error);
    EXPECT_TRUE(v.errors.empty());
}

TEST_F(BrowserTest, ExtractionArgumentsAndName) {
    file.name = "/data/my.run.spec";
    auto b = make(1);
    b->open();
    b->mark(7);
    b->mark(3);
    EXPECT_EQ(b->proposedOutName(), "my.out");
    EXPECT_EQ(b->scriptArguments("x=Theta:y=Det:m=none", true),
              (std::vector<std::string>{"/data/my.run.spec", "7", "3", "x=Theta:y=Det:m=none"}));
}
