// The composite page as printed: parts placed in their cells, sized, rotated and commented,
// checked on the page Ghostscript renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "PrintFixture.hpp"
#include "Render.hpp"
#include "fake_programs.hpp"
#include "graph/MyZorvagraph.hpp"
#include "print/AppPrint.hpp"
#include "process/RunProgram.hpp"
#include "base/UserError.hpp"

namespace quarvel::print {
namespace {

class CompositeTest : public testing::PrintFixture {
protected:
    // Prints `parts` (all selected) into a named file through the dialog; returns the file.
    std::filesystem::path printToFile(PrintConfig& c, const Parts& parts, const std::string& comment = "",
                                      bool borders = false, const std::string& title = "") {
        const auto out = dir.path() / "page.ps";
        c.file = true;
        c.fname = out.string();
        withDialog(
            c,
            [&](PrintDlg& d) {
                auto& a = dynamic_cast<AppPrnDlg&>(d);
                for (auto& [name, var] : a.selection) var->set(1);
                a.comment.set(comment);
                d.ok();
            },
            [&] { AppPrint(root(), title, borders, parts, c); });
        return out;
    }
    double ppm() { return interp().call("winfo", "fpixels", root(), "1m").as_double(); }
    Parts boxes(std::vector<std::pair<int, int>> sizes) {
        Parts p;
        char name = 'A';
        for (auto [w, h] : sizes) p[std::string(1, name++)] = [w, h](const std::filesystem::path& f) { testing::writeBox(f, w, h); };
        return p;
    }
};

// Two parts in portrait: one column, each part 12 pixels below the foot of the one above, as
// wide as the printed area, both shrunk alike when they do not fit in 0.9 of its height.
TEST_F(CompositeTest, TwoPartsInPortraitStandInOneColumn) {
    struct Row {
        const char* name;
        std::pair<int, int> second;  // points
        std::pair<double, double> inked;  // what the converter measures of it, points (small one)
        bool large;
    };
    for (const Row& r : {Row{"smaller than the page: scaled up to its width", {150, 80}, {150, 80}, false},
                         // Its measured box ends at the converter's page.
                         Row{"second too tall for the page: both shrunk", {200, 2000}, {0, 0}, true}}) {
        SCOPED_TRACE(r.name);
        PrintConfig c;
        if (r.large) c.pgborders = {25.4, 25.4, 40, 40};
        const auto page = testing::Page::render(printToFile(c, boxes({{200, 100}, r.second})), "a4");
        ASSERT_FALSE(page.empty()) << "Ghostscript is needed";
        const double top = 25.4, left = c.pgborders[2], H = 297 - 2 * 25.4, W = 210 - 2 * left, drop = 12 / ppm();
        const double column = H * 0.9;
        const auto v = page.vruns(left + 2);
        ASSERT_EQ(v.size(), 2u);
        const auto h0 = page.hruns(v[0].first + 1), h1 = page.hruns(v[1].first + 1);
        ASSERT_EQ(h0.size(), 1u);
        ASSERT_EQ(h1.size(), 1u);
        const double w0 = h0[0].second - h0[0].first, w1 = h1[0].second - h1[0].first;
        const double e0 = v[0].second - v[0].first, e1 = v[1].second - v[1].first;
        EXPECT_NEAR(v[0].first, top + drop, 0.8);
        EXPECT_NEAR(v[1].first, v[0].second + drop, 1.0) << "the second part under the first";
        EXPECT_NEAR(h0[0].first, left, 0.8);
        EXPECT_NEAR(h1[0].first, left, 0.8);
        EXPECT_NEAR(e0 / w0, 0.5, 0.02) << "the aspect kept";
        EXPECT_NEAR(w0, w1, 1.0) << "both as wide";
        if (!r.large) {
            EXPECT_NEAR(w0, W, 1.0);
            EXPECT_NEAR(e1, W * r.inked.second / r.inked.first, 1.0);
        } else {
            EXPECT_LT(w0, W - 1.0);
            EXPECT_NEAR(e0 + e1 + 2 * drop, column, 1.5) << "shrunk to the column's height";
        }
        EXPECT_LE(v[1].second, top + column + 0.8);
        std::vector<std::string> left_over;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) left_over.push_back(e.path().filename());
        std::sort(left_over.begin(), left_over.end());
        EXPECT_EQ(left_over, (std::vector<std::string>{"page.ps", "tmp"}));
        EXPECT_TRUE(std::filesystem::is_empty(tmp())) << "part or page files left";
    }
}

// The page places a part by the box Ghostscript's bbox device measures around its marks and
// never shows ps2epsi's preview: ps2epsi runs only for a part that box cannot be measured for.
TEST_F(CompositeTest, Ps2epsiRunsOnlyForAPartWithoutAMeasuredBox) {
    if (!findProgram("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    struct Row {
        const char* what;
        bool bboxWorks;
        std::size_t ps2epsiCalls;
    };
    for (const Row& r : {Row{"boxes measured", true, 0}, Row{"Ghostscript failing", false, 2}}) {
        SCOPED_TRACE(r.what);
        testutil::FakePrograms fakes;
        fakes.add("ps2epsi", 0, "cp \"$1\" \"$2\"");
        if (!r.bboxWorks) fakes.add("gs", 1);
        PrintConfig c;
        const auto page = printToFile(c, boxes({{200, 100}, {100, 60}}));
        EXPECT_EQ(fakes.calls("ps2epsi").size(), r.ps2epsiCalls);
        EXPECT_NE(testutil::read_file(page).find("%%EOF"), std::string::npos) << "the page written whole";
    }
}

// Three parts in landscape: two columns, the third under the first, the page turned onto the
// sheet with every mark inside the borders as the page reads; the comment under the last part.
TEST_F(CompositeTest, ThreePartsInLandscapeStayInsideTheBorders) {
    PrintConfig c;
    c.pglandscape = true;
    c.pgborders = {20, 30, 15, 25};  // up, down, left, right
    const auto file = printToFile(c, boxes({{100, 60}, {100, 60}, {100, 60}}), "beam lost", true);
    EXPECT_NE(testutil::read_file(file).find("(Comment: beam lost)"), std::string::npos);
    const auto page = testing::Page::render(file, "a4");
    ASSERT_FALSE(page.empty());
    // Landscape (X across 297 mm, Y down 210 mm) on the portrait sheet Ghostscript renders.
    auto black = [&](double X, double Y) { return page.black(int(page.px(Y)), int(page.px(297 - X))); };
    const double W = 297 - 15 - 25, H = 210 - 20 - 30, dy = H / 2 * 0.9, drop = 12 / ppm();
    const double x0 = 15, y0 = 20;
    EXPECT_TRUE(black(x0 + 3, y0 + drop + 3));               // first part
    EXPECT_TRUE(black(x0 + W / 2 + 3, y0 + drop + 3));       // second, beside it
    EXPECT_TRUE(black(x0 + 3, y0 + dy + drop + 3));          // third, under the first
    EXPECT_FALSE(black(x0 + W / 2 + 3, y0 + dy + drop + 3)); // no fourth
    EXPECT_FALSE(black(x0 + 3, y0 + drop - 1.5));            // the drop above the first part
    const auto ink = page.ink();  // portrait: left, top, right, bottom
    EXPECT_GE(ink[0], y0 - 0.8);            // top of the page
    EXPECT_LE(ink[2], 210 - 30 + 0.8);      // its foot
    EXPECT_GE(297 - ink[3], x0 - 0.8);      // left side
    EXPECT_LE(297 - ink[1], 297 - 25 + 0.8);  // right side: the cells end at the right border
    EXPECT_NEAR(297 - ink[1], 297 - 25, 0.8);
}

// The real parts, each written as a page of its own with the record's borders and orientation:
// the graph's PostScript and the two text pages (fit results in Courier 10, scan summary in
// Courier 16 bold). On the composite page each lands in its own cell, upright, scaled to fill
// it, every part as far below its cell's top, under the title; the comment under
// the lowest part; nothing beyond the printed area.
TEST_F(CompositeTest, RealPartsLandUprightInTheirCells) {
    graph::Zorvagraph graph(root());
    graph.bgraph().call("configure", "-width", 300, "-height", 200);
    // The first line of each text is its longest, the last one short: an upright text has ink
    // across its whole top line and only at the left of its foot.
    const std::string fit = "Fit theory = Gaussians Chisq=1.25\nPEAK   POSITION\n   1";
    const std::string summary = "File: /data/run 7.spec\nScan: 7.1\nH K";
    struct Case {
        const char* what;
        bool landscape;
        std::vector<std::string> names;
    };
    std::map<std::pair<std::string, bool>, std::pair<double, double>> ownSizes;  // by part and orientation
    for (const Case& t : {Case{"three in portrait", false, {"Dravik", "Graph", "ScanInfo"}},
                          Case{"three in landscape", true, {"Dravik", "Graph", "ScanInfo"}},
                          // The short summary last, beside the taller graph: the comment goes under the graph.
                          Case{"two side by side in landscape", true, {"Graph", "ScanInfo"}}}) {
        SCOPED_TRACE(t.what);
        PrintConfig c;
        c.pglandscape = t.landscape;
        c.pgborders = {20, 30, 15, 25};  // up, down, left, right
        const Parts writers = {
            {"Dravik", [&](const std::filesystem::path& f) { write_text_page(root(), c, fit, "Courier 10", f); }},
            {"Graph", [&](const std::filesystem::path& f) { graph.printps(f.string()); }},
            {"ScanInfo",
             [&](const std::filesystem::path& f) { write_text_page(root(), c, summary, "Courier 16 bold", f); }},
        };
        Parts parts;
        for (const std::string& n : t.names) parts[n] = writers.at(n);
        auto sheet = testing::Page::render(printToFile(c, parts, "beam lost", false, "File: run 7.spec Scan: 7.1"),
                                           "a4", 100);
        ASSERT_FALSE(sheet.empty()) << "Ghostscript is needed";
        const testing::Page page = t.landscape ? sheet.turned() : sheet;
        // A part's own size, from its own page: a point of its marks is a pixel of the canvas.
        auto own = [&](const std::string& name) {
            auto& size = ownSizes[{name, t.landscape}];
            if (size.first > 0) return size;
            const auto f = dir.path() / ("own." + name);
            parts.at(name)(f);
            const auto alone = testing::Page::render(f, "a4", 100);
            const auto ink = (t.landscape && name != "Graph" ? alone.turned() : alone).ink();
            return size = {(ink[2] - ink[0]) * 72 / 25.4, (ink[3] - ink[1]) * 72 / 25.4};
        };
        const auto [width, height] = page_size(c);
        const double left = c.pgborders[2], up = c.pgborders[0], right = width - c.pgborders[3],
                     foot = height - c.pgborders[1], px = 1 / ppm();
        const CellGrid grid =
            cell_grid(int(parts.size()), (right - left) / px, (foot - up) / px, t.landscape, 1.0);
        // Below the title: every part as far below its cell's top.
        const double titleHeight = interp().call("font", "metrics", labelFont, "-linespace").as_double();
        const double drop = part_drop(titleHeight) * px;
        EXPECT_GT(drop, titleHeight * px);
        double lowest = 0;
        std::vector<Extent> sizes;
        for (const auto& [name, writer] : parts) sizes.push_back({own(name).first, own(name).second});
        const std::vector<Placement> places = place_parts(grid, sizes, t.landscape, drop / px);
        if (!t.landscape) {
            // One column of parts as wide as the printed area.
            for (const Placement& p : places) EXPECT_NEAR(p.size.w * px, right - left, 0.01);
        }
        int k = 0;
        for (const auto& [name, writer] : parts) {
            SCOPED_TRACE(name);
            const Placement& p = places.at(k++);
            const double x = left + p.x * px, y = up + p.y * px + drop;
            // Scaled to fill its cell below the drop, its aspect kept.
            const double width = p.size.w * px, height = p.size.h * px;
            // The cell to the part's expected foot (the comment may follow), less a little at its
            // right, where the next cell's part begins.
            const auto ink = page.ink({x - 0.5, y - 0.5, x + p.dx * px - 0.3, y + height + 0.5});
            // The own size measured at 100 dpi, its error scaled with the part.
            const double tol = 0.8 + 0.015 * std::max(width, height);
            EXPECT_NEAR(ink[0], x, tol);
            EXPECT_NEAR(ink[1], y, tol);
            EXPECT_NEAR(ink[2] - ink[0], width, tol);
            EXPECT_NEAR(ink[3] - ink[1], height, tol);
            lowest = std::max(lowest, ink[3]);
            if (name == "Graph") continue;
            const double line = (ink[3] - ink[1]) / 3;
            EXPECT_NEAR(page.ink({ink[0], ink[1], ink[2], ink[1] + line / 2})[2], ink[2], 0.8) << "top line";
            EXPECT_LT(page.ink({ink[0], ink[3] - line / 2, ink[2], ink[3]})[2], (ink[0] + ink[2]) / 2) << "foot";
        }
        const auto title = page.ink({left, up, right, up + drop - 0.5});
        EXPECT_GT(title[2] - title[0], 20) << "the title above the parts";
        const auto comment = page.ink({left, lowest + 0.1, right, foot + 10});
        EXPECT_NEAR(comment[0], left, 0.8) << "the comment under the lowest part";
        EXPECT_NEAR(comment[1], lowest + (commentDrop - partDrop) * px, 1.5);
        // Nothing beyond the printed area.
        const auto all = page.ink();
        EXPECT_GE(all[0], left - 0.5);
        EXPECT_GE(all[1], up - 0.5);
        EXPECT_LE(all[2], right + 0.5);
        EXPECT_LE(all[3], foot + 0.5);
    }
}

// "Print to PDF" leaves a PDF under the user's name; a failing spooler is an error naming it,
// with nothing left in the temporary directory.
TEST_F(CompositeTest, PrintToPdfAndAFailingSpooler) {
    if (!findProgram("ps2pdf")) GTEST_SKIP() << "ps2pdf (Ghostscript) is not installed";
    PrintConfig c;
    c.file = true;
    c.pdf = true;
    c.fname = (dir.path() / "page $1 ;*.pdf").string();
    withDialog(c, [](PrintDlg& d) { d.ok(); }, [&] { AppPrint(root(), "PDF", false, boxes({{100, 60}}), c); });
    EXPECT_EQ(testutil::read_file(c.fname).substr(0, 5), "%PDF-");

    testutil::FakePrograms fakes;
    fakes.add("lpr", 1, "echo 'lpr: The printer or class does not exist.' >&2");
    c.file = false;
    std::string error;
    withDialog(c, [](PrintDlg& d) { d.ok(); }, [&] {
        try {
            AppPrint(root(), "", false, boxes({{100, 60}}), c);
        } catch (const UserError& e) {
            error = e.text();
        }
    });
    EXPECT_NE(error.find("lpr"), std::string::npos) << error;
    EXPECT_EQ(fakes.calls("lpr").size(), 1u);
    for (const auto& e : std::filesystem::directory_iterator(tmp())) EXPECT_EQ(e.path(), fakes.dir());
}

}  // namespace
}  // namespace quarvel::print
