// The Maths actions of the main window on a real scan graph: what reaches the graph, and the
// error boxes.
#include "app/Ombrix.hpp"

#include <algorithm>
#include <functional>

#include "events/DataEvents.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

using V = std::vector<double>;

// Each test gets a fresh main window built on the fixture's root, then reads back what the graph
// holds and which message boxes the fixture collected in boxes.
class CurveOperationsTest : public tk::testing::TkFixture {
protected:
    void SetUp() override {
        TkFixture::SetUp();
        // When the fixture skips the test, main stays null and the test body does not run.
        if (IsSkipped()) return;
        main = std::make_unique<Ombrix>(root());
    }
    void TearDown() override {
        // The window is released before the fixture's own teardown, the reverse of the order SetUp
        // built them in.
        main.reset();
        TkFixture::TearDown();
    }
    template <dataevents::DataEvent E>
    void fire(E e) {
        // Events go straight to the window's handler eh, so the tests feed curves without any file
        // or data source.
        dataevents::fire(main->eh, std::move(e));
    }
    // One scan: its own X vector, then one curve per counter.
    void scan(const std::string& key, const V& x, const std::vector<std::pair<std::string, V>>& ys) {
        // The X vector is sent first because every curve names it as "Theta <key>"; curve names
        // become "<label> <key>", e.g. "Det 5.1".
        fire(dataevents::XAddDataEvent{"Theta " + key, x});
        for (const auto& [label, y] : ys)
            fire(dataevents::YNewDataEvent{label + " " + key, "Theta " + key, y});
    }
    const graph::CurveSet& curves() { return main->graph->curves(); }
    V y(const std::string& name) {
        const auto* e = curves().find(name);
        // A missing curve gives an empty vector, so a wrong name fails the comparison instead of
        // dereferencing null.
        return e ? e->getydata() : V{};
    }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        // Names come in the curve set's element order, which the tests compare as a whole list.
        for (const auto& e : curves().elements()) n.push_back(e->name());
        return n;
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> t;
        // Joined as "title: message", so one comparison checks both parts and the order the boxes
        // came in.
        for (const auto& b : boxes) t.push_back(b.title + ": " + b.message);
        return t;
    }
    std::unique_ptr<Ombrix> main;
};

TEST_F(CurveOperationsTest, ActiveCurveOperationsReplaceOrAddCurves) {
    // Smoothing, sign change and min-to-zero replace the active curve under its own name, while
    // the derivative is added beside it as a new curve.
    scan("5.1", {0, 1, 2, 3, 4}, {{"Det", {0, 4, 8, 4, 0}}});
    main->smooth();
    EXPECT_EQ(y("Det 5.1"), (V{2, 4, 6, 4, 2}));
    main->swapsign();
    EXPECT_EQ(y("Det 5.1"), (V{-2, -4, -6, -4, -2}));
    main->forceymintozero();
    // The minimum -6 is taken from every point: -2-(-6)=4 and -6-(-6)=0.
    EXPECT_EQ(y("Det 5.1"), (V{4, 2, 0, 2, 4}));
    main->derive();
    // The expected values equal one-sided differences at the ends (2-4=-2) and central ones inside
    // ((0-4)/2=-2), the X step being 1.
    EXPECT_EQ(y("Det 5.1'"), (V{-2, -2, 0, 2, 2}));
    // The derivative is the only curve on the second Y axis.
    EXPECT_EQ(curves().usey("y2"), std::vector<std::string>{"Det 5.1'"});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CurveOperationsTest, FailuresShowTheirBoxAndEmptyCurvesDoNothing) {
    // No curve, and an all-zero curve: nothing happens, without a message.
    main->smooth();
    // These run on an empty graph, then derive runs on a curve of zeros; neither adds a curve nor
    // opens a box.
    main->substract();
    main->average();
    scan("1.1", {0, 1}, {{"Zero", {0, 0}}});
    main->derive();
    EXPECT_EQ(names(), std::vector<std::string>{"Zero 1.1"});
    EXPECT_TRUE(boxes.empty());

    scan("2.1", {0, 1}, {{"Det", {3, 4}}});
    main->graph->curves().select("Det 2.1");
    // On a two-point curve smoothing fails: the box appears and the curve keeps its values, as the
    // last check shows.
    main->smooth();
    // Det 3.1 stands on a repeated X value; deriving it gives the second box.
    fire(dataevents::XAddDataEvent{"Theta 3.1", V{1, 1}});
    fire(dataevents::YNewDataEvent{"Det 3.1", "Theta 3.1", V{1, 2}});
    main->graph->curves().select("Det 3.1");
    main->derive();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Error: Error smoothing data", "Error: Error calculating derivative"}));
    EXPECT_EQ(y("Det 2.1"), (V{3, 4}));
}

