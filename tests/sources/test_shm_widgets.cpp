// The page of a SPEC version under Xvfb, on one bus with the scan graph and the statistics
// panel, over an in-memory shared-memory library: opening, the array selector and its bodies,
// the information panel's fields and entries, the survey drawing a scan.
#include <chrono>
#include <thread>

#include "FakeShm.hpp"
#include "SourceWindowFixture.hpp"
#include "analysis/ScanInfoWidget.hpp"
#include "tk/Blt.hpp"
#include "graph/SpecGraph.hpp"
#include "sources/ShmSelect.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/WSource.hpp"
#include "tk/testing/TkFixture.hpp"
#include "widgets/Selector.hpp"

using namespace quarvel;
using quarvel::testing::FakeShm;

namespace {

struct ShmWidgetsTest : quarvel::testing::SourceWindowFixture {
    quarvel::testing::FakeShmInstalled lib;
    FakeShm& shm = *lib.shm;

    void SetUp() override {
        // When the window cannot be built the fixture returns before filling the fake, so none of
        // the arrays below exist.
        if (!build("900x600")) return;
        // The scan array "fourc" gets 100 rows and the three columns Theta, Monitor and Det, in
        // that order; the column positions are what the point vectors passed to startScan and
        // point follow.
        shm.scanArray("fourc", 100, {"Theta", "Monitor", "Det"});
        auto& mca = shm.specs["fourc"]["MCA"];
        mca.rows = 10;
        mca.cols = 5;
        // Fifty values fill the 10 x 5 shape; at eight bytes a DOUBLE the panel later reports 10 x
        // 5 x 8 = 400 as the total size.
        mca.values.assign(50, 1.0);
        // The counter is what a poll compares to decide whether to reread; a test that restores
        // the array raises it so the next poll redraws.
        mca.counter = 1;
        interp().update();
    }
    // The reference form of dynamic_cast throws std::bad_cast if the page of "fourc" is not a
    // ShmSelect, so a wrong page type fails the test instead of reading through a bad pointer.
    ShmSelect& page() { return dynamic_cast<ShmSelect&>(*wsrc->page("fourc")); }
    std::vector<std::string> curves() const {
        std::vector<std::string> names;
        for (const auto& e : graph->curves().elements()) names.push_back(e->name());
        return names;
    }
    // cget of an axis limit gives the empty string when the limit is unset and the axis scales
    // itself, which the scan test relies on once the scan reaches its end.
    std::string xaxis(const char* option) { return graph->bgraph().call("xaxis", "cget", option).str(); }
    // One poll of the shown body, with the display up to date (a hidden body reads nothing).
    void poll() {
        // The first update maps the shown body so its poll reads, the second lets the redraws it
        // triggers reach the graph and the panel.
        interp().update();
        page().body()->poll();
        interp().update();
    }
    // The text of a value field of a body's information panel.
    static std::string shown(const SpecScanWidget& panel, std::string_view field) {
        const tk::Window* w = panel.field(field);
        // A missing field gives a text no real field shows, so a wrong field name fails the
        // comparison readably instead of dereferencing null.
        return w ? w->cget("text").str() : "<no field>";
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes) t.push_back(b.message);
        return t;
    }
};

TEST_F(ShmWidgetsTest, AVersionThatDoesNotRunIsRefused) {
    // "sixc" has no arrays in the fake, so the version counts as not running: one box, and neither
    // a tab set nor a source is created.
    wsrc->openspec("sixc");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"This spec version is not" + std::string(43, ' ') + "running"});
    EXPECT_EQ(wsrc->tabset(), nullptr);
    EXPECT_TRUE(wsrc->sources().empty());
}

