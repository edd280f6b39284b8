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
    panel.configure({.peak = 10, .peakpos = 2, .fwhm = 2.125, .cfwhm = 2.4375, .com = 2.545, .ymax = 10, .ymin = 0.5});
    EXPECT_EQ(panel.field(F::kind).cget("text").str(), "File : ");
    EXPECT_EQ(panel.field(F::peakpos).cget("text").str(), "2");
    EXPECT_EQ(panel.field(F::fwhm).cget("text").str(), "2.125");
    EXPECT_EQ(panel.field(F::cfwhm).cget("text").str(), "2.438");
    EXPECT_EQ(panel.field(F::com).cget("text").str(), "2.545");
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

// A number with digits cut off reads as another number: a value the panel cannot show whole is
// greyed out, and shown again once the window is wide enough.
TEST_F(ScanInfoWidgetTest, ValueCutByTheWindowEdgeIsGreyedOut) {
    ScanInfoWidget panel(root(), {{"relief", "groove"}, {"bd", 2}});
    panel.pack({{"side", "left"}, {"anchor", "nw"}});
    panel.configure({.h = 1, .k = 2, .l = 3, .type = "file", .source = "demo.spec", .scan = "7.1"});
    panel.configure({.peak = -51430, .peakpos = 14.22, .fwhm = 0.08157, .cfwhm = 14.22, .com = 14.22,
                     .ymax = -51430, .ymin = -118, .ymean = 8826, .ystd = 15480});
    interp().call("wm", "geometry", root(), "900x200");
    interp().update();
    panel.hideCutValues();
    for (auto f : {F::peak, F::max, F::delta, F::h}) EXPECT_FALSE(panel.hidden(f)) << int(f);
    EXPECT_EQ(panel.field(F::max).cget("background").str(), "#ffffff");

    interp().call("wm", "geometry", root(), "250x200");
    interp().update();
    panel.hideCutValues();
    EXPECT_TRUE(panel.hidden(F::max)) << "right of the window edge";
    EXPECT_TRUE(panel.hidden(F::delta));
    EXPECT_NE(panel.field(F::max).cget("background").str(), "#ffffff");
    EXPECT_EQ(panel.field(F::max).cget("text").str(), "-5.143e+04") << "the value is kept, only hidden";
    EXPECT_FALSE(panel.hidden(F::scan)) << "the left column still fits";

    interp().call("wm", "geometry", root(), "900x200");
    interp().update();
    panel.hideCutValues();
    EXPECT_FALSE(panel.hidden(F::max));
    EXPECT_EQ(panel.field(F::max).cget("background").str(), "#ffffff");
}

// Squeezed by its master's grid, the panel narrows captions, never a value below its text.
TEST_F(ScanInfoWidgetTest, SqueezedPanelKeepsValuesWhole) {
    ScanInfoWidget panel(root(), {{"relief", "groove"}, {"bd", 2}});
    panel.grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "columnconfigure", root(), 0, "-weight", 1);
    panel.configure({.h = 1, .k = 2, .l = 3, .type = "file", .source = "demo.spec", .scan = "7.1"});
    panel.configure({.peak = -51430, .peakpos = 14.22, .fwhm = 0.08157, .cfwhm = 14.22, .com = 14.22,
                     .ymax = -51430, .ymin = -118, .ymean = 8826, .ystd = 15480});
    interp().update();
    const auto wanted = panel.winfo("reqwidth").as_int();
    interp().call("wm", "geometry", root(), std::to_string(wanted - 40) + "x200");
    interp().update();
    for (auto f : {F::peak, F::peakpos, F::mean, F::max, F::h, F::l}) {
        const auto& w = panel.field(f);
        EXPECT_GE(w.winfo("width").as_int(), w.winfo("reqwidth").as_int()) << int(f);
    }
}

