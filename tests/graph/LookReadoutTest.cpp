#include <gtest/gtest.h>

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
