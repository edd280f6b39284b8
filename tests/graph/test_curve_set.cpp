/*
 * Exercises CurveSet against a view that records what the set asks of the screen: CountingColumn
 * keeps the values it receives and adds their count to one shared total, and RecordingView logs
 * created and deleted elements, axis titles, status and monitor text, active-curve reports and
 * error boxes. Each test drives the set through its x, y and monitor calls, then checks the
 * displayed values, raw values and the recorded reports. Expected displayed values are the raw y
 * divided point by point by the paired monitor.
 */
#include <gtest/gtest.h>

#include <functional>

#include "graph/CurveSet.hpp"
#include "base/Output.hpp"

using namespace quarvel::graph;
using V = std::vector<double>;

namespace {

// Records what the curve set asks of the screen, and counts the values sent to columns.
struct CountingColumn final : Column {
    // sent points at the view's counter, so every column made by one view adds to one total, and
    // the view must outlive its columns.
    explicit CountingColumn(std::size_t* sent) : sent_(sent) {}
    // Both assign and append count the values passed, so the total measures what was sent, not
    // what a column holds.
    void assign(std::span<const double> v) override {
        data_.assign(v.begin(), v.end());
        *sent_ += v.size();
    }
    void append(std::span<const double> v) override {
        data_.insert(data_.end(), v.begin(), v.end());
        *sent_ += v.size();
    }
    std::span<const double> values() const override { return data_; }
    std::vector<double> data_;
    std::size_t* sent_;
};

struct RecordingView : CurveSetView {
    std::shared_ptr<Column> makeColumn() override { return std::make_shared<CountingColumn>(&sent); }
    void elementCreated(const Graphelement& e, bool, bool) override { created.push_back(e.name()); }
    void elementDeleted(const std::string& n) override { deleted.push_back(n); }
    void axisTitle(const std::string& axis, const std::string& title) override { titles[axis] = title; }
    void y2Shown(bool s) override { y2 = s; }
    void status(const std::string& t) override { status_ = t; }
    void usemon(const std::string& t) override { usemon_ = t; }
    void activeChanged(const std::string& n) override {
        actives.push_back(n);
        order.push_back("active " + n);
    }
    void zoomreset() override { ++zoomresets; }
    void errorBox(const std::string& title, const std::string& text) override {
        boxes.push_back(title + "|" + text);
        order.push_back("box " + title);
        // The hook runs during the box, as a nested event would; a test clears it inside to run it
        // only once.
        if (whileBoxShows) whileBoxShows();
    }

    std::size_t sent = 0;
    std::vector<std::string> created, deleted, actives, boxes;
    std::vector<std::string> order;  // active-curve reports and boxes, as they came
    // Runs while a box is up, as the events a modal box's event loop delivers would.
    std::function<void()> whileBoxShows;
    std::map<std::string, std::string> titles;
    bool y2 = false;
    std::string status_, usemon_;
    int zoomresets = 0;
};

// Reads the displayed column, which is monitor-divided when paired, unlike getydata().
V shown(const Graphelement* e) {
    const auto s = e->vectory().values();
    return {s.begin(), s.end()};
}

class CurveSetTest : public ::testing::Test {
protected:
    RecordingView view;
    // Declared after view, so view is built first and set can hold it.
    CurveSet set{view};
};

}  // namespace

TEST_F(CurveSetTest, SingleXVectorIsRenamedAndItsCurvesFollow) {
    set.setx("Theta 12.1", V{1, 2, 3});
    set.sety("Det 12.1", "Theta 12.1", V{10, 20, 30});
    // With only one x vector, setx under a new name renames it, and curves that used it now show
    // the new values.
    set.setx("Theta 13.1", V{4, 5, 6});
    ASSERT_EQ(set.xdata().size(), 1u);
    const auto* det = set.find("Det 12.1");
    EXPECT_EQ(det->getxdata(), (V{4, 5, 6}));
    EXPECT_EQ(set.xnameOf(*det), "Theta 13.1");
    EXPECT_EQ(view.status_, "Ready.");
    // With two vectors, setx needs the name to exist.
    set.addx("Two 13.1", V{1});
    // Once two vectors exist, setx with an unknown name throws instead of renaming.
    EXPECT_THROW(set.setx("Other", V{1}), CurveSetError);
    set.setx("Two 13.1", V{7, 8});
    EXPECT_EQ(set.xdata().at("Two 13.1")->size(), 2u);
}

