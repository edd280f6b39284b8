// The shared-memory page without widgets: the label parser, the X range rule, and the survey
// of a simulated SPEC version (new scans, new points, aborts, a version that stops and comes
// back), the column settings of a plain array and what a poll reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "FakeScanFile.hpp"
#include "FakeShm.hpp"
#include "sources/ShmPage.hpp"
#include "FlatEvent.hpp"
#include "base/Output.hpp"

using namespace quarvel;
namespace de = quarvel::dataevents;
using quarvel::testing::FakeShm;

namespace {

// The cases pin down buildlist: blanks split labels and other whitespace such as a tab does not. A
// braced group is one label even with blanks inside, and text glued after the closing brace joins
// it, so "{a b}c" gives "a bc". Empty braces give an empty label, and a brace never closed takes
// the rest of the text.
TEST(ShmPageRules, LabelListParser) {
    struct Case {
        const char* text;
        std::vector<std::string> labels;
    } cases[] = {
        {"Theta  Monitor {Det 1}", {"Theta", "Monitor", "Det 1"}},
        {"", {}},
        {"  Theta", {"Theta"}},
        {"{a b}c d", {"a bc", "d"}},
        {"a\tb c", {"a\tb", "c"}},  // only the blank separates
        {"a {} b", {"a", "", "b"}},
        {"x {unclosed y", {"x", "unclosed y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(buildlist(c.text), c.labels);
    }
}

// pointCount reads the text as the index of the last point, so "0" counts 1 point and "40" counts
// 41. Anything that is not a plain non-negative integer counts 0, including a leading blank.
// scanRange below does accept blanks around its bounds.
TEST(ShmPageRules, PointCountAndScanRange) {
    struct Count {
        const char* nopts;
        long count;
    } counts[] = {{"", 0}, {"0", 1}, {"40", 41}, {"x", 0}, {"-1", 0}, {"3.5", 0}, {" 3", 0}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.nopts);
        EXPECT_EQ(pointCount(c.nopts), c.count);
    }
    using R = std::optional<std::pair<double, double>>;
    // scanRange gives the bounds as written, even when reversed ("20","10" stays 20..10). It gives
    // none when the type is "16", when a bound does not parse, or when a bound overflows a double
    // as 1e400 does. An empty type is not a time scan.
    struct Range {
        const char *beg, *end, *type;
        R range;
    } ranges[] = {
        {"10", "20", "0", R({10, 20})},
        {"20", "10", "0", R({20, 10})},
        {"10", "20", "16", std::nullopt},  // a time scan has no fixed range
        {"", "20", "0", std::nullopt},     // a bound that is not a number: none
        {"10", "abc", "0", std::nullopt},
        {"1e400", "2", "0", std::nullopt},
        {" -1.5 ", "2", "", R({-1.5, 2})},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::string(r.beg) + " " + r.end + " " + r.type);
        EXPECT_EQ(scanRange(r.beg, r.end, r.type), r.range);
    }
}

// Each callback of the page is recorded here: flattened data events, error-box texts, opened file
// paths and the statistics values. Tests can then compare what the page emitted, in order.
struct ShmPageTest : ::testing::Test {
    quarvel::testing::FakeShmInstalled lib;
    FakeShm& shm = *lib.shm;
    quarvel::testing::RecordingPanel panel;
    CounterSelection counters;
    std::vector<quarvel::testing::FlatEvent> events;
    std::vector<std::string> errors, opened;
    std::vector<ScanInfoValues> infos;  // what the statistics panel was told
    std::unique_ptr<ShmPage> page;

    // Every test starts with version "fourc" publishing a 100-row scan array whose five column
    // labels match the layout built by row() below.
    void SetUp() override { shm.scanArray("fourc", 100, {"Theta", "Epoch", "Monitor", "Det", "Fluo"}); }