TEST_F(ShmWidgetsTest, TheScanIsDrawnPointByPointOverItsRange) {
    wsrc->openspec("fourc");
    ASSERT_EQ(wsrc->sources(), std::vector<std::string>{"fourc"});
    EXPECT_EQ(page().selector().optlist(), (std::vector<std::string>{"Scan", "MCA"}));
    ASSERT_NE(page().body("SCAN_D"), nullptr);
    // Range 10 to 20 and a first point with Theta 10, Monitor 1000 and Det 5; only the Det column
    // is drawn, as the check below expects.
    shm.startScan("fourc", "#S 7  ascan  th 10 20  10 1  # sample holder B, second run", 10, 20, "2", {10, 1000, 5});
    poll();
    EXPECT_EQ(curves(), std::vector<std::string>{"Det"});
    EXPECT_EQ(xaxis("-min"), "10.0");
    EXPECT_EQ(xaxis("-max"), "20.0");
    EXPECT_EQ(page().body()->scan_widget().model().state(), "Ready");
    shm.point("fourc", 1, {11, 1000, 50});
    shm.point("fourc", 2, {12, 1000, 7});
    poll();
    // The Y data are the Det values of points 0, 1 and 2 in order: 5, then 50 and 7 from the two
    // new points.
    EXPECT_EQ(graph->curves().find("Det")->getydata(), (std::vector<double>{5, 50, 7}));
    EXPECT_EQ(page().body()->scan_widget().model().state(), "Scan in progress");
    EXPECT_EQ(shown(page().body()->scan_widget(), "state"), "Scan in progress");
    EXPECT_EQ(shown(page().body()->scan_widget(), "nopts"), "3");
    // The value fields get the room they ask for: long texts wrap, and the tab sets around
    // the panel clip nothing.
    for (const char* name : {"current_scan", "state", "filename", "total_size"}) {
        SCOPED_TRACE(name);
        const tk::Window* f = page().body()->scan_widget().field(name);
        ASSERT_NE(f, nullptr);
        // The shown width must reach the requested width (nothing clipped) and the request stays
        // within 200 pixels because long texts wrap.
        EXPECT_GE(f->winfo("width").as_int(), f->winfo("reqwidth").as_int());
        EXPECT_LE(f->winfo("reqwidth").as_int(), 200);
    }
    // The statistics follow the new points (AskActiveElemEvent).
    EXPECT_EQ(info->field(ScanInfoField::peak).cget("text").str(), "50");
    // A monitor divides the live curve as it does a file's.
    page().body()->scancounter_widget()->model().clickMon("Monitor");
    interp().update();
    EXPECT_EQ(graph->curves().find("Det")->moncounter(), "Monitor Det");
    shm.point("fourc", 3, {20, 500, 10});
    poll();
    // With Monitor chosen, the new point's Det 10 is divided by its Monitor 500, giving 0.02 as
    // the last Y value.
    EXPECT_EQ(graph->curves().find("Det")->vectory().values().back(), 10.0 / 500);
    EXPECT_EQ(xaxis("-min"), "");  // the scan reached its end
    // The scan number is taken from the "#S 7" title.
    EXPECT_EQ(wsrc->sourcePage()->scan(), "7");
}

TEST_F(ShmWidgetsTest, AnotherArrayIsPlottedByColumnsWithItsOwnSwitch) {
    wsrc->openspec("fourc");
    ShmBody* scan = page().body();
    page().selector().show_item("MCA");
    ShmBody* mca = page().body("MCA");
    ASSERT_NE(mca, nullptr);
    EXPECT_EQ(page().body(), mca);
    EXPECT_EQ(shown(mca->scan_widget(), "total_size"), "400");  // 10 x 5 DOUBLE
    EXPECT_EQ(shown(mca->scan_widget(), "type"), "Double");
    // By default the array is drawn by columns with a single curve Y4, column 4 of the five,
    // holding one value per row: 10.
    EXPECT_EQ(curves(), std::vector<std::string>{"Y4"});
    EXPECT_EQ(graph->curves().find("Y4")->getydata().size(), 10u);
    // Point numbers as X, columns 1 and 3 as Y.
    mca->entry("x").set("");
    mca->entry("y").set("1:3");
    mca->plotButton().call("invoke");
    EXPECT_EQ(curves(), (std::vector<std::string>{"Y1", "Y3"}));
    EXPECT_EQ(graph->bgraph().call("xaxis", "cget", "-title").str(), "Point number");
    // By rows.
    mca->choiceButton().call("invoke");
    mca->entry("y").set("2");
    mca->plotButton().call("invoke");
    EXPECT_EQ(graph->curves().find("Y2")->getydata().size(), 5u);
    // Its switch is its own.
    mca->scan_widget().updateSwitch()->call("invoke");
    EXPECT_FALSE(mca->scan_widget().online());
    EXPECT_EQ(mca->scan_widget().model().state(), "Off line");
    page().selector().show_item("Scan");
    EXPECT_EQ(page().body(), scan);
    EXPECT_TRUE(page().body()->scan_widget().online());
    page().selector().show_item("MCA");
    EXPECT_FALSE(mca->scan_widget().online());
}