// Captions are never narrowed below their text either; the source shows its base name; each
// value gives its full precision in a balloon and to the clipboard.
TEST_F(ScanInfoWidgetTest, CaptionsWholeFullPrecisionAndBaseName) {
    ScanInfoWidget panel(root(), {{"relief", "groove"}, {"bd", 2}});
    panel.grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "columnconfigure", root(), 0, "-weight", 1);
    const std::string path = "/beamline/2026-12/user_group_with_a_long_name/run_0042/scans.spec";
    panel.configure({.h = 1, .k = 2, .l = 3, .type = "file", .source = path, .scan = "7.1"});
    panel.configure({.peak = 51430, .peakpos = 8.99963, .fwhm = 0.08157, .cfwhm = 14.2203, .com = 14.22,
                     .ymax = 51430, .ymin = 118, .ymean = 8826, .ystd = 15480});
    interp().update();
    const auto wanted = panel.winfo("reqwidth").as_int();
    interp().call("wm", "geometry", root(), std::to_string(wanted - 60) + "x200");
    interp().update();
    for (const auto& w : panel.winfo("children").as_strings())
        for (const auto& label : interp().call("winfo", "children", w).as_strings()) {
            if (interp().call("winfo", "class", label).str() != "Label") continue;
            if (interp().call(label, "cget", "-relief").str() == "ridge") continue;  // a value
            SCOPED_TRACE(interp().call(label, "cget", "-text").str());
            if (interp().call("winfo", "width", label).as_int() <= 1) continue;  // a sub-frame with no room at all
            EXPECT_GE(interp().call("winfo", "width", label).as_int(), interp().call("winfo", "reqwidth", label).as_int());
        }
    EXPECT_EQ(panel.field(F::source).cget("text").str(), "scans.spec");
    EXPECT_EQ(panel.fullText(F::source), path);
    EXPECT_EQ(panel.field(F::peakpos).cget("text").str(), "9");
    EXPECT_EQ(panel.fullText(F::peakpos), "8.99963");
    EXPECT_EQ(panel.fullText(F::cfwhm), "14.2203");
    interp().call("event", "generate", panel.field(F::peakpos), "<Button-1>");
    EXPECT_EQ(interp().call("clipboard", "get").str(), "8.99963");
}

// The face grows with the room the panel is given, up to the graph's legend size, and every
// caption and digit shows whole from the room of the main window at 800 x 500 on: the demo
// file's values with a 60-character path. A size change settles (a face that fed back into the
// panel's room would never let `update` return).
TEST_F(ScanInfoWidgetTest, FaceGrowsWithTheRoomAndNothingIsCut) {
    ScanInfoWidget panel(root(), {{"relief", "groove"}, {"bd", 2}});
    panel.grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    interp().call("grid", "columnconfigure", root(), 0, "-weight", 1);
    const std::string path = "/data/id33/2026-12/mca_energy_scans/sample_b12/33id_spec.dat";
    ASSERT_EQ(path.size(), 60u);
    panel.configure({.h = -0.001, .k = 0.0998, .l = 11.9759, .type = "file", .source = path, .scan = "106.1"});
    panel.configure({.peak = 51430, .peakpos = 14.2203, .fwhm = 0.08157, .cfwhm = 14.2203, .com = 14.22,
                     .ymax = -51430, .ymin = -118, .ymean = 8826, .ystd = 15480});
    const int largest = interp().call("winfo", "pixels", panel, "12p").as_int();
    int previous = 0;
    // 456: the panel's room in the main window at 800 x 500 (the graph's column less the padding).
    for (int width : {456, 700, 940, 1400}) {
        SCOPED_TRACE(width);
        interp().call("wm", "geometry", root(), std::to_string(width) + "x200");
        interp().update();
        panel.hideCutValues();
        for (int f = 1; f < scanInfoFieldCount; ++f) EXPECT_FALSE(panel.hidden(ScanInfoField(f))) << f;
        EXPECT_GE(panel.fontSize(), previous);
        EXPECT_LE(panel.fontSize(), largest);
        EXPECT_EQ(interp().call("font", "configure", "QuarvelScanInfoFont", "-size").as_int(), -panel.fontSize());
        previous = panel.fontSize();
    }
    EXPECT_EQ(previous, largest) << "as large as the legend once there is room";
    interp().call("wm", "geometry", root(), "456x200");
    interp().update();
    EXPECT_LT(panel.fontSize(), largest) << "and smaller again";
    EXPECT_EQ(panel.field(F::source).cget("text").str(), "33id_spec.dat");
}