    // The page is built first because the three CounterSelection callbacks dereference page when a
    // counter is clicked. A scan array is then handed the counter list and fills it from the
    // scan's labels. Any other array gets its column settings instead.
    void open(const std::string& array = "SCAN_D", std::optional<std::string> env = "SCAN_D_ENV") {
        page = std::make_unique<ShmPage>(
            "fourc", array, env, [this](dataevents::AnyDataEvent&& e) { events.push_back(quarvel::testing::flatten(e)); },
            [this](const ScanInfoValues& v) { infos.push_back(v); }, [this](const std::string& t) { errors.push_back(t); },
            [this](const std::string& p) { opened.push_back(p); });
        page->setPanel(&panel);
        counters = CounterSelection(
            [this](const std::string& n, int i, int s) { page->xscan_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page->yscan_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page->monscan_cntcom(n, i, s); });
        if (page->isScan()) {
            page->setCounters(&counters);
            page->scan_counters();
        } else {
            page->column_settings();
        }
    }
    // poll(true) polls as if the page body is visible. Only the events of this one poll are
    // returned, as their describe() strings.
    std::vector<std::string> poll() {
        events.clear();
        page->poll(true);
        std::vector<std::string> d;
        for (const auto& e : events) d.push_back(e.describe());
        return d;
    }
    // One row in the column order of SetUp's labels: Theta=x, Epoch=100+x, Monitor=1000 always,
    // Det=det, Fluo=det/2. For example, row(10, 5) gives {10, 110, 1000, 5, 2.5}.
    static std::vector<double> row(double x, double det) { return {x, 100 + x, 1000, det, det / 2}; }
    // Returns the first recorded event with that name, or null when none fired. Tests assert it is
    // non-null before they read its data.
    const quarvel::testing::FlatEvent* first(const std::string& name) const {
        for (const auto& e : events)
            if (e.name == name) return &e;
        return nullptr;
    }
};

using Events = std::vector<std::string>;

// Plot list "3,4,,1" picks columns Det, Fluo and Epoch and skips the empty entry, but the Y curves
// are drawn in column order: Epoch, Det, Fluo. The limit is sent before and after the reset. Only
// the start row is written, so nopts is 1.
TEST_F(ShmPageTest, ANewScanDrawsSpecsPlotListOverItsFixedRange) {
    open();
    shm.startScan("fourc", "#S 12  ascan  th 10 20  10 1", 10, 20, "3,4,,1", row(10, 5));
    EXPECT_EQ(poll(), (Events{"LimitDataEvent 10 20", std::string(de::ResetEvent::name), "LimitDataEvent 10 20", "XLabelDataEvent Theta",
                              "XNewDataEvent Theta", "YNewDataEvent Epoch <- Theta", "YNewDataEvent Det <- Theta",
                              "YNewDataEvent Fluo <- Theta", std::string(de::MonRemoveDataEvent::name)}));
    EXPECT_EQ(panel.shown.state, "Ready");
    EXPECT_EQ(panel.shown.current_scan, "#S 12  ascan  th 10 20  10 1");
    EXPECT_EQ(page->nopts(), 1);
    // Every non-empty entry of a new scan's plot list counts, in column order.
    EXPECT_EQ(counters.ylabels(), (std::vector<std::string>{"Epoch", "Det", "Fluo"}));
    // The scan number is the word after "#S" in the title.
    EXPECT_EQ(page->scan().value(), "12");
    // Nothing written since: nothing is read and nothing fired.
    const long calls = shm.calls;
    EXPECT_EQ(poll(), Events{});
    EXPECT_LE(shm.calls - calls, 2);  // the two write counters
}

// Each step writes its points and then polls once. The expected events carry one update per curve
// with the count of new points ("+2"), followed by the ask-active event. A step that writes
// nothing fires nothing.
TEST_F(ShmPageTest, NewPointsArriveAsOneUpdatePerCurveThenAskActive) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
    poll();
    struct Step {
        std::vector<double> xs;  // the points written before the poll
        Events fired;
        std::optional<std::pair<double, double>> range;
    } steps[] = {
        {{11, 12}, {"XUpdateDataEvent Theta +2", "YUpdateDataEvent Det +2", std::string(de::AskActiveElemEvent::name)}, std::pair(10.0, 20.0)},
        {{13}, {"XUpdateDataEvent Theta +1", "YUpdateDataEvent Det +1", std::string(de::AskActiveElemEvent::name)}, std::pair(10.0, 20.0)},
        {{}, {}, std::pair(10.0, 20.0)},
        {{14, 20},
         {std::string(de::ResetLimitDataEvent::name), "XUpdateDataEvent Theta +2", "YUpdateDataEvent Det +2", std::string(de::AskActiveElemEvent::name)},
         std::nullopt},
    };
    // Point 0 is the start row, so new points are numbered from 1. After each step nopts equals
    // the next free index k. For example, after the first step k is 3 and nopts is 3.
    long k = 1;
    // In the fourth step, writing 14 and 20 makes the page drop its fixed range:
    // ResetLimitDataEvent fires ahead of the updates and range() turns to none.
    for (const auto& s : steps) {
        SCOPED_TRACE(k);
        for (double x : s.xs) shm.point("fourc", k++, row(x, x * 2));
        EXPECT_EQ(poll(), s.fired);
        EXPECT_EQ(page->range(), s.range);
        EXPECT_EQ(page->nopts(), k);
    }
    // The values are those of the new points only.
    shm.point("fourc", k, row(19, 7));
    shm.point("fourc", k + 1, row(18, 9));
    poll();
    ASSERT_TRUE(first(std::string(de::YUpdateDataEvent::name)));
    EXPECT_EQ(first(std::string(de::YUpdateDataEvent::name))->ydata, (std::vector<double>{7, 9}));
    EXPECT_EQ(first(std::string(de::XUpdateDataEvent::name))->xdata, (std::vector<double>{19, 18}));
    EXPECT_EQ(panel.shown.state, "Scan in progress");
}