TEST_F(CurveSetTest, UnknownXNamesAreReported) {
    set.sety("Det 1.1", "Nope", V{1});
    // An unknown x name gives a box and makes no curve.
    EXPECT_EQ(view.boxes, (std::vector<std::string>{"X Counter Error|KeyError: Nope"}));
    EXPECT_TRUE(set.elements().empty());
    set.removex("Gone");
    EXPECT_EQ(view.boxes.back(), "X Counter Error|KeyError: Gone\n Are you mixing scan types?");
    quarvel::OutputCapture out;
    set.updatex("Gone", V{1});
    set.updatey("Gone", V{1});
    set.updatemon({"Mon"}, {V{1}});
    // Updates to unknown names only print warnings, which OutputCapture collects.
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"Warning you add x data to inexisting data",
                                                     "Warning : you add y data to inexisting data",
                                                     "Cannot update a non existing monitor Mon "}));
}

TEST_F(CurveSetTest, RemovexEmptiesTheVectorButKeepsIt) {
    set.setx("X 1.1", V{1, 2});
    set.sety("Y 1.1", "X 1.1", V{3, 4});
    set.removex("X 1.1");
    // The curve keeps pointing at the vector, which is now empty.
    EXPECT_TRUE(set.find("Y 1.1")->getxdata().empty());
    EXPECT_TRUE(set.xdata().contains("X 1.1"));
}

TEST_F(CurveSetTest, MonitorIsPairedByTheLastWordOfTheName) {
    set.setx("X 12.1", V{1, 2, 3});
    set.addx("X 14.1", V{1, 2, 3});
    set.sety("Det 12.1", "X 12.1", V{10, 20, 30});
    set.sety("Det 14.1", "X 14.1", V{10, 20, 30});
    // Det 12.1 pairs with Mon 12.1 by the shared last word 12.1; Mon 13.1 has no curve and Det
    // 14.1 no monitor.
    set.setmon({"Mon 12.1", "Mon 13.1"}, {V{2, 4, 5}, V{1, 1, 1}});
    const auto* d12 = set.find("Det 12.1");
    const auto* d14 = set.find("Det 14.1");
    // 10/2, 20/4 and 30/5 give 5, 5 and 6.
    EXPECT_EQ(shown(d12), (V{5, 5, 6}));
    EXPECT_EQ(d12->moncounter(), "Mon 12.1");
    EXPECT_EQ(d12->mondata(), (V{2, 4, 5}));
    EXPECT_EQ(d12->getydata(), (V{10, 20, 30}));  // raw stays undivided
    EXPECT_EQ(shown(d14), (V{10, 20, 30}));
    EXPECT_EQ(d14->moncounter(), "none");
    EXPECT_EQ(view.usemon_, "Mon");
    EXPECT_EQ(view.status_, "Ready.");
    // A curve made later is paired with the plot's monitor.
    set.sety("I0 12.1", "X 12.1", V{4, 8, 10});
    // 4/2, 8/4 and 10/5 give 2, 2 and 2.
    EXPECT_EQ(shown(set.find("I0 12.1")), (V{2, 2, 2}));
    // Monitor removed: raw values again.
    set.setmon({"none"}, {});
    EXPECT_EQ(shown(d12), (V{10, 20, 30}));
    EXPECT_EQ(view.usemon_, "Off");
}

