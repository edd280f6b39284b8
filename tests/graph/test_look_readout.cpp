#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "graph/LookCycle.hpp"
#include "graph/Readout.hpp"

using namespace quarvel::graph;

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
    resetLookCounter();
    EXPECT_EQ(getnewconf(), firstLook());
}

TEST(Readout, PointValues) {
    const std::pair<double, const char*> cases[] = {
        {3, "     3.0"},          {-2, "    -2.0"},        {0.5, "     0.5"},
        {1.0 / 3, "0.333333333333"}, {123456789012345.0, "1.23456789012e+14"},
        {1e20, "   1e+20"},       {-0.0, "    -0.0"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(formatPointValue(v), want) << v;
    EXPECT_EQ(formatCrosshairValue(2.0 / 3), "0.6667");
    EXPECT_EQ(formatCrosshairValue(-12), "-12.0000");
}

TEST(Readout, ClosestPointOnTheScreen) {
    const std::vector<double> xs{0, 1, 2, 3}, ys{1, 10, 100, 1000};
    // x: 100 px per unit from 50; y: log axis, 100 px per decade, upwards.
    const auto mx = AxisMap::fromTwo(0, 50, 3, 350, false);
    const auto my = AxisMap::fromTwo(1, 400, 1000, 100, true);
    EXPECT_EQ(closestPoint(xs, ys, mx, my, 160, 305, 20), 1u);
    EXPECT_EQ(closestPoint(xs, ys, mx, my, 250, 200, 5), 2u);
    EXPECT_FALSE(closestPoint(xs, ys, mx, my, 200, 250, 20));  // nothing within the halo
    // Points a log axis cannot show are skipped; lengths may differ.
    const std::vector<double> withZero{0, 10};
    EXPECT_EQ(closestPoint(xs, withZero, mx, my, 50, 400, 1000), 1u);
    EXPECT_FALSE(closestPoint({}, ys, mx, my, 0, 0, 1000));
}

// A plot of 100 x 100 pixels (values 0..100 drawn 1:1, y upwards) and a box of 30 x 30: the
// corner chosen is the one the lines cross least, a line crossing a corner between two far
// points counting as much as one with points there.
TEST(Readout, EmptiestCornerAvoidsTheDrawnLines) {
    const AxisMap mx = AxisMap::fromTwo(0, 0, 100, 100, false);
    const AxisMap my = AxisMap::fromTwo(0, 100, 100, 0, false);
    struct Case {
        const char* what;
        std::vector<double> xs, ys;
        Corner expect;
    };
    const std::vector<Case> cases = {
        {"nothing drawn: the first corner", {}, {}, Corner::NorthWest},
        {"a peak at the left", {0, 10, 15, 20, 100}, {0, 95, 100, 95, 0}, Corner::NorthEast},
        {"a peak at the right over a high left background", {0, 60, 80, 85, 90, 100}, {80, 80, 95, 100, 95, 80},
         Corner::SouthWest},
        {"a line along the bottom and up the right side", {0, 95, 100}, {5, 5, 100}, Corner::NorthWest},
        {"a diagonal through the north-west and south-east corners, two points only", {0, 100}, {100, 0},
         Corner::NorthEast},
        {"a line along the top: the bottom corners tie, the west one first", {0, 100}, {100, 100},
         Corner::SouthWest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenLine line{c.xs, c.ys, mx, my};
        EXPECT_EQ(emptiestCorner(std::span(&line, 1), 0, 0, 100, 100, 30, 30), c.expect);
    }
}