// shm.rowsRead counts rows fetched from the array. Two new points cost two rows both near the
// start and after about ninety points, so the page reads only rows past those it already holds.
TEST_F(ShmPageTest, PollCostFollowsNewPointsNotScanLength) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 0 100  99 1", 0, 100, "3", row(0, 1));
    poll();
    long k = 1;
    auto rowsForTwoPoints = [&] {
        const long before = shm.rowsRead;
        shm.point("fourc", k, row(double(k), 1));
        shm.point("fourc", k + 1, row(double(k + 1), 1));
        k += 2;
        poll();
        return shm.rowsRead - before;
    };
    const long early = rowsForTwoPoints();
    while (k < 90) shm.point("fourc", k, row(double(k), 1)), ++k;
    poll();
    EXPECT_EQ(early, 2);
    EXPECT_EQ(rowsForTwoPoints(), 2);
}

// An "aborted" flag in the environment fires a single limit event with no bounds. It also clears
// range() and sets the state line to "Aborted".
TEST_F(ShmPageTest, AnAbortClearsTheRangeAndSaysAborted) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
    poll();
    shm.setenv("fourc", {{"aborted", "1"}});
    EXPECT_EQ(poll(), Events{"LimitDataEvent none"});
    EXPECT_EQ(page->range(), std::nullopt);
    EXPECT_EQ(panel.shown.state, "Aborted");
}

// Pass 0 switches the panel off while the body is visible. Pass 1 switches it on but polls with a
// hidden body. In both, no library call is made and nothing fires. The array stays flagged as
// updated, so the two points are still there to read afterwards.
TEST_F(ShmPageTest, SwitchOffAndHiddenBodyReadNothingThenCatchUp) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
    poll();
    shm.point("fourc", 1, row(11, 1));
    shm.point("fourc", 2, row(12, 1));
    for (int hidden = 0; hidden < 2; ++hidden) {
        SCOPED_TRACE(hidden ? "hidden" : "switch off");
        panel.on = hidden;
        const long calls = shm.calls;
        events.clear();
        page->poll(!hidden);
        EXPECT_EQ(shm.calls, calls);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(shm.isupdated("fourc", "SCAN_D"));
    }
    // With the switch on and the body visible, both pending points arrive together as one update
    // per curve.
    panel.on = true;
    EXPECT_EQ(poll(), (Events{"XUpdateDataEvent Theta +2", "YUpdateDataEvent Det +2", std::string(de::AskActiveElemEvent::name)}));
}