// SPEC remaking an array leaves it unreadable for a moment: the polls and redraws meanwhile
// show no box and keep what the panel showed.
TEST_F(ShmWidgetsTest, AnArrayGoneForAMomentShowsNoBox) {
    wsrc->openspec("fourc");
    page().selector().show_item("MCA");
    ShmBody* mca = page().body("MCA");
    ASSERT_NE(mca, nullptr);
    // A copy is kept so the same array can be put back after the gap.
    FakeShm::Array saved = shm.specs["fourc"]["MCA"];
    shm.specs["fourc"].erase("MCA");
    boxes.clear();
    // Redraw and poll run while the array is missing; neither may raise a box, and the panel keeps
    // its last type and size.
    page().redraw(1);
    poll();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});
    EXPECT_EQ(shown(mca->scan_widget(), "type"), "Double");
    EXPECT_EQ(shown(mca->scan_widget(), "total_size"), "400");
    shm.specs["fourc"]["MCA"] = saved;
    // Raising the counter makes the restored array look new, so the next poll redraws it and Y4
    // returns.
    ++shm.specs["fourc"]["MCA"].counter;
    poll();
    EXPECT_EQ(curves(), std::vector<std::string>{"Y4"});
}

TEST_F(ShmWidgetsTest, RateEntryAndCalibrationKey) {
    struct Case {
        const char* name;
        std::optional<std::string> calibration;
        bool on;
        std::array<double, 3> coeff;
        std::vector<std::string> boxes;
    } cases[] = {
        {"no key", std::nullopt, false, {0, 1, 0}, {}},
        {"three numbers", "1.5:0.01:2e-6", true, {1.5, 0.01, 2e-6}, {}},
        {"not numbers", "1:x:3", false, {1, 1, 0}, {"Error getting calibration coefs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        FakeShm::Array& env = shm.specs["fourc"]["MCA_ENV"];
        env.isEnv = true;
        env.env.clear();
        if (c.calibration) env.env["calibration"] = *c.calibration;
        // Each case builds its own panel, since the calibration key is read from the environment
        // the panel is given.
        SpecScanWidget panel(root(), "fourc", "MCA", std::string("MCA_ENV"));
        EXPECT_EQ(panel.calibration(), c.on);
        EXPECT_EQ(panel.calibration_coeff(), c.coeff);
        EXPECT_EQ(boxTexts(), c.boxes);
    }
    SpecScanWidget panel(root(), "fourc", "MCA", std::nullopt);
    panel.pack();
    interp().update();
    const tk::Window rate = *panel.rateEntry();
    struct Typed {
        const char* text;
        int rate;
        bool refused;
    } typed[] = {{"250", 250, false}, {"abc", 250, true}, {"", 250, true}, {"1000", 1000, false}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.text);
        boxes.clear();
        // A click turns the rate entry editable; an accepted rate disables it again, a refused one
        // keeps it editable and the previous rate, 250.
        interp().call("event", "generate", rate, "<ButtonPress-1>");
        EXPECT_EQ(rate.cget("state").str(), "normal");
        rate.call("delete", 0, "end");
        rate.call("insert", 0, t.text);
        // Key events go to the focus window.
        interp().call("focus", "-force", rate);
        interp().update();
        interp().call("event", "generate", rate, "<Return>");
        EXPECT_EQ(panel.rate(), t.rate);
        EXPECT_EQ(boxTexts(), t.refused ? std::vector<std::string>{"Only digits are expected"} : std::vector<std::string>{});
        EXPECT_EQ(rate.cget("state").str(), t.refused ? "normal" : "disabled");
    }
}

TEST_F(ShmWidgetsTest, TheSurveyRunsOnTheEventLoopAtThePanelsRate) {
    wsrc->openspec("fourc");
    shm.startScan("fourc", "#S 1  ascan  th 0 1  10 1", 0, 1, "2", {0, 1000, 5});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No poll() here: waiting with "after" and update lets the survey's own timer on the event
    // loop fetch the scan and draw Det.
    while (curves().empty() && std::chrono::steady_clock::now() < deadline) {
        interp().call("after", 20);
        interp().update();
    }
    EXPECT_EQ(curves(), std::vector<std::string>{"Det"});
}

}  // namespace
