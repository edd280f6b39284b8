/*
 * Tests of FilePage, the page that shows scans of a data file. file_scan_select shows a scan,
 * replacing the view with reset 1 or adding to it with reset 0. Clicks on the CounterSelection
 * call back into the page's xfile_, yfile_ and monfile_cntcom. The page sends data events to a
 * sink, scan information and statistics to an info callback, and error texts to an error callback.
 * PageTest wires the three together over a FakeScanFile. EventRecorder turns events into
 * transcripts such as "YNewDataEvent Detector 12.1 <- Theta 12.1". ReplayedGraph replays them into
 * a CurveSet to check what a user would see.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeScanFile.hpp"
#include "../support/RecordedEvents.hpp"
#include "sources/FilePage.hpp"
#include "base/Output.hpp"
#include "base/Overloaded.hpp"
#include "graph/CurveSet.hpp"

using namespace quarvel;
using quarvel::testing::counterScan;
using quarvel::testing::FakeScan;
using quarvel::testing::FakeScanFile;
namespace de = quarvel::dataevents;

namespace {
// The transcripts of events without names in them.
const std::string Reset(de::ResetEvent::name), MonRemove(de::MonRemoveDataEvent::name);

// The plot's curve set fed with the page's events as the graph feeds it: what a user sees
// drawn, the X title, and the error boxes the plot would show.
struct ReplayedGraph : graph::CurveSetView {
    // The curve set reports error boxes and X-title clears back through this view, so the struct
    // records them itself.
    graph::CurveSet curves{*this};
    std::string xtitle;
    std::vector<std::string> boxes;

    // Boxes are kept as "title: text", so a test can require that none appeared.
    void errorBox(const std::string& title, const std::string& text) override { boxes.push_back(title + ": " + text); }
    void clearXTitleIf(const std::string& name) override {
        if (xtitle == name) xtitle.clear();
    }
    // Each event becomes the CurveSet call made for it; any other event kind is ignored.
    void apply(const de::AnyDataEvent& e) {
        std::visit(Overloaded{[&](const de::ResetEvent& r) { curves.resetall(r.keep); },
                              [&](const de::XLabelDataEvent& x) { xtitle = x.xlabel; },
                              [&](const de::XNewDataEvent& x) { curves.setx(x.xname, x.xdata.reals()); },
                              [&](const de::XAddDataEvent& x) { curves.addx(x.xname, x.xdata.reals()); },
                              [&](const de::XRemoveDataEvent& x) { curves.removex(x.xname); },
                              [&](const de::YNewDataEvent& y) { curves.sety(y.yname, y.xname, y.ydata.reals()); },
                              [&](const de::YRemoveDataEvent& y) {
                                  curves.forget(y.yname);
                                  curves.removey(y.yname);
                              },
                              [&](const de::MonRemoveDataEvent&) { curves.setmon({"none"}, {}); },
                              [](const auto&) {}},
                   e);
    }
    // The curves drawn: those with X values.
    std::vector<std::string> drawn() const {
        std::vector<std::string> out;
        for (const auto& e : curves.elements())
            if (!e->getxdata().empty()) out.push_back(e->name());
        return out;
    }
};

struct PageTest : ::testing::Test {
    FakeScanFile file;
    CounterSelection counters;
    quarvel::testing::EventRecorder rec;
    std::vector<de::AnyDataEvent>& events = rec.events;
    std::vector<ScanInfoValues> infos;
    std::vector<std::string> errors;
    std::unique_ptr<FilePage> page;

    void SetUp() override {
        // Scans 1 to 11 hold Theta, I0 and Det, and scan 12 adds Diode, Detector and an hkl. Scan
        // 14 has none of Det, Detector or Diode. Each scan n sits at file.scans[n-1], so scans[11]
        // is scan 12.
        for (int n = 1; n <= 11; ++n) file.scans.push_back(counterScan(n, {"Theta", "I0", "Det"}));
        file.scans.push_back(counterScan(12, {"Theta", "I0", "Diode", "Detector"}));
        file.scans.back().hkl = {1, 0.5, 2};
        file.scans.push_back(counterScan(13, {"Theta", "I0", "Detector", "Pin"}));
        file.scans.push_back(counterScan(14, {"Theta", "I0", "Other", "Last"}));
        make();
    }
    void make() {
        // The page is built before `counters` gets its callbacks. The callbacks reach the page
        // through `this`, so `page` must be set before the first click.
        page = std::make_unique<FilePage>(
            file, counters, rec.sink(),
            [this](const ScanInfoValues& v) { infos.push_back(v); }, [this](const std::string& t) { errors.push_back(t); });
        counters = CounterSelection(
            [this](const std::string& n, int i, int s) { page->xfile_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page->yfile_cntcom(n, i, s); },
            [this](const std::string& n, int i, int s) { page->monfile_cntcom(n, i, s); });
    }
    // Takes the transcripts recorded so far, leaving the recorder empty for the next step.
    std::vector<std::string> names() { return rec.take(); }
    // The labels ticked as Y in the counter list.
    std::vector<std::string> ticked() const {
        std::vector<std::string> out;
        for (const auto& r : counters.cntlist())
            if (!r.notused && r.active) out.push_back(r.label);
        return out;
    }
    // Three points with six spectra of four values each (k, 10k, 100k, 0), i.e. two spectra per
    // point. So spectra[2] is point 2's first spectrum, p2mca1.
    void addMcaScan(long number, std::vector<std::string> labels = {"Energy", "Mon"}) {
        FakeScan s = counterScan(number, labels, 3);
        for (int k = 1; k <= 6; ++k) s.spectra.push_back({double(k), double(k) * 10, double(k) * 100, 0});
        file.scans.push_back(s);
    }
};
}  // namespace

TEST_F(PageTest, ShowingAScanFiresTheOrderedSequence) {
    // Showing a scan sends, in order: Reset, the X label, the X data, the default Y (the last
    // label, Detector), and a monitor removal.
    page->file_scan_select(12, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{Reset, "XLabelDataEvent Theta 12.1", "XNewDataEvent Theta 12.1",
                                                 "YNewDataEvent Detector 12.1 <- Theta 12.1", MonRemove}));
    ASSERT_EQ(infos.size(), 1u);
    // The scan's hkl reaches the info record; the source is the file's full path.
    EXPECT_EQ(infos[0].h, 1.0);
    EXPECT_EQ(infos[0].k, 0.5);
    EXPECT_EQ(infos[0].source, "/data/run.spec");
    EXPECT_EQ(infos[0].scan, "12.1");
    // scanno() is the 0-based index, 11 for scan 12.
    EXPECT_EQ(page->scanno(), 11);
    EXPECT_EQ(page->scan_in_visu(), std::vector<int>{12});
    EXPECT_EQ(page->file_counter_selection(), "x=Theta:y=Detector:m=none");
}

TEST_F(PageTest, CheckedCounterFollowsToNextScanWhenPresent) {
    page->file_scan_select(12, 1);
    // The click adds a Diode wish alongside the default Detector.
    counters.clickY("Diode", true);  // user wants Diode besides Detector
    names();
    // Scan 13 has Detector but no Diode, so only Detector is drawn there.
    page->file_scan_select(13, 1);
    auto n = names();
    EXPECT_NE(std::find(n.begin(), n.end(), "YNewDataEvent Detector 13.1 <- Theta 13.1"), n.end());
    page->file_scan_select(14, 1);
    n = names();
    // Neither Diode nor Detector in scan 14: its last counter is drawn.
    EXPECT_NE(std::find(n.begin(), n.end(), "YNewDataEvent Last 14.1 <- Theta 14.1"), n.end());
    // Both wishes survived scans 13 and 14, so back at scan 12 both are drawn again.
    page->file_scan_select(12, 1);
    n = names();
    EXPECT_NE(std::find(n.begin(), n.end(), "YNewDataEvent Diode 12.1 <- Theta 12.1"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "YNewDataEvent Detector 12.1 <- Theta 12.1"), n.end());
}

// The Y counters in the order the user chose them, not in column order: for the source questions
// ("Show data" opens the columns in that order), across scan changes and redraws.
TEST_F(PageTest, YSelectionKeepsTheOrderOfChoice) {
    using L = std::vector<std::string>;
    page->file_scan_select(12, 1);  // Theta, I0, Diode, Detector
    counters.clickY("Diode", true);
    counters.clickY("I0", true);
    // Unticking Detector, the default wish, leaves only the user's two choices.
    counters.clickY("Detector", false);
    EXPECT_EQ(page->choice().y, (L{"Diode", "I0"}));
    EXPECT_EQ(page->file_counter_selection(), "x=Theta:y=Diode:I0:m=none");
    // ydata() answers the first chosen counter, Diode, column 2 of scan 12.
    EXPECT_EQ(page->ydata().value(), file.scans[11].columns[2]) << "the first chosen";
    counters.clickY("Diode", false);
    counters.clickY("Diode", true);
    EXPECT_EQ(page->choice().y, (L{"I0", "Diode"})) << "removed and chosen again: at the end";
    // I0 is given up and chosen again after Diode, restoring the order Diode, I0.
    counters.clickY("I0", false);
    counters.clickY("I0", true);

    // Scan 13 hides Diode; the wish and its place come back with scan 12.
    page->file_scan_select(13, 1);  // no Diode
    page->file_scan_select(12, 1);
    EXPECT_EQ(page->choice().y, (L{"Diode", "I0"}));
    names();
    page->file_redraw(1);
    EXPECT_EQ(names(), (L{Reset, "XLabelDataEvent Theta 12.1", "XNewDataEvent Theta 12.1",
                          "YNewDataEvent Diode 12.1 <- Theta 12.1", "YNewDataEvent I0 12.1 <- Theta 12.1", MonRemove}));
}

TEST_F(PageTest, AddedScanAndMonitorPerScan) {
    page->file_scan_select(12, 1);
    names();
    // Reset 0 adds the scan's X with XAdd: no Reset and no new X label.
    page->file_scan_select(13, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"XAddDataEvent Theta 13.1", "YNewDataEvent Detector 13.1 <- Theta 13.1",
                                                 MonRemove}));
    // One MonNewDataEvent carries the I0 column of every scan in view, in view order.
    counters.clickMon("I0");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<de::MonNewDataEvent>(events[0]));
    auto mon = std::get<de::MonNewDataEvent>(events[0]);
    EXPECT_EQ(mon.monname, (std::vector<std::string>{"I0 12.1", "I0 13.1"}));
    ASSERT_EQ(mon.mondata.size(), 2u);
    EXPECT_EQ(mon.mondata[0].toReals(), file.scans[11].columns[1]);
    EXPECT_EQ(mon.mondata[1].toReals(), file.scans[12].columns[1]);
    names();
    // Removing an added scan takes its X and Y away and removes the monitor.
    page->remove_file_scan(13);
    EXPECT_EQ(names(), (std::vector<std::string>{"XRemoveDataEvent Theta 13.1", "YRemoveDataEvent Detector 13.1",
                                                 MonRemove}));
    EXPECT_EQ(page->scan_in_visu(), std::vector<int>{12});
}

// A monitor that the next scan lacks is given up, and does not come back with a later scan that
// has the counter again.
TEST_F(PageTest, MonitorMissingFromTheNextScanBecomesNone) {
    // Scan 15 has no I0.
    file.scans.push_back(counterScan(15, {"Theta", "Det"}));
    page->file_scan_select(12, 1);
    counters.clickMon("I0");
    ASSERT_TRUE(std::holds_alternative<de::MonNewDataEvent>(events.back()));
    names();
    // Scan 15 lacks I0, so the monitor is given up for good, not just hidden.
    page->file_scan_select(15, 1);
    EXPECT_EQ(names().back(), MonRemove);
    EXPECT_FALSE(counters.moncounter());
    EXPECT_TRUE(page->file_counter_selection().ends_with(":m=none")) << page->file_counter_selection();
    // Scan 12 has I0 again, yet no MonNewDataEvent appears.
    page->file_scan_select(12, 1);
    auto n = names();
    EXPECT_EQ(n.back(), MonRemove);
    EXPECT_TRUE(std::none_of(n.begin(), n.end(), [](const std::string& e) { return e.starts_with("MonNew"); }));
    EXPECT_TRUE(page->file_counter_selection().ends_with(":m=none")) << page->file_counter_selection();
}

TEST_F(PageTest, McaScanListsSpectraAndDrawsTheRightOne) {
    addMcaScan(15);
    page->file_scan_select(15, 1);
    // Spectra are listed after the counters and the Channel axis as p<point>mca<spectrum>: 3
    // points of 2 spectra give six labels.
    EXPECT_EQ(counters.cntlabels(), (std::vector<std::string>{"Energy", "Mon", "Channel", "p1mca1", "p1mca2", "p2mca1",
                                                              "p2mca2", "p3mca1", "p3mca2"}));
    auto n = names();
    EXPECT_NE(std::find(n.begin(), n.end(), "YNewDataEvent p1mca1 15.1 <- Channel 15.1"), n.end());
    EXPECT_EQ(page->X_counter_sel()->second, "Channel");
    counters.clickY("p2mca1", true);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(quarvel::testing::describe(events.back()), "YNewDataEvent p2mca1 15.1 <- Channel 15.1");
    ASSERT_TRUE(rec.last<de::YNewDataEvent>());
    EXPECT_EQ(rec.last<de::YNewDataEvent>()->ydata.toReals(), file.scans.back().spectra[2]) << "p2mca1 is spectrum 3";
    names();
    // Channel as Y gives the channel indices 0 to 3 of a four-value spectrum.
    counters.clickY("Channel", true);
    ASSERT_TRUE(std::holds_alternative<de::YNewDataEvent>(events.back()));
    EXPECT_EQ(std::get<de::YNewDataEvent>(events.back()).ydata.toReals(), (std::vector<double>{0, 1, 2, 3}));
    auto c = page->activeCurve("p2mca1 15.1");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->x, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(c->y, file.scans.back().spectra[2]);
    // A spectrum label cannot be the monitor. The page shows a box and sends a monitor removal.
    counters.clickMon("Channel");
    EXPECT_EQ(errors.back(), "Error :\nMCAs cannot act as monitor in scan 15 of /data/run.spec");
    EXPECT_TRUE(std::holds_alternative<de::MonRemoveDataEvent>(events.back()));
}

// The default view of a scan with spectra: the first point's spectra, checked in the counter list
// as drawn, scan after scan; a counter chosen as X then takes every spectrum away.
TEST_F(PageTest, McaDefaultViewChecksWhatItDraws) {
    using L = std::vector<std::string>;
    addMcaScan(15);
    addMcaScan(16);
    auto checked = [&] {
        L out;
        for (const auto& r : counters.cntlist())
            if (!r.notused && r.active) out.push_back(r.label);
        return out;
    };
    // What the graph holds after the recorded events.
    L drawn;
    // Rebuilds the list of drawn Y names from the recorded events, then clears them, so each call
    // sees only what happened since the last one.
    auto replay = [&] {
        for (const auto& e : events) {
            if (std::holds_alternative<de::ResetEvent>(e)) drawn.clear();
            if (auto* y = std::get_if<de::YNewDataEvent>(&e)) drawn.push_back(y->yname);
            if (auto* y = std::get_if<de::YRemoveDataEvent>(&e)) std::erase(drawn, y->yname);
        }
        events.clear();
        return drawn;
    };
    // The same default view holds whether a spectra scan is shown first, after another spectra
    // scan, or again.
    for (int scan : {15, 16, 15}) {
        SCOPED_TRACE(scan);
        page->file_scan_select(scan, 1);
        const std::string k = std::to_string(scan) + ".1";
        EXPECT_EQ(replay(), (L{"p1mca1 " + k, "p1mca2 " + k}));
        EXPECT_EQ(checked(), (L{"p1mca1", "p1mca2"}));
        EXPECT_EQ(counters.xcounter(), "Channel");
        EXPECT_EQ(page->choice().y, (L{"p1mca1", "p1mca2"}));
    }
    // Reset 0 adds scan 16's default spectra over the shared Channel axis.
    page->file_scan_select(16, 0);
    EXPECT_EQ(replay(), (L{"p1mca1 15.1", "p1mca2 15.1", "p1mca1 16.1", "p1mca2 16.1"}));
    page->file_scan_select(15, 1);
    replay();
    // A counter X removes every spectrum. The last counter, Mon, becomes the default Y.
    counters.clickX("Energy");
    EXPECT_EQ(replay(), L{"Mon 15.1"});
    EXPECT_EQ(checked(), L{"Mon"});
    EXPECT_EQ(page->choice().y, L{"Mon"});
    EXPECT_TRUE(errors.empty());
}

TEST_F(PageTest, EmptyScanChangesNothing) {
    page->file_scan_select(12, 1);
    names();
    FakeScan empty;
    empty.number = 30;
    file.scans.push_back(empty);
    // The argument is the 1-based position in the file, here 15, not the scan's number 30. An
    // empty scan sends nothing and leaves scanno at 11.
    page->file_scan_select(int(file.scans.size()), 1);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(page->scanno(), 11);
}

TEST_F(PageTest, StatisticsOnlyForCurvesOfTheCurrentScan) {
    // Lopsided, so that peak position, FWHM centre and centre of mass all differ.
    file.scans[11].columns[0] = {0, 1, 2, 3, 4, 5};
    file.scans[11].columns[3] = {0, 2, 10, 6, 4, 0};
    page->file_scan_select(12, 1);
    // Scan 13 is added with reset 0, so scan 12 stays the current scan.
    page->file_scan_select(13, 0);
    infos.clear();
    // Curves of the added scan and names of no curve give no statistics.
    page->make_arithmetic("Detector 13.1");
    page->make_arithmetic("Nothing 12.1");
    EXPECT_TRUE(infos.empty());
    page->make_arithmetic("Detector 12.1");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].peak, 10);
    EXPECT_EQ(infos[0].peakpos, 2);
    EXPECT_DOUBLE_EQ(*infos[0].fwhm, 2.125);
    EXPECT_DOUBLE_EQ(*infos[0].cfwhm, 2.4375);
    EXPECT_DOUBLE_EQ(*infos[0].com, 56.0 / 22.0);
    // The statistics name the source by file name, while the shown-scan info gives the full path.
    EXPECT_EQ(infos[0].source, "run.spec");
    EXPECT_EQ(infos[0].type, "file");
}

// What the page shows, as the main window reads it.
TEST_F(PageTest, ShownScanAndChoiceAsRecords) {
    page->file_scan_select(12, 1);
    EXPECT_EQ(page->source(), "run.spec");
    EXPECT_EQ(page->scan(), "12.1");
    EXPECT_EQ(page->columnNames().value().size(), 4u);
    EXPECT_EQ(page->columns().value(), file.scans[11].columns);
    EXPECT_EQ(page->xdata(), file.scans[11].columns[0]);
    EXPECT_EQ(page->ydata(), file.scans[11].columns[3]);
    EXPECT_EQ(page->choice().x, "Theta");
    EXPECT_EQ(page->choice().y, std::vector<std::string>{"Detector"});
    EXPECT_FALSE(page->choice().monitor);
    counters.clickMon("I0");
    EXPECT_EQ(page->choice().monitor, "I0");
    EXPECT_EQ(page->motorNames().value().size(), 2u);
    EXPECT_EQ(page->header(), std::vector<std::string>{"#S 12"});
    // Clicking the current X again gives it up. xdata() is then empty without raising an error.
    counters.clickX("Theta");  // give X up
    EXPECT_FALSE(page->choice().x);
    EXPECT_EQ(page->xdata(), std::vector<double>{});
    EXPECT_TRUE(errors.empty());
    // A scan that becomes unreadable makes columns() empty and shows the reader's reason under the
    // page's message.
    file.scans[11].broken = true;
    EXPECT_FALSE(page->columns());
    EXPECT_EQ(errors.back(), "Error :\n 3 getting file scan data in scan 12 of /data/run.spec\nbroken scan");
}

// The answers by option name are the records', one option each.
TEST_F(PageTest, GetconfAnswersByOptionName) {
    page->file_scan_select(12, 1);
    const auto& s = file.scans[11];
    using L = std::vector<std::string>;
    struct Case {
        const char* option;
        ConfValue answer;
    };
    const std::vector<Case> cases = {
        {"source", std::string("run.spec")},
        {"scan", std::string("12.1")},
        {"columnname", L{"Theta", "I0", "Diode", "Detector"}},
        {"data", s.columns},
        {"xdata", s.columns[0]},
        {"ydata", s.columns[3]},
        {"xselection", std::string("Theta")},
        {"yselection", L{"Detector"}},
        {"motorpos", std::vector<double>{1, 2}},
        {"motorslabels", L{"th", "tth"}},
        {"header", L{"#S 12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // getconf answers each option with the value of the matching record.
        EXPECT_EQ(getconf(*page, c.option), c.answer);
    }
    counters.clickX("Theta");  // give X up
    EXPECT_TRUE(std::holds_alternative<std::monostate>(getconf(*page, "xselection")));
    EXPECT_EQ(getconf(*page, "xdata"), ConfValue(std::vector<double>{}));
    OutputCapture out;
    // An unknown option prints a line to the output and answers with no value.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(getconf(*page, "bogus")));
    EXPECT_EQ(out.lines(), std::vector<std::string>{"This option does not exist"});
    file.scans[11].broken = true;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(getconf(*page, "data")));
    EXPECT_EQ(errors.back(), "Error :\n 3 getting file scan data in scan 12 of /data/run.spec\nbroken scan");
}

TEST_F(PageTest, ReaderFailureShowsBoxAndStops) {
    file.scans[11].broken = true;
    // A scan unreadable when shown sends no event and exactly one box.
    page->file_scan_select(12, 1);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("getting info in file"), std::string::npos);
}

// A reader failure inside a scan keeps the reader's reason on the box's second line, below the
// page's own message; a fault of the program is not dressed up as a reader failure: it leaves
// the page for the background error handler and no box blames the file.
TEST_F(PageTest, ReaderFailureInsideAScanShowsItsReason) {
    struct Case {
        const char* name;
        std::function<void(PageTest&)> before, action;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the default Y unreadable when the scan is shown", [](PageTest& t) { t.file.scans[11].brokenColumn = 3; },
         [](PageTest& t) { t.page->file_scan_select(12, 1); },
         "Error :\ngetting file counter data in scan 12 of /data/run.spec\nbroken column"},
        {"a Y click on an unreadable counter",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.file.scans[11].brokenColumn = 2;
         },
         [](PageTest& t) { t.counters.clickY("Diode", true); },
         "Error :\ngetting file data in scan 12 of /data/run.spec\nbroken column"},
        {"an X click on an unreadable counter",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.file.scans[11].brokenColumn = 1;
         },
         [](PageTest& t) { t.counters.clickX("I0"); },
         "Error :\ngetting file data in scan 12 of /data/run.spec\nbroken column"},
        {"a monitor click on an unreadable counter",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.file.scans[11].brokenColumn = 1;
         },
         [](PageTest& t) { t.counters.clickMon("I0"); },
         "Error :\ngetting monitor file data in scan 12 of /data/run.spec\nbroken column"},
        {"the statistics of a curve whose scan became unreadable",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.file.scans[11].broken = true;
         },
         [](PageTest& t) { t.page->make_arithmetic("Detector 12.1"); },
         "Error :\ngetting file infos in scan 12 of /data/run.spec\nbroken scan"},
    };
    // Each case starts from a readable scan, a fresh selection and a new page, so a previous case
    // leaves no state behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file.scans[11].broken = false;
        file.scans[11].brokenColumn = -1;
        counters = CounterSelection();
        make();
        c.before(*this);
        // Errors from the setup steps are dropped; only the action's box is compared.
        errors.clear();
        c.action(*this);
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
    }

    // A reader that throws a std::logic_error rather than the reader's own failure.
    struct Faulty : FakeScanFile {
        std::vector<double> column(int, int) override { throw std::logic_error("column asked of a scan not read"); }
    } faulty;
    file.scans[11].broken = false;
    faulty.scans = file.scans;
    // The info callback is null here; only the error callback is recorded.
    FilePage p(faulty, counters, rec.sink(), nullptr, [this](const std::string& t) { errors.push_back(t); });
    errors.clear();
    // The logic_error leaves file_scan_select unchanged, and no box blames the file.
    EXPECT_THROW(p.file_scan_select(12, 1), std::logic_error);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PageTest, YClickOnCounterWhileXIsChannelSwitchesToFirstLabel) {
    addMcaScan(15);
    page->file_scan_select(15, 1);
    names();
    // With X on Channel, a counter Y moves X to the first label, Energy. The first event takes the
    // Channel X away.
    counters.clickY("Mon", true);
    auto n = names();
    ASSERT_GE(n.size(), 4u);
    EXPECT_EQ(n[0], "XRemoveDataEvent Channel 15.1");
    EXPECT_EQ(n.back(), "YNewDataEvent Mon 15.1 <- Energy 15.1");
    EXPECT_EQ(page->X_counter_sel()->second, "Energy");
}

// A Y click that moves X between a counter and "Channel" takes the curves of the other axis
// off the graph: they leave the Y selection and lose their ticks too, so what "Show data"
// lists, what is ticked and what is drawn agree.
TEST_F(PageTest, YClickMovingXKeepsSelectionTicksAndCurvesInAgreement) {
    using L = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(PageTest&)> before, click;
        L drawn, selection;
        std::string x;
    } cases[] = {
        {"a counter over the channel axis", [](PageTest&) {},
         [](PageTest& t) { t.counters.clickY("Mon", true); }, {"Mon 15.1"}, {"Mon"}, "Energy"},
        {"a spectrum over a counter X", [](PageTest& t) { t.counters.clickX("Energy"); t.counters.clickY("Energy", true); },
         [](PageTest& t) { t.counters.clickY("p2mca1", true); }, {"p2mca1 15.1"}, {"p2mca1"}, "Channel"},
        {"X moved to the channel axis", [](PageTest& t) { t.counters.clickX("Energy"); t.counters.clickY("Energy", true); },
         [](PageTest& t) { t.counters.clickX("Channel"); }, {"p1mca1 15.1", "p1mca2 15.1"}, {"p1mca1", "p1mca2"},
         "Channel"},
        {"X moved back to a counter", [](PageTest&) {}, [](PageTest& t) { t.counters.clickX("Energy"); },
         {"Mon 15.1"}, {"Mon"}, "Energy"},
    };
    addMcaScan(15);
    // Each case rebuilds the page and shows scan 15 afresh, so X starts on Channel with the
    // default spectra.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        events.clear();
        page->file_scan_select(15, 1);
        c.before(*this);
        c.click(*this);
        L drawn;
        for (const auto& e : events) {
            if (std::holds_alternative<de::ResetEvent>(e)) drawn.clear();
            if (auto* y = std::get_if<de::YNewDataEvent>(&e)) drawn.push_back(y->yname);
            if (auto* y = std::get_if<de::YRemoveDataEvent>(&e)) std::erase(drawn, y->yname);
        }
        L ticked;
        for (const auto& r : counters.cntlist())
            if (!r.notused && r.active) ticked.push_back(r.label);
        // The drawn curves, the Y selection, the ticks and the Y wishes must all name the same
        // counters.
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(page->choice().y, c.selection);
        EXPECT_EQ(ticked, c.selection);
        EXPECT_EQ(counters.ywishes(), c.selection);
        EXPECT_EQ(page->X_counter_sel()->second, c.x);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(PageTest, RedrawReplaysScansInView) {
    page->file_scan_select(12, 1);
    page->file_scan_select(14, 0);
    names();
    page->file_redraw(1);
    auto n = names();
    EXPECT_EQ(n.front(), Reset);
    EXPECT_NE(std::find(n.begin(), n.end(), "XAddDataEvent Theta 14.1"), n.end());
    EXPECT_EQ(page->scan_in_visu(), (std::vector<int>{12, 14}));
}

// The events of one user action, for scans with spectra, added scans and a failing monitor.
// Scan 15 and 16: Energy, Mon, 3 points of 2 spectra; scan 17: Theta, I0, Detector with spectra;
// scan 2 (in the fixture) has Theta, I0, Det; scan 18: "Two Theta", I0, Det; scan 19: Energy, Mon,
// 3 points and 2 spectra in all.
TEST_F(PageTest, EventSequencesOfUserActions) {
    addMcaScan(15);
    addMcaScan(16);
    addMcaScan(17, {"Theta", "I0", "Detector"});
    file.scans.push_back(counterScan(18, {"Two Theta", "I0", "Det"}));
    addMcaScan(19);
    // Scan 19 has 3 points but only 2 spectra, not two per point. No spectrum is listed, and the
    // Channel axis is drawn as its own Y.
    file.scans.back().spectra.resize(2);  // fewer spectra than points: none listed per point
    using Steps = std::function<void(PageTest&)>;
    struct Case {
        const char* name;
        Steps before, action;
        std::vector<std::string> events;
        std::string error{};  // the page's error box, when one is expected
        // When given: the curves the graph draws at the end, each ticked and selected as Y, over
        // the X title `xtitle`, with no box from the graph on the way.
        std::vector<std::string> shows{};
        std::string xtitle{};
    } cases[] = {
        {"spectra, reset 1, no X chosen: one channel axis for all default spectra", {},
         [](PageTest& t) { t.page->file_scan_select(15, 1); },
         {Reset, "XLabelDataEvent Channel 15.1", "XNewDataEvent Channel 15.1",
          "YNewDataEvent p1mca1 15.1 <- Channel 15.1", "YNewDataEvent p1mca2 15.1 <- Channel 15.1", MonRemove}},
        {"spectra, reset 1, a counter as X", [](PageTest& t) { t.page->file_scan_select(15, 1); t.counters.clickX("Energy"); },
         [](PageTest& t) { t.page->file_scan_select(15, 1); },
         {Reset, "XLabelDataEvent Energy 15.1", "XNewDataEvent Energy 15.1",
          "YNewDataEvent Mon 15.1 <- Energy 15.1", MonRemove}},
        {"fewer spectra than points: only the channel axis, drawn over itself", {},
         [](PageTest& t) { t.page->file_scan_select(19, 1); },
         {Reset, "XLabelDataEvent Channel 19.1", "XNewDataEvent Channel 19.1", "YNewDataEvent Channel 19.1 <- Channel 19.1",
          MonRemove}},
        {"spectra, reset 0 over spectra", [](PageTest& t) { t.page->file_scan_select(15, 1); },
         [](PageTest& t) { t.page->file_scan_select(16, 0); },
         {"XAddDataEvent Channel 16.1", "YNewDataEvent p1mca1 16.1 <- Channel 16.1",
          "YNewDataEvent p1mca2 16.1 <- Channel 16.1", MonRemove}},
        {"spectra, reset 0 over a counter X: the counters, no spectra",
         [](PageTest& t) { t.page->file_scan_select(12, 1); }, [](PageTest& t) { t.page->file_scan_select(17, 0); },
         {"XAddDataEvent Theta 17.1", "YNewDataEvent Detector 17.1 <- Theta 17.1", MonRemove}},
        {"spectra scan added over a counter X, taken out again",
         [](PageTest& t) { t.page->file_scan_select(12, 1); t.page->file_scan_select(17, 0); },
         [](PageTest& t) { t.page->remove_file_scan(17); },
         {"XRemoveDataEvent Theta 17.1", "YRemoveDataEvent Detector 17.1", MonRemove}},
        {"spectra, reset 0, a counter chosen as X", [](PageTest& t) { t.page->file_scan_select(15, 1); t.counters.clickX("Energy"); },
         [](PageTest& t) { t.page->file_scan_select(16, 0); },
         {"XAddDataEvent Energy 16.1", "YNewDataEvent Mon 16.1 <- Energy 16.1", MonRemove}},
        {"spectra, reset 1, after a counter X chosen on a scan without spectra: the channel axis takes over",
         [](PageTest& t) { t.page->file_scan_select(12, 1); t.counters.clickX("I0"); },
         [](PageTest& t) { t.page->file_scan_select(15, 1); },
         {Reset, "XLabelDataEvent Energy 15.1", "XNewDataEvent Energy 15.1", "XRemoveDataEvent Energy 15.1", MonRemove,
          "XLabelDataEvent Channel 15.1", "XNewDataEvent Channel 15.1", "YNewDataEvent p1mca1 15.1 <- Channel 15.1",
          "YNewDataEvent p1mca2 15.1 <- Channel 15.1", MonRemove}},
        {"another X counter, reset 0: its own X added, the view's X kept",
         [](PageTest& t) { t.page->file_scan_select(2, 1); }, [](PageTest& t) { t.page->file_scan_select(18, 0); },
         {"XAddDataEvent Two Theta 18.1", "YNewDataEvent Det 18.1 <- Two Theta 18.1", MonRemove}},
        {"another X counter, taken out again",
         [](PageTest& t) { t.page->file_scan_select(2, 1); t.page->file_scan_select(18, 0); },
         [](PageTest& t) { t.page->remove_file_scan(18); },
         {"XRemoveDataEvent Two Theta 18.1", "YRemoveDataEvent Det 18.1", MonRemove}},
        {"choosing a counter X while spectra are shown takes the spectra away",
         [](PageTest& t) { t.page->file_scan_select(15, 1); }, [](PageTest& t) { t.counters.clickX("Energy"); },
         {"YRemoveDataEvent p1mca1 15.1", "YRemoveDataEvent p1mca2 15.1", "XLabelDataEvent Energy 15.1", "XNewDataEvent Energy 15.1", "YNewDataEvent Mon 15.1 <- Energy 15.1"}},
        {"monitor read failure ends the steps",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.counters.clickMon("I0");
             t.file.scans[11].brokenColumn = 1;
         },
         [](PageTest& t) { t.page->file_scan_select(12, 1); },
         {Reset, "XLabelDataEvent Theta 12.1", "XNewDataEvent Theta 12.1",
          "YNewDataEvent Detector 12.1 <- Theta 12.1"},
         "Error :\ngetting file monitor data in scan 12 of /data/run.spec\nbroken column"},
        {"monitor read failure of an added scan",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.counters.clickMon("I0");
             t.file.scans[12].brokenColumn = 1;
         },
         [](PageTest& t) { t.page->file_scan_select(13, 0); },
         {"XAddDataEvent Theta 13.1", "YNewDataEvent Detector 13.1 <- Theta 13.1"},
         "Error :\ngetting file monitor data in scan 12 of /data/run.spec\nbroken column"},
        {"spectra, reset 1, after a counter scan whose default Y the scan has too: its spectra, as when shown first",
         [](PageTest& t) { t.page->file_scan_select(12, 1); }, [](PageTest& t) { t.page->file_scan_select(17, 1); },
         {Reset, "XLabelDataEvent Channel 17.1", "XNewDataEvent Channel 17.1",
          "YNewDataEvent p1mca1 17.1 <- Channel 17.1", "YNewDataEvent p1mca2 17.1 <- Channel 17.1", MonRemove},
         "", {"p1mca1 17.1", "p1mca2 17.1"}, "Channel 17.1"},
        {"spectra reached from a counter scan, a counter chosen as X",
         [](PageTest& t) { t.page->file_scan_select(12, 1); t.page->file_scan_select(17, 1); },
         [](PageTest& t) { t.counters.clickX("Theta"); },
         {"YRemoveDataEvent p1mca1 17.1", "YRemoveDataEvent p1mca2 17.1", "XLabelDataEvent Theta 17.1",
          "XNewDataEvent Theta 17.1", "YNewDataEvent Detector 17.1 <- Theta 17.1"},
         "", {"Detector 17.1"}, "Theta 17.1"},
        {"spectra reached from a counter scan, back to the channel axis",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.page->file_scan_select(17, 1);
             t.counters.clickX("Theta");
         },
         [](PageTest& t) { t.counters.clickX("Channel"); },
         {"YRemoveDataEvent Detector 17.1", "XLabelDataEvent Channel 17.1", "XNewDataEvent Channel 17.1",
          "YNewDataEvent p1mca1 17.1 <- Channel 17.1", "YNewDataEvent p1mca2 17.1 <- Channel 17.1"},
         "", {"p1mca1 17.1", "p1mca2 17.1"}, "Channel 17.1"},
        {"spectra: a counter X, back to the channel axis, again a counter X, a monitor, back again",
         [](PageTest& t) {
             t.page->file_scan_select(17, 1);
             t.counters.clickX("Theta");
             t.counters.clickX("Channel");
             t.counters.clickX("I0");
             t.counters.clickMon("Theta");
         },
         [](PageTest& t) { t.counters.clickX("Channel"); },
         {"YRemoveDataEvent Detector 17.1", "XLabelDataEvent Channel 17.1", "XNewDataEvent Channel 17.1",
          "YNewDataEvent p1mca1 17.1 <- Channel 17.1", "YNewDataEvent p1mca2 17.1 <- Channel 17.1"},
         "", {"p1mca1 17.1", "p1mca2 17.1"}, "Channel 17.1"},
        {"spectra: a counter Y over the channel axis, then the channel axis chosen again",
         [](PageTest& t) {
             t.page->file_scan_select(12, 1);
             t.page->file_scan_select(17, 1);
             t.counters.clickY("I0", true);
         },
         [](PageTest& t) { t.counters.clickX("Channel"); },
         {"YRemoveDataEvent I0 17.1", "XLabelDataEvent Channel 17.1", "XNewDataEvent Channel 17.1",
          "YNewDataEvent p1mca1 17.1 <- Channel 17.1", "YNewDataEvent p1mca2 17.1 <- Channel 17.1"},
         "", {"p1mca1 17.1", "p1mca2 17.1"}, "Channel 17.1"},
        {"no X: the default Y goes over \"none\"", [](PageTest& t) { t.page->file_scan_select(12, 1); t.counters.clickX("Theta"); },
         [](PageTest& t) { t.page->file_scan_select(14, 1); },
         {Reset, "YNewDataEvent Last 14.1 <- none", MonRemove}},
        {"no X: a Y click goes over \"none\"", [](PageTest& t) { t.page->file_scan_select(12, 1); t.counters.clickX("Theta"); },
         [](PageTest& t) { t.counters.clickY("Diode", true); },
         {"YNewDataEvent Diode 12.1 <- none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scans 12 and 13 sit at indices 11 and 12; the monitor cases break their I0 column.
        file.scans[11].brokenColumn = file.scans[12].brokenColumn = -1;
        counters = CounterSelection();
        make();
        errors.clear();
        ReplayedGraph graph;
        auto replay = [&] {
            for (const auto& e : events) graph.apply(e);
        };
        // The setup's events are replayed into the graph and then taken, so the second replay and
        // the comparison see only the action's events.
        if (c.before) c.before(*this);
        replay();
        names();
        errors.clear();
        c.action(*this);
        replay();
        EXPECT_EQ(names(), c.events);
        if (c.error.empty()) EXPECT_TRUE(errors.empty()) << errors.front();
        else EXPECT_EQ(errors, std::vector<std::string>{c.error});
        if (c.shows.empty()) continue;
        // Curve names end with a space and the shown scan, e.g. " 17.1".
        const std::string key = " " + page->scan().value();
        std::vector<std::string> ticks, selection;
        for (const auto& l : ticked()) ticks.push_back(l + key);
        const auto selected = page->choice().y;
        for (const auto& l : selected) selection.push_back(l + key);
        EXPECT_EQ(graph.drawn(), c.shows);
        EXPECT_EQ(ticks, c.shows);
        EXPECT_EQ(selection, c.shows);
        EXPECT_EQ(graph.xtitle, c.xtitle);
        // The X radio button reads "none" when no X is chosen, matching the graph's title.
        EXPECT_EQ(counters.xcounter().value_or("none") + key, c.xtitle) << "the X radio button";
        EXPECT_EQ(graph.boxes, std::vector<std::string>{});
    }
}

// The graph asks for the statistics of its first curve as soon as that curve exists.
TEST_F(PageTest, McaScanGivesStatisticsOfItsFirstSpectrum) {
    addMcaScan(15);
    file.scans.back().spectra[0] = {0, 4, 10, 2};
    bool asked = false;
    // The sink calls make_arithmetic on the first YNewDataEvent, re-entering the page while
    // file_scan_select is still running.
    page = std::make_unique<FilePage>(
        file, counters,
        [&](de::AnyDataEvent&& e) {
            if (auto* y = std::get_if<de::YNewDataEvent>(&e); y && !asked) {
                asked = true;
                page->make_arithmetic(y->yname);
            }
        },
        [this](const ScanInfoValues& v) { infos.push_back(v); }, [this](const std::string& t) { errors.push_back(t); });
    page->file_scan_select(15, 1);
    ASSERT_TRUE(asked);
    // infos[0] is the scan info sent when the scan is shown, and infos[1] the statistics. Over
    // channels 0 to 3, spectrum {0, 4, 10, 2} peaks at 10 at channel 2.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1].peak, 10);
    EXPECT_EQ(infos[1].peakpos, 2);
    EXPECT_EQ(infos[1].scan, "15.1");
}