// Each case starts a scan with plot list "3" (Det), optionally clicks Fluo, then starts a second
// scan with new labels. Without a click, the new scan's plot list decides. After a click, the
// whole selection, Det included, is kept at the columns its labels now have, even with an empty
// plot list. When none of the chosen labels remain, the last counter is taken, as Apd at column 2
// shows.
TEST_F(ShmPageTest, ANewScanKeepsTheUsersYChoicesWhileTheirLabelsRemain) {
    struct Case {
        const char* name;
        bool userClicksFluo;
        std::vector<std::string> nextLabels;
        std::vector<YSelection::Entry> y;
        const char* plotlist = "3";  // of the second scan
    } cases[] = {
        {"SPEC's plot list", false, {"Phi", "Epoch", "Monitor", "Det", "Fluo"}, {{3, "Det"}}},
        {"SPEC's empty plot list: no Y", false, {"Phi", "Epoch", "Monitor", "Det", "Fluo"}, {}, ""},
        {"the user's choice, whatever SPEC's plot list", true, {"Phi", "Fluo", "Monitor", "Det"}, {{3, "Det"}, {1, "Fluo"}}, ""},
        {"kept at its new column, in the order chosen", true, {"Phi", "Fluo", "Monitor", "Det"}, {{3, "Det"}, {1, "Fluo"}}},
        {"gone: the last counter", true, {"Phi", "Monitor", "Apd"}, {{2, "Apd"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again so each case starts from a fresh 100-row array; open() then replaces
        // the page.
        SetUp();
        open();
        shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
        poll();
        if (c.userClicksFluo) counters.clickY("Fluo", true);
        std::string titles;
        for (const auto& l : c.nextLabels) titles += l + " ";
        shm.setenv("fourc", {{"axistitles", titles}});
        shm.startScan("fourc", "#S 2  ascan  phi 0 1  10 1", 0, 1, c.plotlist, row(0, 5));
        poll();
        EXPECT_EQ(std::vector<YSelection::Entry>(page->Y_counter_sel().begin(), page->Y_counter_sel().end()), c.y);
        EXPECT_EQ(counters.ylabels().size(), c.y.size()) << "the counter list ticks what is drawn";
        // X is always column 0 of the new labels, and the new scan's poll opens with a limit
        // event.
        EXPECT_EQ(page->X_counter_sel(), std::pair(0, c.nextLabels.front()));
        EXPECT_EQ(events.front().name, std::string(de::LimitDataEvent::name));
    }
}

// "Show data" and the selection text list the Y columns as the page holds them: SPEC's plot
// list in column order, then the user's clicks in the order made, whatever the columns.
TEST_F(ShmPageTest, YCountersKeepTheOrderOfChoice) {
    using L = std::vector<std::string>;
    // choice().y is the Y list as the page holds it, the one "Show data" lists.
    auto ysel = [&] { return page->choice().y; };
    open();
    // Plot list "4,3" is given Fluo first, yet the selection and the curves follow column order:
    // Det, Fluo.
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "4,3", row(10, 5));
    poll();
    EXPECT_EQ(ysel(), (L{"Det", "Fluo"})) << "SPEC's plot list: column order";
    L drawn;
    for (const auto& e : events)
        if (e.name == de::YNewDataEvent::name) drawn.push_back(e.describe());
    EXPECT_EQ(drawn, (L{"YNewDataEvent Det <- Theta", "YNewDataEvent Fluo <- Theta"}));

    // A click appends to the end, and unticking then ticking again moves a label to the end. So
    // Det goes from first to last, then Fluo follows it.
    counters.clickY("Epoch", true);
    EXPECT_EQ(ysel(), (L{"Det", "Fluo", "Epoch"}));
    counters.clickY("Det", false);
    counters.clickY("Det", true);
    EXPECT_EQ(ysel(), (L{"Fluo", "Epoch", "Det"}));
    counters.clickY("Fluo", false);
    counters.clickY("Fluo", true);
    EXPECT_EQ(ysel(), (L{"Epoch", "Det", "Fluo"})) << "given up and chosen again: at the end";
    EXPECT_EQ(counters.ywishes(), ysel()) << "the ticks agree";

    // A new scan with the columns shuffled keeps the order of choice.
    shm.setenv("fourc", {{"axistitles", "Theta Fluo Det Monitor Epoch"}});
    // With the user's choices standing, plot list "1" changes nothing. The entries keep their
    // order and take their new columns: Epoch 4, Det 2, Fluo 1.
    shm.startScan("fourc", "#S 2  ascan  th 0 1  10 1", 0, 1, "1", row(0, 5));
    poll();
    EXPECT_EQ(ysel(), (L{"Epoch", "Det", "Fluo"}));
    EXPECT_EQ(std::vector<YSelection::Entry>(page->Y_counter_sel().begin(), page->Y_counter_sel().end()),
              (std::vector<YSelection::Entry>{{4, "Epoch"}, {2, "Det"}, {1, "Fluo"}}));
    EXPECT_EQ(counters.ywishes(), ysel());
}

// Clicking a monitor fires one event that pairs Monitor with each drawn Y curve. It holds one
// monitor series per curve, each being the start row's Monitor value, 1000. New points then add
// one monitor update covering both curves, placed after the Y updates.
TEST_F(ShmPageTest, AMonitorPairsWithEachYCurveByItsLastWord) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3,4", row(10, 5));
    poll();
    events.clear();
    counters.clickMon("Monitor");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].describe(), "MonNewDataEvent Monitor Det Monitor Fluo");
    EXPECT_EQ(events[0].mondata, (std::vector<std::vector<double>>{{1000}, {1000}}));
    shm.point("fourc", 1, row(11, 1));
    shm.point("fourc", 2, row(12, 1));
    EXPECT_EQ(poll(), (Events{"XUpdateDataEvent Theta +2", "YUpdateDataEvent Det +2", "YUpdateDataEvent Fluo +2",
                              "MonUpdateDataEvent Monitor Det Monitor Fluo", std::string(de::AskActiveElemEvent::name)}));
}

