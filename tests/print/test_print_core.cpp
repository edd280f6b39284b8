// The print record's defaults and paper table, the page geometry of the composite page and the
// scan summary text: no window needed.
#include <cstdlib>

#include <gtest/gtest.h>

#include "print/CompositeLayout.hpp"
#include "print/PrintConfig.hpp"

namespace quarvel::print {
namespace {

// Each row sets or clears PRINTER before building a record; the printer name is copied unchanged,
// spaces, dollar sign and semicolon included, and an unset variable gives an empty name like an
// empty one.
TEST(PrintConfigTest, AFreshRecordIsA4PortraitWithInchBordersInGrayToThePrinterOfTheEnvironment) {
    struct Row {
        const char* printer;  // nullptr: unset
        const char* expected;
    };
    for (const Row& r : {Row{"lab 3 $HOME;*", "lab 3 $HOME;*"}, Row{"", ""}, Row{nullptr, ""}}) {
        SCOPED_TRACE(r.printer ? r.printer : "(unset)");
        // Overwrite flag 1 replaces the value an earlier row left; the unset after the loop leaves
        // PRINTER unset for later tests.
        if (r.printer) ::setenv("PRINTER", r.printer, 1);
        else ::unsetenv("PRINTER");
        PrintConfig c;
        EXPECT_FALSE(c.file);
        EXPECT_EQ(c.fname, "");
        EXPECT_EQ(c.pname, r.expected);
        EXPECT_EQ(c.pgtype, "A4");
        EXPECT_EQ(c.pgsize, (std::array<double, 2>{210, 297}));
        EXPECT_FALSE(c.pglandscape);
        // Borders run up, down, left, right; 25.4 mm is one inch on every side.
        EXPECT_EQ(c.pgborders, (std::array<double, 4>{25.4, 25.4, 25.4, 25.4}));
        EXPECT_EQ(c.colormode, "gray");
        EXPECT_TRUE(c.childstc.empty());
        EXPECT_EQ(c.prndlgact, 0);
    }
    ::unsetenv("PRINTER");
}

TEST(PrintConfigTest, PaperTableAndBorderCheck) {
    std::vector<std::string> names;
    for (const Paper& p : pagedim()) names.push_back(p.name);
    // The table's own order, not sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"A3", "A4", "A5", "Letter", "Legal", "Personal"}));
    EXPECT_EQ(paper("Letter")->width, 215.9);
    EXPECT_EQ(paper("Letter")->height, 279.4);
    EXPECT_EQ(paper("A5")->width, 148.5);
    // An unknown paper name yields a result that tests false.
    EXPECT_FALSE(paper("B5"));

    struct Row {
        std::array<double, 4> borders;
        bool fits;
    };
    // The first two borders are checked against the height 297 and the last two against the width
    // 210: 150 + 150 = 300 and 105 + 105 = 210 fail, while 296.9 and 209.9 fit, so the sum must
    // stay strictly below the side.
    for (const Row& r : {Row{{150, 150, 10, 10}, false}, Row{{150, 146.9, 10, 10}, true},
                         Row{{10, 10, 105, 105}, false}, Row{{10, 10, 105, 104.9}, true}}) {
        SCOPED_TRACE(testing::PrintToString(r.borders));
        EXPECT_EQ(borders_fit({210, 297}, r.borders), r.fits);
    }
}

TEST(PrintConfigTest, TextPageOptionsPlaceTheTopLeftCornerAtTheBordersInBothOrientations) {
    PrintConfig c;
    c.pgborders = {10, 20, 30, 40};
    c.colormode = "color";
    auto opts = text_page_options(c, "/tmp/a b.ps", 1.5);
    using P = std::vector<std::pair<std::string, std::string>>;
    // pagex is the left border 30, pagey is 297 less the up border 10 = 287 with a north-west
    // anchor, and pagewidth is 210 times the scale 1.5 = 315; lengths carry six decimals and Tk's
    // m suffix.
    EXPECT_EQ(opts, (P{{"width", "210.000000m"}, {"height", "297.000000m"}, {"pagex", "30.000000m"},
                       {"pagey", "287.000000m"}, {"pageanchor", "nw"}, {"pagewidth", "315.000000m"},
                       {"rotate", "0"}, {"colormode", "color"}, {"file", "/tmp/a b.ps"}}));
    // Landscape: the long side across, the sheet turned under it, borders as the page reads.
    c.pglandscape = true;
    // No scale given, so pagewidth below equals the landscape width 297.
    opts = text_page_options(c, "x.ps");
    EXPECT_EQ(opts[0].second, "297.000000m");
    EXPECT_EQ(opts[1].second, "210.000000m");
    // The up border 10 becomes pagex and the left border 30 becomes pagey, as the turned sheet
    // lies under the page.
    EXPECT_EQ(opts[2].second, "10.000000m");
    EXPECT_EQ(opts[3].second, "30.000000m");
    EXPECT_EQ(opts[5].second, "297.000000m");
    // The rotate option switches from 0 to 1 for landscape.
    EXPECT_EQ(opts[6].second, "1");
    // Across: 297 less left 30 and right 40 = 227; down: 210 less up 10 and down 20 = 180.
    EXPECT_EQ(printable(c), (std::pair<double, double>{297 - 70, 210 - 30}));
    c.pgsize = {297, 210};  // a size typed the long way already stays so
    // The size is not swapped a second time for landscape.
    EXPECT_EQ(page_size(c), (std::pair<double, double>{297, 210}));
}

TEST(CompositeLayoutTest, CellsOfTheGrid) {
    struct Row {
        const char* name;
        int n;
        bool landscape;
        double amplification;
        int columns, rows;
        double dx, dy;
        std::vector<std::pair<double, double>> cells;
    };
    // From the rows, a cell is W / columns wide and H / rows × 0.9 × amplification high: two in
    // portrait give 800 / 2 × 0.9 = 360, and amplification 2 doubles that to 720.
    const double W = 600, H = 800;
    const std::vector<Row> rows = {
        {"one part: own size, no grid", 1, false, 1.0, 0, 0, 0, 0, {{0, 0}}},
        {"two in portrait: one column of two", 2, false, 1.0, 1, 2, 600, 360, {{0, 0}, {0, 360}}},
        {"two in landscape: two columns", 2, true, 1.0, 2, 1, 300, 720, {{0, 0}, {300, 0}}},
        {"three in landscape: third under the first", 3, true, 1.0, 2, 2, 300, 360, {{0, 0}, {300, 0}, {0, 360}}},
        {"three in portrait: two columns", 3, false, 1.0, 2, 2, 300, 360, {{0, 0}, {300, 0}, {0, 360}}},
        {"amplification stretches the cell height", 2, false, 2.0, 1, 2, 600, 720, {{0, 0}, {0, 720}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A single part gets zero columns and rows, yet its cell still sits at the origin.
        CellGrid g = cell_grid(r.n, W, H, r.landscape, r.amplification);
        EXPECT_EQ(g.columns, r.columns);
        EXPECT_EQ(g.rows, r.rows);
        EXPECT_DOUBLE_EQ(g.dx, r.dx);
        EXPECT_DOUBLE_EQ(g.dy, r.dy);
        for (std::size_t k = 0; k < r.cells.size(); ++k) {
            // Cells fill row by row: with two columns, part 2 goes to (0, 360) under part 0.
            Cell c = cell_of(g, int(k));
            EXPECT_DOUBLE_EQ(c.x, r.cells[k].first) << k;
            EXPECT_DOUBLE_EQ(c.y, r.cells[k].second) << k;
        }
    }
}

// A part fills its cell below the drop, up or down, its aspect kept; alone it keeps its size.
TEST(CompositeLayoutTest, APartIsScaledToFillItsCell) {
    // Two by two cells of 300 × 212; with the drop of 12 passed below, 200 is left for the part.
    // The scale is the smaller of the two ratios: 100 × 20 gives min(3, 10) = 3, so 300 × 60; 600
    // × 200 gives min(0.5, 1), so 300 × 100.
    const CellGrid grid{2, 2, 300, 212};  // 200 pixels below a drop of 12
    struct Row {
        const char* name;
        double w, h;
        CellGrid grid;
        double ew, eh;
    };
    for (const Row& r : {Row{"small and wide: up to the cell's width", 100, 20, grid, 300, 60},
                         Row{"small and tall: up to the height below the drop", 50, 100, grid, 100, 200},
                         Row{"larger than the cell: down, aspect kept", 600, 200, grid, 300, 100},
                         Row{"the cell's own shape", 150, 100, grid, 300, 200},
                         Row{"no grid: its own size", 640, 480, CellGrid{}, 640, 480}}) {
        SCOPED_TRACE(r.name);
        // With an empty grid, the part keeps its own 640 × 480.
        const Extent e = fitted_extent(r.w, r.h, r.grid, 12);
        EXPECT_DOUBLE_EQ(e.w, r.ew);
        EXPECT_DOUBLE_EQ(e.h, r.eh);
    }
}

// Landscape keeps the grid's cells; portrait stands the parts in one column as wide as the
// printed area, shrinking all alike when they do not fit in the grid's height.
TEST(CompositeLayoutTest, PortraitStandsThePartsInOneColumn) {
    struct Row {
        const char* name;
        bool landscape;
        std::vector<Extent> own;
        std::vector<Placement> expected;
    };
    // Cells 600 / 2 = 300 wide and 1000 / 2 × 0.9 = 450 high; the portrait column holds the two
    // rows, 900.
    const CellGrid portrait = cell_grid(3, 600, 1000, false, 1.0);  // 2 x 2 cells of 300 x 450
    // Cells 1000 / 2 = 500 wide and 600 / 2 × 0.9 = 270 high, leaving 258 below the drop.
    const CellGrid landscape = cell_grid(3, 1000, 600, true, 1.0);  // 2 x 2 cells of 500 x 270
    // Portrait parts go to width 600 (50 high becomes 100); each placement's dy is the drop 12
    // plus its height, y adds these up (0, 112, 424), and 836 fits in 900. Two 100 × 100 parts
    // would need 600 each, so both shrink to (900 − 2 × 12) / 2 = 438. In landscape, 100 × 100
    // takes min(5, 258 / 100) and becomes 258 square.
    const std::vector<Row> rows = {
        {"portrait, room to spare: full width, stacked under the drop", false,
         {{300, 50}, {600, 300}, {150, 100}},
         {{0, 0, 600, 112, {600, 100}}, {0, 112, 600, 312, {600, 300}}, {0, 424, 600, 412, {600, 400}}}},
        {"portrait, too tall: shrunk alike to the column's 900 less two drops", false,
         {{100, 100}, {100, 100}},
         {{0, 0, 600, 450, {438, 438}}, {0, 450, 600, 450, {438, 438}}}},
        {"landscape: the Part's cells, third under the first", true,
         {{1000, 100}, {100, 100}, {50, 27}},
         {{0, 0, 500, 270, {500, 50}}, {500, 0, 500, 270, {258, 258}}, {0, 270, 500, 270, {50 * 258.0 / 27, 258}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The drop of 12 is in the same units as the grid.
        const auto got = place_parts(r.landscape ? landscape : portrait, r.own, r.landscape, 12);
        ASSERT_EQ(got.size(), r.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(got[k].x, r.expected[k].x, 1e-9);
            EXPECT_NEAR(got[k].y, r.expected[k].y, 1e-9);
            EXPECT_NEAR(got[k].dx, r.expected[k].dx, 1e-9);
            EXPECT_NEAR(got[k].dy, r.expected[k].dy, 1e-9);
            EXPECT_NEAR(got[k].size.w, r.expected[k].size.w, 1e-9);
            EXPECT_NEAR(got[k].size.h, r.expected[k].size.h, 1e-9);
        }
    }
}

TEST(CompositeLayoutTest, SelectionPersistsUntilTheOfferedPartsChange) {
    auto parts = [](std::initializer_list<const char*> names) {
        Parts p;
        for (const char* n : names) p[n] = [](const std::filesystem::path&) {};
        return p;
    };
    ChildEntry e;
    e.comment = "old";
    // One part offered is selected at once; the title is stored and the old comment cleared.
    start_composite(e, "T", parts({"Graph"}));
    EXPECT_EQ(e.title, "T");
    EXPECT_EQ(e.comment, "");
    EXPECT_EQ(*e.selection, (Selection{{"Graph", 1}}));

    // A different set of parts starts with every part unselected.
    start_composite(e, "", parts({"Graph", "ScanInfo"}));
    EXPECT_EQ(*e.selection, (Selection{{"Graph", 0}, {"ScanInfo", 0}}));
    (*e.selection)["ScanInfo"] = 1;
    // The same names in another order count as unchanged, so the ScanInfo tick survives.
    start_composite(e, "", parts({"ScanInfo", "Graph"}));
    EXPECT_EQ(*e.selection, (Selection{{"Graph", 0}, {"ScanInfo", 1}}));  // same parts: kept
    // Only parts set to 1 are listed.
    EXPECT_EQ(selected_parts(e), std::vector<std::string>{"ScanInfo"});
    ASSERT_TRUE(e.parts);
    EXPECT_EQ(e.parts->size(), 2u);

    start_composite(e, "", parts({"Dravik", "Graph", "ScanInfo"}));
    EXPECT_EQ(*e.selection, (Selection{{"Dravik", 0}, {"Graph", 0}, {"ScanInfo", 0}}));
    // No parts offered clears both the selection and the stored parts.
    start_composite(e, "", {});
    EXPECT_FALSE(e.selection);
    EXPECT_FALSE(e.parts);
}

// Chisq 1.2345 is expected as 1.23; positions take three decimals, heights and widths five.
TEST(CompositeLayoutTest, ScanSummaryText) {
    FitSummary two{"Background & Gaussians", 1.2345,
                   {{"Constant", 10}, {"Height1", 1000}, {"Position1", 6}, {"Fwhm1", 0.94},
                    {"Height2", 600.5}, {"Position2", 14.125}, {"Fwhm2", 1.41}}};
    FitSummary area = two;
    // The theory and the height parameters renamed: the column header reads AREA in place of
    // HEIGHT.
    area.theory = "Back. Area Gaussians";
    area.parameters[1].name = "Area1";
    area.parameters[4].name = "Area2";
    struct Row {
        const char* name;
        ScanSummary s;
        std::string text;
    };
    // The expected texts keep the #S and #D header lines but not #T 1, print HKL only when all
    // three are set, and print peak, FWHM and centre of mass to four significant digits (1234.5678
    // as 1235, 6.0049 as 6.005).
    const std::vector<Row> rows = {
        {"file with header and HKL",
         {.file = "/data/run 1.spec", .header = {"#S 3 ascan th 0 1 10 1", "#D today", "#T 1"}, .h = 1, .k = 0.5, .l = -2},
         "File: /data/run 1.spec\n#S 3 ascan th 0 1 10 1\n#D today\nH K L  : 1 0.5 -2\n"},
        {"the active curve's statistics, a position missing",
         {.source = "fourc", .scan = "12", .peak = 1234.5678, .peakpos = 6.25, .fwhm = 0.9412, .com = 6.0049},
         "Spec: fourc\nScan: 12\nPeak : 1235 at : 6.25\nFwhm : 0.9412\nCom : 6.005\n"},
        {"shared memory, HKL incomplete", {.source = "fourc", .scan = "12", .h = 1, .k = 2},
         "Spec: fourc\nScan: 12\n"},
        {"two-peak fit: HEIGHT",
         {.source = "fourc", .scan = "12", .fit = two},
         "Spec: fourc\nScan: 12\nFit theory = Background & Gaussians Chisq=1.23\n"
         "PEAK   POSITION     HEIGHT         FWHM\n"
         "   1        6.000    1000.00000     0.94000   \n"
         "   2       14.125     600.50000     1.41000   \n"},
        {"area theory: AREA",
         {.source = "fourc", .scan = "12", .fit = area},
         "Spec: fourc\nScan: 12\nFit theory = Back. Area Gaussians Chisq=1.23\n"
         "PEAK   POSITION     AREA         FWHM\n"
         "   1        6.000    1000.00000     0.94000   \n"
         "   2       14.125     600.50000     1.41000   \n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The whole text, trailing newlines and padding included, must match exactly.
        EXPECT_EQ(scan_summary_text(r.s), r.text);
    }
}

}  // namespace
}  // namespace quarvel::print