TEST_F(CurveOperationsTest, FyDialogOpensFirstThenAppliesWithTheReasonOfAFailure) {
    scan("5.1", {0, 1, 2}, {{"Det", {1, 2, 3}}});
    main->manipulate();
    ASSERT_TRUE(main->manipwin && main->manipwin->exists());
    EXPECT_EQ(names(), std::vector<std::string>{"Det 5.1"});  // opening computes nothing
    EXPECT_EQ(interp().call("wm", "title", *main->manipwin).str(), "f(y)");
    EXPECT_EQ(main->manipwin->factor(), "1.0");
    EXPECT_EQ(main->manipwin->entry(0).cget("background").str(), "#eec");

    // Replaces the whole text of entry i, as a user retyping it would.
    auto type = [&](int i, const char* text) {
        main->manipwin->entry(i).call("delete", 0, "end");
        main->manipwin->entry(i).call("insert", 0, text);
    };
    type(0, "abc");
    main->manipwin->button().call("invoke");
    ASSERT_EQ(boxes.size(), 1u);
    // The reason, quoting the typed text, follows the general line.
    EXPECT_EQ(boxes[0].message, "Error manipulating data\nFactor: 'abc' is not a number");

    type(0, "2");
    // Entry 1 is the offset and entry 2 the constant: 2*(1-1.5)-3 = -4 and 2*(3-1.5)-3 = 0.
    type(1, "1.5");
    type(2, "-3");
    main->manipwin->button().call("invoke");
    // The result is a new curve named by its formula.
    EXPECT_EQ(y("2*(Det 5.1-1.5)-3"), (V{-4, -2, 0}));

    // Closed by the user: the next use opens a new dialog with the remembered values.
    main->manipwin->destroy();
    main->manipulate();
    ASSERT_TRUE(main->manipwin->exists());
    EXPECT_EQ(main->manipwin->offset(), "1.5");
    // Reopening the dialog adds no box.
    EXPECT_EQ(boxes.size(), 1u);
}

// Each difference curve over the X it was computed at, on the second axis, whatever the X of
// the other curves on the graph.
TEST_F(CurveOperationsTest, EachDifferenceIsDrawnOverItsOwnX) {
    // One expected difference curve: its name and the X and Y it is drawn with.
    struct Drawn {
        std::string name;
        V x, y;
    };
    struct Case {
        const char* name;
        std::function<void()> graph;
        std::vector<Drawn> differences;
    } cases[] = {
        {"three scans, one of them on other X",
         [this] {
             scan("1.1", {0, 1, 2}, {{"Det", {1, 2, 3}}});
             // Minus the active Det 1.1 this gives 2-1=1, 2-2=0 and 2-3=-1, as expected below; the
             // name is "delta" and the curve name without spaces.
             scan("2.1", {0, 1, 2}, {{"Det", {2, 2, 2}}});
             scan("3.1", {0.5, 1.5, 2.5}, {{"Det", {5, 5, 5}}});
         },
         // Common range 0.5..2 at the active curve's X 1 and 2; at 2 the other curve ends before.
         {{"deltaDet1.1", {0, 1, 2}, {0, 0, 0}}, {"deltaDet2.1", {0, 1, 2}, {1, 0, -1}}, {"deltaDet3.1", {1}, {3}}}},
        {"an overlay on a narrower X, then a curve made from the active one",
         [this] {
             scan("1.1", {0, 1, 2, 3, 4, 5}, {{"Det", {1, 2, 3, 4, 5, 6}}});
             // Against the active curve at X 2, 3 and 4: 10-3=7, 10-4=6, 10-5=5.
             scan("5.1", {2, 3, 4}, {{"Det", {10, 10, 10}}});
             // It shares scan 1.1's X, so its difference covers the full range: 2-1=1 up to
             // 12-6=6.
             fire(dataevents::YNewDataEvent{"2*(Det 1.1-0)+0", "Theta 1.1", V{2, 4, 6, 8, 10, 12}});
         },
         {{"deltaDet1.1", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}},
          {"deltaDet5.1", {2, 3, 4}, {7, 6, 5}},
          {"delta2*(Det1.1-0)+0", {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph is emptied and boxes cleared, so each case starts without curves or messages
        // from the one before.
        fire(dataevents::ResetEvent{});
        boxes.clear();
        c.graph();
        // Det 1.1 is the curve the others are taken against, so its own difference is all zeros.
        main->graph->curves().select("Det 1.1");
        main->substract();
        EXPECT_TRUE(boxes.empty()) << boxTexts().front();
        std::vector<std::string> names;
        for (const auto& d : c.differences) {
            names.push_back(d.name);
            const auto* e = curves().find(d.name);
            ASSERT_TRUE(e) << d.name;
            EXPECT_EQ(e->getxdata(), d.x) << d.name;
            EXPECT_EQ(e->getydata(), d.y) << d.name;
        }
        // Every difference is on y2, in the listed order, and nothing else is.
        EXPECT_EQ(curves().usey("y2"), names);
    }
}

TEST_F(CurveOperationsTest, AverageOfAllCurvesIsANewCurve) {
    scan("1.1", {0, 1, 2}, {{"Det", {1, 2, 3}}});
    scan("2.1", {0, 1, 2}, {{"Mon", {3, 4, 5}}});
    // Both curves are averaged point by point: (1+3)/2=2 and (3+5)/2=4.
    main->average();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(y("Mon 0.0"), (V{2, 3, 4}));  // named after the last curve's counter
    EXPECT_EQ(curves().xdata().count("Theta 0.0"), 1u);
}

TEST_F(CurveOperationsTest, DifferenceOfAPlainLabelShowsItsBox) {
    // Labels with no scan key, unlike those scan() makes; the difference fails and says so in one
    // box.
    fire(dataevents::XNewDataEvent{"Theta", V{0, 1}});
    fire(dataevents::YNewDataEvent{"Det", "Theta", V{1, 2}});
    main->substract();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error: Cannot substract data"});
}

}  // namespace
}  // namespace quarvel