// Erasing the version from the library makes the next poll fire nothing and show "Off line".
// Restoring it with a fresh 200-row array and the same title restarts from the first point: the
// reset is the second event after the leading limit, and nopts is 1.
TEST_F(ShmPageTest, AVersionThatStopsGoesOffLineAndANewRunStartsOver) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
    for (long k = 1; k < 5; ++k) shm.point("fourc", k, row(10 + double(k), 1));
    poll();
    // A copy of every published version, so "fourc" can be put back as it was.
    auto saved = shm.specs;
    shm.specs.erase("fourc");
    EXPECT_EQ(poll(), Events{});
    EXPECT_EQ(panel.shown.state, "Off line");
    // The same version again, the same scan title, from its first point.
    shm.specs = saved;
    shm.scanArray("fourc", 200, {"Theta", "Epoch", "Monitor", "Det", "Fluo"});
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
    const Events fired = poll();
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired[1], std::string(de::ResetEvent::name));
    EXPECT_EQ(page->nopts(), 1);
    // The state line passes through each state once, in this order, with "On line" before the new
    // scan is shown.
    EXPECT_EQ(panel.states, (std::vector<std::string>{"Ready", "Off line", "On line", "Ready"}));
    // Counter clicks while it is away: the box, nothing fired.
    shm.specs.erase("fourc");
    events.clear();
    counters.clickY("Fluo", true);
    EXPECT_EQ(errors.back(), "fourc is not running");
    EXPECT_TRUE(events.empty());
}

// A scan run again under the same title while the version keeps running (no "Off line" in
// between): the point count going back is a new scan, drawn from scratch, not new points.
TEST_F(ShmPageTest, APointCountThatGoesBackUnderTheSameTitleIsANewScan) {
    open();
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
    for (long k = 1; k < 5; ++k) shm.point("fourc", k, row(10 + double(k), 1));
    poll();
    // The second poll finds nothing new, so nopts stays at the start row plus four points: 5.
    poll();
    ASSERT_EQ(page->nopts(), 5);
    // Same title, fewer points: the count drops from 5 to 2. The page therefore draws from
    // scratch, and the Y data is just the new rows, Det 9 then 8.
    shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 9));
    shm.point("fourc", 1, row(11, 8));
    const Events fired = poll();
    ASSERT_GE(fired.size(), 2u);
    EXPECT_EQ(fired[1], std::string(de::ResetEvent::name));
    EXPECT_EQ(page->nopts(), 2);
    ASSERT_TRUE(first(std::string(de::YNewDataEvent::name)));
    EXPECT_EQ(first(std::string(de::YNewDataEvent::name))->ydata, (std::vector<double>{9, 8}));
    EXPECT_EQ(panel.shown.state, "Ready");
    EXPECT_EQ(std::count(panel.states.begin(), panel.states.end(), "Off line"), 0);
}

// A scan array whose shape does not fit what its environment says: the page's curves leave the
// graph, the state line says why (once), and the next valid scan is drawn from scratch.
TEST_F(ShmPageTest, AnArrayThatDoesNotFitItsEnvironmentIsRefusedAndTheNextValidScanDrawn) {
    const std::vector<std::string> labels = {"Theta", "Epoch", "Monitor", "Det", "Fluo"};
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* reason;
    } cases[] = {
        {"no valid array",
         [&] {
             shm.specs["fourc"].erase("SCAN_D");  // the reader offers no segment claiming 0 rows
             shm.setenv("fourc", {{"nopts", "2"}});
         },
         "SCAN_D of fourc cannot be read: no valid array (its header may claim a shape its segment cannot hold)"},
        {"points beyond its rows", [&] { shm.setenv("fourc", {{"nopts", "149"}}); },
         "SCAN_D of fourc holds 100 rows, its environment announces 150 points"},
        {"fewer columns than counters",
         [&] {
             shm.specs["fourc"]["SCAN_D"].cols = 3;
             shm.setenv("fourc", {{"nopts", "2"}});
         },
         "SCAN_D of fourc has 3 columns, its environment names 5 counters"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The array is published again at the start of each case, because the previous case left
        // it removed or cut to 3 columns.
        shm.scanArray("fourc", 100, labels);
        shm.startScan("fourc", "#S 1  ascan  th 10 20  10 1", 10, 20, "3", row(10, 5));
        shm.point("fourc", 1, row(11, 6));
        poll();
        ASSERT_EQ(page->nopts(), 2);
        c.spoil();
        EXPECT_EQ(poll(), Events{std::string(de::ResetEvent::name)}) << "the stale curve leaves the graph";
        EXPECT_EQ(panel.shown.state, std::string("Error: ") + c.reason);
        // Changing the title alone does not make the page try the refused array again.
        shm.setenv("fourc", {{"title", "#S 1  ascan  th 10 20  10 1 again"}});
        EXPECT_EQ(poll(), Events{}) << "refused once, not at every poll";
        // The version publishes a valid scan again: drawn from its first point.
        shm.scanArray("fourc", 100, labels);
        shm.startScan("fourc", "#S 2  ascan  th 10 20  10 1", 10, 20, "3", row(10, 7));
        const Events fired = poll();
        ASSERT_GE(fired.size(), 2u);
        EXPECT_EQ(fired[1], std::string(de::ResetEvent::name));
        EXPECT_EQ(panel.shown.state, "Ready");
        EXPECT_EQ(page->nopts(), 1);
        ASSERT_TRUE(first(std::string(de::YNewDataEvent::name)));
        EXPECT_EQ(first(std::string(de::YNewDataEvent::name))->ydata, (std::vector<double>{7}));
    }
}

