// The three ways into the composite print: the main window's Print Graph (graph, scan summary
// and, while a fit window is open, the fit results), the plot widget's Print (the graph alone)
// and the fit window's Print (the fit results alone); and the scan summary page after a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "PrintFixture.hpp"
#include "child.hpp"
#include "app/Ombrix.hpp"
#include "fit/QuarvelDravik.hpp"
#include "print/AppPrint.hpp"

namespace quarvel::print {
namespace {

// Two separated Gaussian peaks over a flat background.
std::string twoPeaks() {
    std::ostringstream s;
    s << "#F twopeaks.spec\n#E 0\n#D Mon Dec 14 2026\n\n#S 1 ascan th 0 20 200 1\n#D Mon Dec 14 2026\n#N 3\n"
         "#L Theta  Monitor  Detector\n";
    for (int i = 0; i <= 200; ++i) {
        const double t = 0.1 * i;
        s << t << " 1000 "
          << 10 + 1000 * std::exp(-0.5 * std::pow((t - 6) / 0.4, 2)) + 600 * std::exp(-0.5 * std::pow((t - 14) / 0.6, 2))
          << "\n";
    }
    return s.str();
}

class PrintEntriesTest : public testing::PrintFixture {
protected:
    struct Offer {
        std::string title, comment;
        std::map<std::string, int> parts;  // check buttons shown and their state
    };
    // Opens the print through `start`, reads what the dialog offers, and dismisses it.
    Offer offered(PrintConfig& c, const std::function<void()>& start) {
        Offer o;
        withDialog(
            c,
            [&](PrintDlg& d) {
                auto& a = dynamic_cast<AppPrnDlg&>(d);
                o.title = a.title.get();
                o.comment = a.comment.get();
                for (const auto& [name, var] : a.selection) {
                    o.parts[name] = var->get();
                    EXPECT_EQ(a.partButton(name).cget("text").str(), name);
                }
                d.cancel();
            },
            start);
        return o;
    }
};

TEST_F(PrintEntriesTest, MainWindowOffersGraphAndScanInfoThenTheFitResultsWhileTheFitWindowIsOpen) {
    const auto file = dir.write("twopeaks.spec", twoPeaks());
    Ombrix main(root());
    main.run({.inputfile = file.string()});
    interp().update();

    Offer o = offered(main.prnconf, [&] { main.printps(); });
    EXPECT_EQ(o.title, "File: twopeaks.spec Scan: 1.1");
    EXPECT_EQ(o.comment, "");
    EXPECT_EQ(o.parts, (std::map<std::string, int>{{"Graph", 1}, {"ScanInfo", 1}}));

    main.fit();
    ASSERT_TRUE(main.fitwin && main.fitwin->exists());
    EXPECT_EQ(&main.fitwin->prnconf(), &main.prnconf);
    o = offered(main.prnconf, [&] { main.printps(); });
    EXPECT_EQ(o.parts, (std::map<std::string, int>{{"Dravik", 0}, {"Graph", 0}, {"ScanInfo", 0}}));

    main.fitwin->exit();
    o = offered(main.prnconf, [&] { main.printps(); });
    EXPECT_EQ(o.parts, (std::map<std::string, int>{{"Graph", 0}, {"ScanInfo", 0}}));
}

// The composite page of a fitted scan on A4 and Letter, portrait and landscape, its parts
// scaled to their cells: no printed text smaller than 7 points, by Ghostscript's text
// extraction (the size of every span of text as printed). In portrait the fit results table,
// wider than half the sheet, takes the last row's two cells.
TEST_F(PrintEntriesTest, CompositePageTextIsReadableInEveryOrientation) {
    const auto file = dir.write("twopeaks.spec", twoPeaks());
    Ombrix main(root());
    main.run({.inputfile = file.string()});
    interp().update();
    main.fit();
    ASSERT_TRUE(main.fitwin);
    main.fitwin->estimate();
    main.fitwin->startfit();
    ASSERT_EQ(main.fitwin->state(), "Ready");
    for (const char* paper : {"A4", "Letter"}) {
        for (const bool landscape : {true, false}) {
            SCOPED_TRACE(std::string(paper) + (landscape ? " landscape" : " portrait"));
            PrintConfig& c = main.prnconf;
            c.pgtype = paper;
            c.pglandscape = landscape;
            c.file = true;
            c.fname = (dir.path() / "page.ps").string();
            withDialog(
                c,
                [&](PrintDlg& d) {
                    for (auto& [name, var] : dynamic_cast<AppPrnDlg&>(d).selection) var->set(1);
                    d.ok();
                },
                [&] { main.printps(); });
            const auto text = dir.path() / "page.xml";
            ASSERT_TRUE(testutil::ghostscript({"-sDEVICE=txtwrite", "-dTextFormat=0", "-sOutputFile=" + text.string(),
                                               c.fname})
                            .exited(0));
            const std::string xml = testutil::read_file(text);
            const std::regex size(R"re(size="([0-9.]+)")re");
            std::vector<double> sizes;
            for (std::sregex_iterator m(xml.begin(), xml.end(), size), end; m != end; ++m)
                sizes.push_back(std::stod((*m)[1]));
            ASSERT_GT(sizes.size(), 10u) << xml.substr(0, 2000);
            EXPECT_GE(*std::min_element(sizes.begin(), sizes.end()), 7.0)
                << "sizes from " << *std::min_element(sizes.begin(), sizes.end()) << " to "
                << *std::max_element(sizes.begin(), sizes.end());
            // Every part's text is there: the fit table, the summary with its statistics.
            const auto plain = dir.path() / "page.txt";
            ASSERT_TRUE(testutil::ghostscript({"-sDEVICE=txtwrite", "-sOutputFile=" + plain.string(), c.fname}).exited(0));
            const std::string words = testutil::read_file(plain);
            for (const char* w : {"PEAK", "Peak :", "Com :", "Chisq"}) EXPECT_NE(words.find(w), std::string::npos) << w;
        }
    }
}

TEST_F(PrintEntriesTest, NoSourceNoDialog) {
    Ombrix main(root());
    interp().update();
    main.printps();
    EXPECT_EQ(main.prnconf.prndlgact, 0);
    EXPECT_FALSE(main.prnconf.childstc.count(appEntry));
}

TEST_F(PrintEntriesTest, PlotWidgetAndFitWindowPrintTheirOwnPartAlone) {
    const auto file = dir.write("twopeaks.spec", twoPeaks());
    Ombrix main(root());
    main.run({.inputfile = file.string()});
    interp().update();
    // The plot widget's menu entry, with its own record.
    const int index = main.graph->menuIndex().at("print");
    Offer o = offered(main.graphprnconf, [&] { interp().call(main.graph->menuPath(), "invoke", index); });
    EXPECT_EQ(o.title, "");
    EXPECT_EQ(o.parts, (std::map<std::string, int>{{"Graph", 1}}));
    EXPECT_FALSE(main.prnconf.childstc.count(appEntry));

    main.fit();
    ASSERT_TRUE(main.fitwin);
    EXPECT_TRUE(main.prnconf.childstc.count("Dravik"));
    // The fit window's Print button, in its menu bar.
    std::function<std::optional<std::string>(const std::string&)> find = [&](const std::string& w) -> std::optional<std::string> {
        for (const auto& ch : interp().call("winfo", "children", w).as_strings()) {
            const std::string cls = interp().call("winfo", "class", ch).str();
            if ((cls == "Button" || cls == "Menubutton") && interp().call(ch, "cget", "-text").str() == "Print") return ch;
            if (auto f = find(ch)) return f;
        }
        return std::nullopt;
    };
    const auto button = find(main.fitwin->path());
    ASSERT_TRUE(button);
    interp().update();
    o = offered(main.prnconf, [&] { interp().call("event", "generate", *button, "<ButtonPress-1>"); });
    EXPECT_EQ(o.parts, (std::map<std::string, int>{{"Dravik", 1}}));
}

// The scan summary after a two-peak fit: HEIGHT for a height theory, AREA for an area theory.
TEST_F(PrintEntriesTest, ScanSummaryAfterATwoPeakFit) {
    const auto file = dir.write("twopeaks.spec", twoPeaks());
    Ombrix main(root());
    main.run({.inputfile = file.string()});
    interp().update();
    main.fit();
    ASSERT_TRUE(main.fitwin);
    Dravik& w = *main.fitwin;
    struct Row {
        const char* theory;
        const char* heading;
    };
    for (const Row& r : {Row{"Background & Gaussians", "HEIGHT"}, Row{"Back. Area Gaussians", "AREA"}}) {
        SCOPED_TRACE(r.theory);
        w.make_selection(r.theory);
        w.estimate();
        w.startfit();
        ASSERT_EQ(w.state(), "Ready");
        const auto ps = dir.path() / "summary.ps";
        main.printscaninfo(ps.string());
        const std::string text = testutil::read_file(ps);
        EXPECT_NE(text.find("(File: " + file.string() + ")"), std::string::npos);
        EXPECT_NE(text.find("(#S 1 ascan th 0 20 200 1)"), std::string::npos);
        EXPECT_NE(text.find(std::string("(PEAK   POSITION     ") + r.heading + "         FWHM)"), std::string::npos);
        // "   N " then position, size and width: one row per peak, at its position.
        const std::regex row(R"(\(   ([0-9]) +([0-9.]+) +([0-9.]+) +([0-9.]+)   \))");
        std::vector<std::pair<int, double>> peaks;
        for (std::sregex_iterator m(text.begin(), text.end(), row), end; m != end; ++m)
            peaks.push_back({std::stoi((*m)[1]), std::stod((*m)[2])});
        ASSERT_EQ(peaks.size(), 2u);
        EXPECT_EQ(peaks[0].first, 1);
        EXPECT_NEAR(peaks[0].second, 6, 0.05);
        EXPECT_EQ(peaks[1].first, 2);
        EXPECT_NEAR(peaks[1].second, 14, 0.05);
        EXPECT_EQ(text.find("(   3 "), std::string::npos);
        // The active curve's statistics, as the panel shows them.
        const ScanInfoModel& panel = main.scan_info->model();
        using F = ScanInfoField;
        for (F f : {F::peak, F::peakpos, F::fwhm, F::cfwhm, F::com}) ASSERT_TRUE(panel.number(f)) << int(f);
        const auto shown = [&](F f) { return ScanInfoModel::format("%.4g", *panel.number(f)); };
        for (const std::string& line : {"(Peak : " + shown(F::peak) + " at : " + shown(F::peakpos) + ")",
                                        "(Fwhm : " + shown(F::fwhm) + " at : " + shown(F::cfwhm) + ")",
                                        "(Com : " + shown(F::com) + ")"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_NE(text.find("Courier-Bold"), std::string::npos);
    }
}

}  // namespace
}  // namespace quarvel::print