TEST_F(CurveSetTest, McaSpectraAreDividedByTheMonitorOfTheirPoint) {
    // Each spectrum has twelve channels while the monitor has ten points, one per scan point.
    set.setx("chan 12.1", V(12, 1.0));
    set.sety("p3mca1 12.1", "chan 12.1", V(12, 60.0));
    set.sety("p10mca1 12.1", "chan 12.1", V(12, 60.0));
    set.sety("p11mca1 12.1", "chan 12.1", V(12, 60.0));
    set.setmon({"Mon 12.1"}, {V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
    // p3 takes monitor point 3 (value 3) for every channel, so 60/3 gives 20; p10 takes the tenth
    // point, 60/10 gives 6.
    EXPECT_EQ(shown(set.find("p3mca1 12.1")), V(12, 20.0));
    EXPECT_EQ(set.find("p3mca1 12.1")->mondata(), V(12, 3.0));
    EXPECT_EQ(shown(set.find("p10mca1 12.1")), V(12, 6.0));
    // Point 11 does not exist: the lengths differ and the curve stays as it was.
    EXPECT_EQ(shown(set.find("p11mca1 12.1")), V(12, 60.0));
    // Only p11 falls past the monitor's ten points, so only one box appears.
    EXPECT_EQ(view.boxes, (std::vector<std::string>{"Monitor Error|Counter data and monitor data do not have same length"}));
    // A name that does not start with p, digits and mca gives point 0.
    EXPECT_EQ(mcaPointNumber("pxmca 1.1"), 0);
    EXPECT_EQ(mcaPointNumber("mca 1.1"), 0);
    EXPECT_EQ(mcaPointNumber("q3mca 1.1"), 0);
    EXPECT_EQ(mcaPointNumber("p7mca2 1.1"), 7);
}

// A box is modal and runs the event loop, whose events may change the curves: boxes wait until
// the outermost operation is done, so they come after the active-curve report, and a curve set
// changed while a box is up stays whole.
TEST_F(CurveSetTest, ErrorBoxesComeAfterTheOperationThatFailed) {
    set.setx("X 1.1", V{1, 2, 3});
    // The monitor has two points against three x values, so any curve paired with it fails on
    // length.
    set.setmon({"Mon 1.1"}, {V{1, 2}});
    view.whileBoxShows = [&] {
        view.whileBoxShows = nullptr;
        set.forget("Det 1.1");
        set.sety("Other 1.1", "X 1.1", V{7, 8, 9});
    };
    // Det's pairing fails and its box opens; the hook then forgets Det and makes Other, whose own
    // pairing fails and whose box follows its active report.
    set.sety("Det 1.1", "X 1.1", V{10, 20, 30});
    EXPECT_EQ(view.order, (std::vector<std::string>{"active Det 1.1", "box Monitor Error", "active Other 1.1",
                                                   "box Monitor Error"}));
    // Only Other remains, active and selected, with its raw values since pairing failed.
    ASSERT_EQ(set.elements().size(), 1u);
    EXPECT_EQ(set.activeelem(), "Other 1.1");
    EXPECT_TRUE(set.find("Other 1.1")->selected());
    EXPECT_EQ(shown(set.find("Other 1.1")), (V{7, 8, 9})) << "not paired: raw values";
}

TEST_F(CurveSetTest, MonitorWithZeroValuesIsRefused) {
    set.setx("X 1.1", V{1, 2});
    set.sety("Det 1.1", "X 1.1", V{4, 6});
    // A monitor holding a zero is refused: monitor use goes off, the label returns to none and the
    // curve stays raw.
    set.setmon({"Mon 1.1"}, {V{2, 0}});
    EXPECT_EQ(view.status_, "Monitor has zero values...");
    EXPECT_EQ(view.usemon_, "Off");
    EXPECT_EQ(set.monlabel(), (std::vector<std::string>{"none"}));
    EXPECT_EQ(shown(set.find("Det 1.1")), (V{4, 6}));
    EXPECT_EQ(set.find("Det 1.1")->moncounter(), "none");
}

TEST_F(CurveSetTest, LiveUpdatesSendOnlyTheNewPointsAndStayExact) {
    set.setx("X 1.1", V{1, 2});
    set.sety("Det 1.1", "X 1.1", V{4, 6});
    set.sety("Raw 2.1", "X 1.1", V{1, 1});
    // Det shows 4/2 and 6/3, both 2; Raw 2.1 has no monitor named 2.1 and stays raw.
    set.setmon({"Mon 1.1"}, {V{2, 3}});
    const std::size_t before = view.sent;
    set.updatex("X 1.1", V{3});
    set.updatey("Det 1.1", V{10});
    set.updatey("Raw 2.1", V{7});
    // The Y point waits for its monitor point.
    EXPECT_EQ(shown(set.find("Det 1.1")), (V{2, 2}));
    EXPECT_EQ(shown(set.find("Raw 2.1")), (V{1, 1, 7}));
    set.updatemon({"Mon 1.1"}, {V{4}});
    // The held point 10 is divided by the new monitor point 4, giving 2.5.
    EXPECT_EQ(shown(set.find("Det 1.1")), (V{2, 2, 2.5}));
    EXPECT_EQ(set.find("Det 1.1")->mondata(), (V{2, 3, 4}));
    // Only the new points were sent, not whole vectors: one x, one point for Raw 2.1 and one for
    // Det 1.1.
    EXPECT_EQ(view.sent - before, 3u);  // one X, one displayed Y per curve
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(CurveSetTest, ActiveCurveRules) {
    set.setx("X 1.1", V{1});
    set.sety("A 1.1", "X 1.1", V{1});
    set.sety("B 1.1", "X 1.1", V{1});
    set.sety("C 1.1", "X 1.1", V{1});
    // Only the first curve made becomes active; later curves are not reported.
    EXPECT_EQ(view.actives, (std::vector<std::string>{"A 1.1"}));
    set.select("C 1.1");
    EXPECT_FALSE(set.find("A 1.1")->selected());
    EXPECT_TRUE(set.find("C 1.1")->selected());
    // Remove of the active curve is refused; of another curve, allowed.
    set.away("C 1.1");
    EXPECT_EQ(view.boxes, (std::vector<std::string>{"INDEX ERROR|You cannot delete the active graph element"}));
    // A curve that is neither active nor the last one is removed.
    set.away("B 1.1");
    EXPECT_EQ(set.elements().size(), 2u);
    // Forgetting the active curve chooses the first remaining one.
    set.forget("C 1.1");
    EXPECT_EQ(view.actives.back(), "A 1.1");
    EXPECT_EQ(set.activeelem(), "A 1.1");
    set.away("A 1.1");
    EXPECT_EQ(view.boxes.back(), "INDEX ERROR|You cannot delete the last graph element");
    const auto calls = view.actives.size();
    set.forget("A 1.1");
    // With no curves left there is no active element.
    EXPECT_FALSE(set.activeelem());
    EXPECT_EQ(view.actives.size(), calls);  // no callback for an empty graph
}

TEST_F(CurveSetTest, AxisListsTitlesAndY2Visibility) {
    set.setx("X 1.1", V{1});
    set.sety("A", "X 1.1", V{1});
    set.sety("D", "X 1.1", V{1});
    // Several names on an axis are bracketed, a single one is not, and an empty axis gets two
    // spaces.
    EXPECT_EQ(view.titles["y"], "[   A   D  ]");
    set.mapCurve("D", "y2");
    EXPECT_TRUE(view.y2);
    EXPECT_EQ(view.titles["y2"], "   D  ");
    EXPECT_EQ(view.titles["y"], "   A  ");
    set.mapCurve("D", "y");
    EXPECT_FALSE(view.y2);
    EXPECT_EQ(view.titles["y"], "[   A   D  ]");
    EXPECT_EQ(view.titles["y2"], "  ");
    // Only y and y2 are accepted as target axes.
    EXPECT_THROW(set.mapCurve("D", "x"), CurveSetError);
}

TEST_F(CurveSetTest, ClonesKeepRawValuesAndSurviveAReset) {
    set.setx("X 1.1", V{1, 2});
    set.sety("Det 1.1", "X 1.1", V{4, 6});
    // A second clone under a taken name fails and gives one box.
    ASSERT_TRUE(set.clone("Det 1.1", "copy"));
    EXPECT_FALSE(set.clone("Det 1.1", "copy"));
    EXPECT_EQ(view.boxes.size(), 1u);
    const auto* c = set.find("copy");
    EXPECT_EQ(c->conf(), firstLook());
    // A clone takes the first look and has no x name in the mapping.
    EXPECT_FALSE(set.xnameOf(*c));
    set.setmon({"Mon 1.1"}, {V{2, 2}});
    // The monitor divides Det (4/2, 6/2) but not the clone, which keeps its raw values.
    EXPECT_EQ(shown(set.find("copy")), (V{4, 6}));
    EXPECT_EQ(shown(set.find("Det 1.1")), (V{2, 3}));
    set.forget("copy");  // data events do not reach clones
    ASSERT_TRUE(set.find("copy"));

    // resetall with no names to keep drops the data curves and every x vector, keeps the clone and
    // makes it active, and resets the zoom once.
    set.resetall({});
    EXPECT_EQ(view.zoomresets, 1);
    ASSERT_EQ(set.elements().size(), 1u);
    EXPECT_EQ(set.activeelem(), "copy");
    EXPECT_EQ(view.actives, (std::vector<std::string>{"Det 1.1", "copy"}));
    EXPECT_TRUE(set.xdata().empty());
    // The clone keeps its own x values after the vector is gone.
    EXPECT_EQ(set.find("copy")->getxdata(), (V{1, 2}));
    // A clone is removed by removey only as by its menu: not when it is the last curve.
    set.removey("copy");
    EXPECT_EQ(view.boxes.back(), "INDEX ERROR|You cannot delete the last graph element");
}

TEST_F(CurveSetTest, ResetKeepsNamedCurves) {
    set.setx("X 1.1", V{1});
    set.sety("A 1.1", "X 1.1", V{1});
    set.sety("B 1.1", "X 1.1", V{2});
    set.resetall({"B 1.1"});
    ASSERT_EQ(set.elements().size(), 1u);
    EXPECT_EQ(set.activeelem(), "B 1.1");
    EXPECT_EQ(view.actives, (std::vector<std::string>{"A 1.1", "B 1.1"}));
    EXPECT_FALSE(set.xnameOf(*set.find("B 1.1")));  // its vector is no longer in the mapping
}

TEST_F(CurveSetTest, SetyOnAnExistingCurveReplacesValues) {
    set.setx("X 1.1", V{1, 2});
    set.sety("A 1.1", "X 1.1", V{1, 2});
    // sety on an existing name replaces its values and adds no element.
    set.sety("A 1.1", "X 1.1", V{5, 6}, "red");
    EXPECT_EQ(set.elements().size(), 1u);
    EXPECT_EQ(shown(set.find("A 1.1")), (V{5, 6}));
    // The x name none leaves the curve with no x data.
    set.sety("A 1.1", "none", V{7, 8});
    EXPECT_TRUE(set.find("A 1.1")->getxdata().empty());
    // modify_y replaces the raw y values, here with one value.
    set.modify_y("A 1.1", V{9});
    EXPECT_EQ(set.find("A 1.1")->getydata(), (V{9}));
    // A colour given on creation is kept by the new curve.
    set.sety("F", "X 1.1", V{0, 0}, "red");
    EXPECT_EQ(set.find("F")->color(), "red");
}