// Right after open no scan has started, so the point count is empty. The page then raises the
// shareddata error box and leaves X unset at column 0 with no label.
TEST_F(ShmPageTest, EmptyPointCountAsksForShareddata) {
    open();
    EXPECT_EQ(errors, std::vector<std::string>{"Error :\nEmpty counters list. Type shareddata on spec appli in scan SCAN_D of fourc"});
    EXPECT_EQ(page->X_counter_sel(), std::pair(0, std::string()));
}

// The data file named in the environment is opened once across three polls, the last after a title
// change. The panel's file name goes from "None" to that path.
TEST_F(ShmPageTest, ADataFileNamedBySpecIsOpenedOnce) {
    open();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(panel.shown.filename, "None");
    shm.setenv("fourc", {{"datafile", "/data/run1.spec"}});
    poll();
    poll();
    shm.setenv("fourc", {{"title", "#S 2 x"}});
    poll();
    EXPECT_EQ(opened, std::vector<std::string>{"/data/run1.spec"});
    EXPECT_EQ(panel.shown.filename, "/data/run1.spec");
}

// Adds a plain 3×4 array "MCA" whose value at row r, column c is 10r + c, stored row by row.
struct PlainArrayTest : ShmPageTest {
    void SetUp() override {
        ShmPageTest::SetUp();
        auto& a = shm.specs["fourc"]["MCA"];
        a.rows = 3;
        a.cols = 4;
        a.type = spswrap::ULONG;
        a.values = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
        a.counter = 1;
    }
};

