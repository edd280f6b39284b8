/*
 * Tests the curve operations of SpecFunctions (smoothing, numerical derivative, shift to zero,
 * sign swap, rescaling, averaging and difference) and the free combine function. Most tests give
 * SpecFunctions the EventHandler of a Recorder, call one operation, and compare the returned
 * arrays with values worked by hand to within 1e-12. They then check which data events fired, in
 * what order, and the names and arrays in their payloads. A SpecFunctions built with no handler is
 * used where only results, remembered values or errors matter.
 */
#include "analysis/SpecFunctions.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quarvel {
namespace {

namespace de = dataevents;

// Every data event the engine fires, in order, with its payload.
struct Recorder {
    // Each SpecFunctions in these tests gets this handler's address and is declared after its
    // Recorder, so it is destroyed first.
    EventHandler eh;
    // One entry per event in firing order: the event name, as a view of the dataevents name
    // constant, and a copy of its payload.
    std::vector<std::pair<std::string_view, Payload>> fired;
    // The callbacks capture this, so a Recorder must stay where it was built; a copied or moved
    // one would leave them writing into the old object.
    Recorder() {
        for (std::string_view name : {de::XNewDataEvent::name, de::XAddDataEvent::name, de::YNewDataEvent::name,
                                      de::MonNewDataEvent::name, de::MapY2::name})
            eh.register_(name, Callback::onData(std::string(name), this,
                                                [this, name](const Payload& d) { fired.emplace_back(name, d); }));
    }
    // Only the names, so a test can compare the whole event order with one vector equality.
    std::vector<std::string_view> names() const {
        std::vector<std::string_view> n;
        for (const auto& f : fired) n.push_back(f.first);
        return n;
    }
};

// The ASSERT on size returns from this helper alone, so the element checks run only when the
// lengths match; the tolerance is absolute.
void expectNear(const RealArray& got, const RealArray& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "index " << i;
}

// Inner points take y[i-1]/4 + y[i]/2 + y[i+1]/4, and each end averages its own value with its
// smoothed neighbour. For {1, 2, 4} the middle is 0.25 + 1 + 1 = 2.25, the first is (1 + 2.25) / 2
// = 1.625 and the last is (4 + 2.25) / 2 = 3.125.
TEST(SpecFunctions, SmoothingUsesTheSmoothedNeighbourAtTheEnds) {
    struct Case {
        RealArray y, want;
    } cases[] = {
        {{0, 4, 8, 4, 0}, {2, 4, 6, 4, 2}},
        // Integer counts keep the filter's fractions.
        {{1, 2, 4}, {1.625, 2.25, 3.125}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.y));
        Recorder r;
        SpecFunctions f(&r.eh);
        // Every X is zero, so the expected values can depend on Y alone.
        RealArray x(c.y.size(), 0.0);
        expectNear(f.smooth(x, c.y, "Theta 5.1", "Det 5.1"), c.want);
        // Smoothing fires only the Y event; the X vector is left in place.
        ASSERT_EQ(r.names(), std::vector<std::string_view>{de::YNewDataEvent::name});
        EXPECT_EQ(r.fired[0].second.text("yname"), "Det 5.1");  // the active curve is replaced
        EXPECT_EQ(r.fired[0].second.text("xname"), "Theta 5.1");
        expectNear(r.fired[0].second.realArray("ydata"), c.want);
    }
    Recorder r;
    SpecFunctions f(&r.eh);
    // Two points are too few to smooth; the error comes before any event fires.
    EXPECT_THROW(f.smooth({0, 1}, {3, 4}, "x", "y"), std::invalid_argument);
    EXPECT_TRUE(r.fired.empty());
}

