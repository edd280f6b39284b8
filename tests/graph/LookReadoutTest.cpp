/*
 * Checks the look cycle that gives each new curve a symbol and colour, the number formats of the
 * point and crosshair read-outs, and the search for the data point nearest the pointer in window
 * pixels, with the two axes mapped linear and logarithmic.
 */
#include <gtest/gtest.h>

#include "graph/LookCycle.hpp"
#include "graph/Readout.hpp"

using namespace quarvel::graph;

// Index 7 brings the first symbol back with a new colour, and index 10 the first colour back with
// the fourth symbol.
TEST(LookCycle, SymbolsRepeatEverySevenAndColoursEveryTen) {
    resetLookCounter();
    std::vector<Look> looks;
    for (int i = 0; i < 11; ++i) looks.push_back(getnewconf());
    EXPECT_EQ(looks[0], (Look{"circle", "#696"}));
    EXPECT_EQ(looks[1], (Look{"square", "#9c0"}));
    EXPECT_EQ(looks[2], (Look{"diamond", "#0c9"}));
    EXPECT_EQ(looks[6], (Look{"scross", "#363"}));
    EXPECT_EQ(looks[7], (Look{"circle", "#063"}));
    EXPECT_EQ(looks[10], (Look{"plus", "#696"}));
    // A reset starts the cycle over, so the next look is the first again.
    resetLookCounter();
    EXPECT_EQ(getnewconf(), firstLook());
}

TEST(Readout, PointValues) {
    const std::pair<double, const char*> cases[] = {
        {3, "     3.0"},          {-2, "    -2.0"},        {0.5, "     0.5"},
        {1.0 / 3, "0.333333333333"}, {123456789012345.0, "1.23456789012e+14"},
        {1e20, "   1e+20"},       {-0.0, "    -0.0"},
    };
    // Short values are padded to eight characters and keep one decimal; others keep twelve
    // significant digits, switching to exponent form for large magnitudes.
    for (const auto& [v, want] : cases) EXPECT_EQ(formatPointValue(v), want) << v;
    EXPECT_EQ(formatCrosshairValue(2.0 / 3), "0.6667");
    EXPECT_EQ(formatCrosshairValue(-12), "-12.0000");
}

TEST(Readout, ClosestPointOnTheScreen) {
    const std::vector<double> xs{0, 1, 2, 3}, ys{1, 10, 100, 1000};
    // x: 100 px per unit from 50; y: log axis, 100 px per decade, upwards.
    const auto mx = AxisMap::fromTwo(0, 50, 3, 350, false);
    const auto my = AxisMap::fromTwo(1, 400, 1000, 100, true);
    // Point 1 lies at (150, 300), about 11 px from the pointer, inside the 20 px halo.
    EXPECT_EQ(closestPoint(xs, ys, mx, my, 160, 305, 20), 1u);
    EXPECT_EQ(closestPoint(xs, ys, mx, my, 250, 200, 5), 2u);
    // Points 1 and 2 both lie about 71 px away, outside the halo.
    EXPECT_FALSE(closestPoint(xs, ys, mx, my, 200, 250, 20));  // nothing within the halo
    // Points a log axis cannot show are skipped; lengths may differ.
    const std::vector<double> withZero{0, 10};
    // The pointer sits on point 0, but its y of 0 has no place on the log axis, so point 1 at
    // (150, 300) is returned.
    EXPECT_EQ(closestPoint(xs, withZero, mx, my, 50, 400, 1000), 1u);
    EXPECT_FALSE(closestPoint({}, ys, mx, my, 0, 0, 1000));
}