// ColumnEntries holds X column, X label, Y index text and Y label, in that order. An empty X plots
// against point numbers. "1:3" draws Y1 and Y3 here. A Y label given with more than one Y index is
// refused. So is a non-numeric or empty Y index. nmax is the last selectable index: 3 of the 4
// columns here, then 2 of the 3 rows in "Rows".
TEST_F(PlainArrayTest, ColumnPlotEntriesAndTheirErrors) {
    open("MCA", std::nullopt);
    EXPECT_EQ(page->nmax(), 3);
    struct Case {
        ColumnEntries entries;
        std::vector<std::string> fired;  // "" first: an error box with that text instead
    } cases[] = {
        {{"", "", "1:3", ""},
         {std::string(de::ResetEvent::name), "XLabelDataEvent Point number", "XNewDataEvent Point number", "YNewDataEvent Y1 <- Point number",
          "YNewDataEvent Y3 <- Point number", std::string(de::MonRemoveDataEvent::name)}},
        {{"0", "", "2", "Counts"},
         {std::string(de::ResetEvent::name), "XLabelDataEvent X", "XNewDataEvent X", "YNewDataEvent Counts <- X", std::string(de::MonRemoveDataEvent::name)}},
        {{"0", "", "1:2", "a"}, {"", "Error in Y label, or in Y index"}},
        {{"0", "", "1:b", ""}, {"", "Error in Y index"}},
        {{"0", "", "", ""}, {"", "Error in Y index"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries.y + " / " + c.entries.ylabel);
        events.clear();
        errors.clear();
        page->columnplot(c.entries);
        std::vector<std::string> got;
        if (!errors.empty()) got = {"", errors.back()};
        for (const auto& e : events) got.push_back(e.describe());
        EXPECT_EQ(got, c.fired);
    }
    // Point numbers as X, column 1 as Y1.
    page->columnplot({"", "", "1:3", ""});
    EXPECT_EQ(first(std::string(de::XNewDataEvent::name))->xdata, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(first(std::string(de::YNewDataEvent::name))->ydata, (std::vector<double>{1, 11, 21}));
    // By rows: a row's values over the point numbers of the columns.
    page->toggle_plot_choice();
    EXPECT_EQ(page->plot_choice(), "Rows");
    EXPECT_EQ(page->nmax(), 2);
    events.clear();
    page->columnplot({"", "", "1", ""});
    EXPECT_EQ(first(std::string(de::YNewDataEvent::name))->ydata, (std::vector<double>{10, 11, 12, 13}));
    EXPECT_EQ(page->columnNames().value(),
              (std::vector<std::string>{"Column 0", "Column 1", "Column 2", "Column 3"}));
}

// "Rows" on a plain array, with or without an environment of its own: a row's values over the
// column numbers.
TEST_F(PlainArrayTest, RowsPlotARowWithOrWithoutEnvironment) {
    FakeShm::Array& env = shm.specs["fourc"]["MCA_ENV"];
    env.rows = 8;
    env.cols = 64;
    env.isEnv = true;
    for (const std::optional<std::string>& e : {std::optional<std::string>{}, std::optional<std::string>{"MCA_ENV"}}) {
        SCOPED_TRACE(e.value_or("no environment"));
        open("MCA", e);
        page->toggle_plot_choice();
        ASSERT_EQ(page->plot_choice(), "Rows");
        EXPECT_EQ(page->nmax(), 2);
        events.clear();
        page->columnplot({"", "", "1", ""});
        ASSERT_TRUE(first(std::string(de::YNewDataEvent::name)));
        EXPECT_EQ(first(std::string(de::XNewDataEvent::name))->xdata, (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(first(std::string(de::YNewDataEvent::name))->ydata, (std::vector<double>{10, 11, 12, 13}));
    }
}

TEST_F(PlainArrayTest, EveryWriteRedrawsAndCalibrationNamesTheX) {
    FakeShm::Array& env = shm.specs["fourc"]["MCA_ENV"];
    env.rows = 8;
    env.cols = 64;
    env.isEnv = true;
    open("MCA", "MCA_ENV");
    // Calibration coefficients {1, 2, 0} map X column 0 (0, 10, 20) to 1+2x: 1, 21, 41. The X name
    // wraps the X label as "E(ch)".
    panel.calib = true;
    panel.coeff = {1, 2, 0};
    page->columnplot({"0", "ch", "1", ""});
    EXPECT_EQ(first(std::string(de::XNewDataEvent::name))->xname, "E(ch)");
    EXPECT_EQ(first(std::string(de::XNewDataEvent::name))->xdata, (std::vector<double>{1, 21, 41}));
    // The first poll settles what open() left pending, so the second, with nothing written, fires
    // nothing.
    poll();
    EXPECT_EQ(poll(), Events{});
    // Any write to a plain array redraws it from scratch, starting with a reset. Column 1 of row 0
    // is now 5, so Y1 reads 5, 11, 21.
    shm.setRow("fourc", 0, {5, 5, 5, 5}, "MCA");
    const Events fired = poll();
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.front(), std::string(de::ResetEvent::name));
    EXPECT_EQ(first(std::string(de::YNewDataEvent::name))->ydata, (std::vector<double>{5, 11, 21}));
}

// The statistics of an integer-typed array keep integer arithmetic (half maximum, mean and
// variance are floor quotients); X stays real, so the crossings are real.
TEST_F(PlainArrayTest, IntegerArraysKeepIntegerStatistics) {
    struct Case {
        int type;
        double mean, std, fwhm, cfwhm;
    } cases[] = {
        {spswrap::ULONG, 2, std::sqrt(11.0), 8.0 / 7, 1},
        {spswrap::SHORT, 2, std::sqrt(11.0), 8.0 / 7, 1},
        {spswrap::DOUBLE, 7.0 / 3, std::sqrt(294.0 / 27), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto& a = shm.specs["fourc"]["MCA"];
        a.type = c.type;
        a.values = {0, 0, 0, 0, 1, 7, 0, 0, 2, 0, 0, 0};  // X = 0 1 2, Y1 = 0 7 0
        open("MCA", std::nullopt);
        page->columnplot({"0", "", "1", ""});
        infos.clear();
        page->make_arithmetic("Y1");
        ASSERT_EQ(infos.size(), 1u);
        const ScanInfoValues& v = infos.front();
        EXPECT_EQ(v.peak, 7);
        EXPECT_EQ(v.peakpos, 1);
        EXPECT_EQ(v.ymean, c.mean);
        EXPECT_DOUBLE_EQ(*v.ystd, c.std);
        EXPECT_DOUBLE_EQ(*v.fwhm, c.fwhm);
        EXPECT_DOUBLE_EQ(*v.cfwhm, c.cfwhm);
        EXPECT_DOUBLE_EQ(*v.com, 1);
    }
}

}  // namespace

namespace {

// The same three rows are given to a file page and to a live shared-memory time scan. Both pages
// must fire events of the same shapes, leaving out the limits, and carry the same Y, X and monitor
// data.
TEST(SameEvents, FilePageAndSharedMemoryPageFireTheSameEventsForTheSameScan) {
    const std::vector<std::string> labels{"Theta", "Monitor", "Det"};
    const std::vector<std::vector<double>> rows{{1, 100, 5}, {2, 100, 9}, {3, 100, 4}};

    quarvel::testing::FakeScanFile file;
    quarvel::testing::FakeScan scan = quarvel::testing::counterScan(1, labels, 3);
    // The rows are transposed into the fake scan's column-major storage: columns[c][r] =
    // rows[r][c].
    for (std::size_t c = 0; c < labels.size(); ++c)
        for (std::size_t r = 0; r < rows.size(); ++r) scan.columns[c][r] = rows[r][c];
    file.scans.push_back(scan);
    std::vector<quarvel::testing::FlatEvent> fromFile, fromShm;
    CounterSelection fileCounters;
    FilePage filePage(file, fileCounters, [&](dataevents::AnyDataEvent&& e) { fromFile.push_back(quarvel::testing::flatten(e)); }, {}, {});
    // The monitor callback calls filePage, so this selection is assigned only once the page
    // exists.
    fileCounters = CounterSelection({}, {}, [&](const std::string& n, int i, int s) { filePage.monfile_cntcom(n, i, s); });

    quarvel::testing::FakeShmInstalled lib;
    lib.shm->scanArray("fourc", 10, labels);
    // A time scan: no X range, so the only event of the live page's own is its empty limit.
    lib.shm->setenv("fourc", {{"scantype", "16"}});
    // Plot list "2" picks Det. The start row and two points give the live page all three rows
    // before its single poll.
    lib.shm->startScan("fourc", "#S 1  timescan", 0, 0, "2", rows[0]);
    lib.shm->point("fourc", 1, rows[1]);
    lib.shm->point("fourc", 2, rows[2]);
    quarvel::testing::RecordingPanel panel;
    CounterSelection shmCounters;
    ShmPage shmPage("fourc", "SCAN_D", std::string("SCAN_D_ENV"), [&](dataevents::AnyDataEvent&& e) { fromShm.push_back(quarvel::testing::flatten(e)); },
                    {}, {}, {});
    shmCounters = CounterSelection({}, {}, [&](const std::string& n, int i, int s) { shmPage.monscan_cntcom(n, i, s); });
    shmPage.setPanel(&panel);
    shmPage.setCounters(&shmCounters);
    shmPage.scan_counters();

    // Both pages follow the same order: draw the scan, then click Monitor, so each records its
    // new-data events before the monitor event.
    filePage.file_scan_select(1, 1);
    fileCounters.clickMon("Monitor");
    shmPage.poll(true);
    shmCounters.clickMon("Monitor");

    auto shapes = [](const std::vector<quarvel::testing::FlatEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.name != std::string(de::LimitDataEvent::name)) out.push_back(e.shape);
        return out;
    };
    EXPECT_EQ(shapes(fromShm), shapes(fromFile));
    // And the same data: the curve's values, the X and the monitor.
    auto find = [](const std::vector<quarvel::testing::FlatEvent>& events, const std::string& name) {
        return *std::find_if(events.begin(), events.end(), [&](const quarvel::testing::FlatEvent& e) { return e.name == name; });
    };
    EXPECT_EQ(find(fromShm, std::string(de::YNewDataEvent::name)).ydata, find(fromFile, std::string(de::YNewDataEvent::name)).ydata);
    EXPECT_EQ(find(fromShm, std::string(de::XNewDataEvent::name)).xdata, find(fromFile, std::string(de::XNewDataEvent::name)).xdata);
    EXPECT_EQ(find(fromShm, std::string(de::MonNewDataEvent::name)).mondata, find(fromFile, std::string(de::MonNewDataEvent::name)).mondata);
}

}  // namespace