// Inner points use the central difference and the ends use one-sided ones. For x squared at X = 1
// this gives (4 - 0) / (2 - 0) = 2, and at X = 3 it gives (9 - 4) / 1 = 5. Falling X gives the
// same kind of result, since both differences change sign.
TEST(SpecFunctions, DerivativeDropsRepeatedXAndMovesTheXVectorOnlyThen) {
    struct Case {
        const char* what;
        RealArray x, y, wantP, wantD;
        std::vector<std::string_view> events;
    } cases[] = {
        {"x squared", {0, 1, 2, 3}, {0, 1, 4, 9}, {0, 1, 2, 3}, {1, 2, 4, 5}, {de::YNewDataEvent::name, de::MapY2::name}},
        {"repeated x", {0, 1, 1, 2}, {0, 1, 1, 4}, {0, 1, 2}, {1, 2, 3}, {de::XNewDataEvent::name, de::YNewDataEvent::name, de::MapY2::name}},
        // X[0] == X[1]: the first value takes D[1] as it stands then, 0 with one kept interval.
        {"first pair repeated", {0, 0, 1}, {0, 5, 7}, {0, 1}, {0, 2}, {de::XNewDataEvent::name, de::YNewDataEvent::name, de::MapY2::name}},
        {"falling x", {3, 2, 1}, {9, 4, 1}, {3, 2, 1}, {5, 4, 3}, {de::YNewDataEvent::name, de::MapY2::name}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        SpecFunctions f(&r.eh);
        Derivative d = f.numderiv(c.x, c.y, "Theta 5.1", "Det 5.1");
        expectNear(d.x, c.wantP);
        expectNear(d.y, c.wantD);
        EXPECT_EQ(r.names(), c.events);
        // In every case the Y event comes second to last and MapY2 comes last, both naming the
        // derivative with a prime added.
        const Payload& y = r.fired[r.fired.size() - 2].second;
        EXPECT_EQ(y.text("yname"), "Det 5.1'");
        EXPECT_EQ(r.fired.back().second.text("yname"), "Det 5.1'");
        // Only the cases that drop a repeated X fire an X event first, and it carries the kept X
        // values.
        if (c.events.size() == 3) {
            EXPECT_EQ(r.fired[0].second.text("xname"), "Theta 5.1");
            expectNear(r.fired[0].second.realArray("xdata"), c.wantP);
        }
    }
    // Empty input, a single point and three points sharing one X are all rejected, even with no
    // event handler.
    SpecFunctions f;
    for (const RealArray& x : {RealArray{}, RealArray{1}, RealArray{2, 2, 2}})
        EXPECT_THROW(f.numderiv(x, RealArray(x.size(), 1.0), "x", "y"), std::invalid_argument);
}

TEST(SpecFunctions, MinimumToZeroAndSignSwapReplaceTheCurve) {
    Recorder r;
    SpecFunctions f(&r.eh);
    // The minimum, -2, is subtracted from every point, so 5 becomes 7 and -2 becomes 0. Both this
    // operation and the sign swap fire one Y event and keep the curve's own name.
    expectNear(f.forceymintozero({0, 1, 2}, {5, -2, 7}, "x", "Det 1.1"), {7, 0, 9});
    expectNear(f.swapsign({0, 1, 2}, {5, -2, 0}, "x", "Det 1.1"), {-5, 2, 0});
    ASSERT_EQ(r.names(), (std::vector<std::string_view>{de::YNewDataEvent::name, de::YNewDataEvent::name}));
    EXPECT_EQ(r.fired[1].second.text("yname"), "Det 1.1");
}

// The result is factor * (Y - offset) + constant, and the name spells out that formula. A negative
// offset shows as "+1.5". Values may also come as strings, which are trimmed and parsed: " 0.5 ",
// "+2" and "1e3" give 0.5 * (10 - 2) + 1000 = 1004.
TEST(SpecFunctions, RescalingNamesTheNewCurveAndRemembersItsValues) {
    struct Case {
        ManipValue factor, offset, constant;
        std::string name;
        double y0;  // of Y = 10
    } cases[] = {
        {2.0, 1.5, -3.0, "2*(Det 5.1-1.5)-3", 14},
        {2.0, -1.5, -3.0, "2*(Det 5.1+1.5)-3", 20},
        {-1.0, 0.0, 0.0, " -1*(Det 5.1-0)+0", -10},
        {std::string(" 0.5 "), std::string("+2"), std::string("1e3"), "0.5*(Det 5.1-2)+1000", 1004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        SpecFunctions f(&r.eh);
        expectNear(f.manipulate({1}, {10}, "Theta 5.1", "Det 5.1", c.factor, c.offset, c.constant), {c.y0});
        ASSERT_EQ(r.names(), std::vector<std::string_view>{de::YNewDataEvent::name});
        EXPECT_EQ(r.fired[0].second.text("yname"), c.name);
    }

    SpecFunctions f;
    f.manipulate({1}, {10}, "x", "y", 3.0, 1.0, 2.0);
    // Missing values take the remembered ones.
    expectNear(f.manipulate({1}, {10}, "x", "y", std::nullopt, std::nullopt, 0.0), {27});
    // Rejected: text that is not a number, an empty string, a number with trailing characters, NaN
    // and an overflowing exponent. The message names the Factor field and quotes the bad text.
    for (const char* bad : {"abc", "", "1.5x", "nan", "1e999"}) {
        SCOPED_TRACE(bad);
        try {
            f.manipulate({1}, {10}, "x", "y", std::string(bad));
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("Factor"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("'" + std::string(bad) + "'"), std::string::npos) << e.what();
        }
    }
    // A failed conversion remembers nothing.
    EXPECT_EQ(f.manipfactor, 3.0);
    // The constant is the 0 from the last successful call, not the 2 from the earlier one.
    EXPECT_EQ(f.manipconstant, 0.0);
}

// The X name uses the text after the last space. For a label with no space, rfind gives npos, npos
// + 1 wraps to 0, and the X name becomes "Theta " plus the whole label.
GraphCurve curve(std::string name, RealArray x, RealArray y, std::string mon = "none", RealArray mondata = {}) {
    GraphCurve c{.name = name, .xname = "Theta " + name.substr(name.rfind(' ') + 1), .x = x, .y = y,
                 .moncounter = mon, .mondata = mondata};
    return c;
}

TEST(SpecFunctions, AverageOnSharedAndOnShiftedX) {
    {
        Recorder r;
        SpecFunctions f(&r.eh);
        std::vector<GraphCurve> cs = {curve("Det 1.1", {0, 1, 2}, {2, 4, 6}, "Mon 1.1", {10, 10, 10}),
                                      curve("Det 2.1", {0, 1, 2}, {4, 6, 8}),
                                      curve("Cnt 3.1", {0, 1, 2}, {0, 2, 4}, "Mon 3.1", {20, 20, 20})};
        cs[0].xname.reset();  // the X name comes from the first curve whose X vector the graph names
        Combined a = f.average(cs);
        expectNear(a.x, {0, 1, 2});
        // The Y average is (2 + 4 + 0) / 3 = 2 at the first point. The monitor is (10 + 20) / 3 =
        // 10.
        expectNear(a.y, {2, 4, 6});
        expectNear(a.mon, {10, 10, 10});  // the monitors present, divided by the number of curves
        ASSERT_EQ(r.names(), (std::vector<std::string_view>{de::XAddDataEvent::name, de::YNewDataEvent::name, de::MonNewDataEvent::name}));
        EXPECT_EQ(r.fired[0].second.text("xname"), "Theta 0.0");
        // The result gets scan key 0.0; in this case the Y name takes the label word of the last
        // curve, Cnt.
        EXPECT_EQ(r.fired[1].second.text("yname"), "Cnt 0.0");
        // The list holds one name per input curve ("none" for the curve with no monitor), then the
        // result's monitor name; mondata holds the same number of arrays.
        EXPECT_EQ(r.fired[2].second.texts("monname"),
                  (TextList{"Mon 1.1", "none", "Mon 3.1", "Mon 0.0"}));
        EXPECT_EQ(r.fired[2].second.arrays("mondata").size(), 4u);
    }
    Recorder r;
    SpecFunctions f(&r.eh);
    Combined a = f.average({curve("Det 1.1", {0, 1, 2, 3}, {0, 10, 20, 30}), curve("Det 2.1", {0.5, 1.5, 2.5, 3.5}, {1, 2, 3, 4})});
    // Common range 0.5..3; at 3 the second curve has no point >= 3: the result stops before it.
    expectNear(a.x, {1, 2});
    // The second curve is interpolated at the first curve's X values: at X = 1 it lies halfway
    // between 1 and 2, which gives 1.5.
    expectNear(a.y, {(10 + 1.5) / 2, (20 + 2.5) / 2});
    // With no monitor on any curve, the monitor result is empty and no monitor event fires.
    EXPECT_TRUE(a.mon.empty());
    EXPECT_EQ(r.names(), (std::vector<std::string_view>{de::XAddDataEvent::name, de::YNewDataEvent::name}));
}

TEST(SpecFunctions, CombinationSortsSkipsNonNumbersAndRefusesDisjointCurves) {
    // Unsorted X with a NaN: sorted, the NaN point left out, equal X keep their order.
    Combined c = combine({curve("A 1.1", {2, NAN, 0, 1, 1}, {20, 99, 0, 10, 11}), curve("B 2.1", {0, 2}, {0, 2})},
                         {1, 1}, 1);
    expectNear(c.x, {0, 1, 1, 2});
    // At each X the values of A and B add up: 0 + 0, 11 + 1 twice, and 20 + 2, with B interpolated
    // at X = 1.
    expectNear(c.y, {0, 12, 12, 22});  // at an X held twice, the later point of the sort counts
    // Curves whose X ranges do not overlap are rejected.
    EXPECT_THROW(combine({curve("A 1.1", {0, 1}, {0, 1}), curve("B 2.1", {5, 6}, {0, 1})}, {1, 1}, 2),
                 std::invalid_argument);
    // X and Y of different lengths are rejected, and so are monitor data of the wrong length on
    // the next line.
    EXPECT_THROW(combine({curve("A 1.1", {0, 1}, {0})}, {1}, 1), std::invalid_argument);
    EXPECT_THROW(combine({curve("A 1.1", {0, 1}, {0, 1}, "M 1.1", {1})}, {1}, 1), std::invalid_argument);
}

TEST(SpecFunctions, DifferenceIsEMinusBOnTheSecondAxis) {
    Recorder r;
    SpecFunctions f(&r.eh);
    GraphCurve b = curve("Det 5.1", {0, 1, 2}, {1, 2, 3}, "Mon 5.1", {4, 4, 4});
    GraphCurve e = curve("Cnt 6.1", {0, 1, 2}, {5, 5, 5}, "Mon 6.1", {2, 2, 2});
    Combined d = f.substract(b, e);
    // The result is E minus B point by point, for example 5 - 1 = 4. The monitor is (4 + 2) / 2 =
    // 3.
    expectNear(d.y, {4, 3, 2});
    expectNear(d.mon, {3, 3, 3});
    ASSERT_EQ(r.names(), (std::vector<std::string_view>{de::XAddDataEvent::name, de::YNewDataEvent::name, de::MonNewDataEvent::name, de::MapY2::name}));
    // The name comes from E's label with the space removed, prefixed with "delta"; the X name and
    // the monitor name add key 0.0.
    EXPECT_EQ(r.fired[0].second.text("xname"), "Theta of deltaCnt6.1 0.0");
    EXPECT_EQ(r.fired[1].second.text("yname"), "deltaCnt6.1");
    EXPECT_EQ(r.fired[2].second.texts("monname"), (TextList{"Mon 5.1", "Mon 6.1", "Mon 0.0"}));
    EXPECT_EQ(r.fired[3].second.text("yname"), "deltaCnt6.1");
    // A curve minus itself gives zeros.
    expectNear(f.substract(b, b, false).y, {0, 0, 0});

    // A plain label has no scan key to name the difference with.
    EXPECT_THROW(f.substract(b, curve("Det", {0}, {1})), std::invalid_argument);
}

}  // namespace
}  // namespace quarvel
