#include "analysis/ScanInfoWidget.hpp"
#include "tk/testing/TkFixture.hpp"

using namespace quarvel;
using F = ScanInfoField;

class ScanInfoWidgetTest : public tk::testing::TkFixture {};

TEST_F(ScanInfoWidgetTest, ShowsFormattedValuesAndRedrawsOnlyChanges) {
    ScanInfoWidget panel(root(), {{"relief", "groove"}, {"bd", 2}});
    panel.pack();
    EXPECT_EQ(panel.field(F::kind).cget("text").str(), "Source :");
    panel.configure({.h = 1, .k = 2, .l = 3, .type = "file", .source = "/d/demo.spec", .scan = "12.1"});
    panel.configure({.peak = 10, .peakpos = 3, .fwhm = 2, .cfwhm = 3, .com = 3, .ymax = 10, .ymin = 0.5});
    EXPECT_EQ(panel.field(F::kind).cget("text").str(), "File : ");
    EXPECT_EQ(panel.field(F::h).cget("text").str(), "1.0000");
    EXPECT_EQ(panel.field(F::scan).cget("text").str(), "12.1");
    EXPECT_EQ(panel.field(F::delta).cget("text").str(), "9.5");
    int before = panel.redraws();
    panel.configure({.peak = 10, .ymax = 10, .ymin = 0.5});
    EXPECT_EQ(panel.redraws(), before) << "same values: nothing redrawn";
    panel.configure({.peak = 11});
    EXPECT_EQ(panel.field(F::delta).cget("text").str(), "");
    EXPECT_EQ(panel.field(F::max).cget("text").str(), "10");
    panel.configure({.reset = true}, {{"relief", "flat"}});
    EXPECT_EQ(panel.field(F::peak).cget("text").str(), "");
    EXPECT_EQ(panel.field(F::kind).cget("text").str(), "File : ");
    EXPECT_EQ(panel.cget("relief").str(), "flat");
    EXPECT_FALSE(panel.hval());
}
