// The fit window: from the main window's fit request to the red curve, the result box and the
// table, and the window's edge cases on a curve handed to it directly.
#include "fit/QuarvelDravik.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "child.hpp"
#include "RecordedEvents.hpp"
#include "tempfiles.hpp"
#include "app/Ombrix.hpp"
#include "graph/SpecGraph.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

// Two separated Gaussian peaks (at 6 and 14) over a background of 10, with a small ripple.
struct TwoPeaks {
    std::vector<double> x, y;
    explicit TwoPeaks(int n = 201) {
        for (int i = 0; i < n; ++i) {
            const double t = 20.0 * i / (n - 1);
            x.push_back(t);
            y.push_back(10 + 1000 * std::exp(-0.5 * std::pow((t - 6) / 0.4, 2)) +
                        600 * std::exp(-0.5 * std::pow((t - 14) / 0.6, 2)) + 3 * std::sin(37 * t));
        }
    }
    std::string spec() const {
        std::ostringstream s;
        s.precision(17);
        s << "#F twopeaks.spec\n#E 0\n#D Mon Dec 14 2026\n\n#S 1 ascan th 0 20 200 1\n#N 3\n#L Theta  Monitor  Detector\n";
        for (std::size_t i = 0; i < x.size(); ++i) s << x[i] << " 1000 " << y[i] << "\n";
        return s.str();
    }
};

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}

class FitWindowTest : public tk::testing::TkFixture {
protected:
    testutil::TempDir dir;
    TwoPeaks data;
    void SetUp() override {
        TkFixture::SetUp();
        ::setenv("HOME", dir.path().c_str(), 1);  // no user's fit defaults take part
    }
    EventHandler eh;
    quarvel::testing::EventRecorder recorder{eh};
    std::vector<dataevents::AnyDataEvent>& fired = recorder.events;
    // What the window fires from now on.
    void record() { fired.clear(); }
    std::map<std::string, double> results(Dravik& w) {
        std::map<std::string, double> r;
        for (const auto& n : *w.final_theory()) r[n] = w.param_win().table().record(n).fitresult;
        return r;
    }
    int groups(Dravik& w) { return w.param_win().table().highest_group(); }
    // The label of `w` (at any depth) that shows `text`.
    tk::Window labelled(const tk::Window& w, const std::string& text) {
        for (const auto& c : interp().call("winfo", "children", w).as_strings()) {
            tk::Window child(interp(), c);
            if (child.winfo("class").str() == "Label" && child.cget("text").str() == text) return child;
            try {
                return labelled(child, text);
            } catch (const std::out_of_range&) {
            }
        }
        throw std::out_of_range("no label " + text);
    }
    // The two-peak file opened in `main`, and the fit requested on its active curve.
    void fitFromMain(Ombrix& main) {
        main.run({.inputfile = dir.write("twopeaks.spec", data.spec()).string()});
        interp().update();
        main.fit();
    }
};

TEST_F(FitWindowTest, FromTheMainWindowToTheRedCurveAndAZoomedRefit) {
    Ombrix main(root());
    fitFromMain(main);
    ASSERT_TRUE(main.fitwin && main.fitwin->exists());
    Dravik& w = *main.fitwin;
    EXPECT_EQ(interp().call("wm", "title", w).str(), "Dravik");
    EXPECT_EQ(w.head().cget("text").str(), "Fit scan 1.1 of twopeaks.spec");
    EXPECT_EQ(w.core().xdata().size(), data.x.size());

    w.button("Estimate").call("invoke");
    EXPECT_EQ(groups(w), 2) << "one group per peak";
    w.button("Start fit").call("invoke");
    EXPECT_EQ(w.state(), "Ready");
    EXPECT_FALSE(w.chi().empty());
    auto& g = main.graph->bgraph();
    ASSERT_TRUE(g.element_names().size() >= 2);
    const std::string fitcurve = "Detector 1.1 (fit)";
    EXPECT_EQ(g.element_cget(fitcurve, "color"), "red");
    // A computed line over the scan's 201 points: its symbols thinned, the data's all there.
    EXPECT_EQ(g.element_cget(fitcurve, "symbol"), "square");
    EXPECT_EQ(g.element_cget(fitcurve, "maxsymbols"), std::to_string(graph::Zorvagraph::kComputedSymbols));
    EXPECT_EQ(g.element_cget("Detector 1.1", "maxsymbols"), "0");
    EXPECT_EQ(main.graph->curves().find(fitcurve)->getydata().size(), data.x.size());
    EXPECT_NEAR(results(w)["Position1"], 6.0, 0.01);
    EXPECT_NEAR(results(w)["Position2"], 14.0, 0.01);
    // The result box carries the table's numbers.
    auto markers = interp().call(g, "marker", "names").as_strings();
    ASSERT_EQ(markers.size(), 1u);
    const std::string box = interp().call(g, "marker", "cget", markers[0], "-text").str();
    char position[40];
    std::snprintf(position, sizeof position, "%.6g", w.param_win().table().record("Position1").fitresult);
    EXPECT_NE(box.find(std::string("Position1 = ") + position + " \u00b1 "), std::string::npos);
    // Switched off from the window, it goes.
    w.showresult().set(false);
    EXPECT_TRUE(interp().call(g, "marker", "names").as_strings().empty());
    w.showresult().set(true);

    // Zoom into the second peak: a second request hands over the visible range, and the fit
    // takes only the points inside it.
    g.xaxis_configure({{"min", 11.0}, {"max", 17.0}});
    interp().update();
    main.fit();
    std::size_t visible = 0;
    for (double t : data.x) visible += (t >= 11.0 && t <= 17.0);
    EXPECT_EQ(w.core().xdata().size(), visible);
    w.make_selection("Background & Gaussians");
    w.button("Estimate").call("invoke");
    EXPECT_EQ(groups(w), 1);
    w.button("Start fit").call("invoke");
    EXPECT_EQ(w.state(), "Ready");
    EXPECT_EQ(main.graph->curves().find(fitcurve)->getydata().size(), visible);
    EXPECT_NEAR(results(w)["Position1"], 14.0, 0.01);
    EXPECT_EQ(interp().call(g, "marker", "names").as_strings().size(), 1u) << "replaced, not added";

    // Dismiss closes it; the box stays with the red curve. Control-f opens a new window.
    w.button("Dismiss").call("invoke");
    EXPECT_FALSE(main.fitwin->exists());
    EXPECT_EQ(interp().call(g, "marker", "names").as_strings().size(), 1u);
    interp().call("focus", "-force", main);
    interp().update();
    interp().call("event", "generate", main, "<Control-f>");
    interp().update();
    ASSERT_TRUE(main.fitwin && main.fitwin->exists());
}

TEST_F(FitWindowTest, ResultBoxFollowsTheFittedCurve) {
    Ombrix main(root());
    fitFromMain(main);
    ASSERT_TRUE(main.fitwin && main.fitwin->exists());
    Dravik& w = *main.fitwin;
    auto& graph = *main.graph;
    const std::string fitcurve = "Detector 1.1 (fit)";
    const auto box = [&]() -> std::optional<std::string> {
        const auto& note = graph.curveNoteMarker();
        const auto markers = interp().call(graph.bgraph(), "marker", "names").as_strings();
        EXPECT_EQ(markers.size(), note ? 1u : 0u) << "one box, with its curve";
        if (!note) return std::nullopt;
        EXPECT_EQ(note->first, fitcurve);
        return interp().call(graph.bgraph(), "marker", "cget", note->second, "-text").str();
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        bool stays;
    };
    const Case cases[] = {
        {"the curve menu removes the red curve", [&] { graph.curves().away(fitcurve); }, false},
        {"a reset that keeps the curves",
         [&] { dataevents::fire(main.eh, dataevents::ResetEvent{TextList{"Detector 1.1", fitcurve}}); }, true},
        {"the theory changes", [&] { w.make_selection("Background & Lorentz"); }, true},
        {"the page draws its scan afresh", [&] { main.wsrc->reset(); }, false},
        {"the window is dismissed", [&] { w.exit(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.make_selection("Background & Gaussians");
        w.estimate();
        w.startfit();
        ASSERT_EQ(w.state(), "Ready");
        const auto shown = box();
        ASSERT_TRUE(shown);
        char chi[40];
        std::snprintf(chi, sizeof chi, "%.6g", *w.chisq());
        EXPECT_NE(shown->find(std::string("Reduced chi-square = ") + chi + "\n"), std::string::npos);
        c.act();
        interp().update();
        EXPECT_EQ(box().has_value(), c.stays);
        EXPECT_EQ(graph.curves().find(fitcurve) != nullptr, c.stays);
    }
}

TEST_F(FitWindowTest, ResultBoxWarnsOfAFitThatMayHaveStoppedShort) {
    graph::SpecGraph graph(root(), eh);
    graph.pack({});
    std::optional<std::string> shown;
    Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y, .yname = "Det", .xname = "Theta"},
             {.eh = &eh, .resultbox = [&](const std::string& curve, const std::optional<std::string>& text) {
                  graph.curveNote(curve, text);
                  shown = text;
              }});
    w.estimate();
    w.startfit();
    ASSERT_EQ(w.state(), "Ready");
    ASSERT_TRUE(w.last_fit() && shown);
    ASSERT_TRUE(w.last_fit()->convergence.all_points);
    EXPECT_EQ(shown->find("Warning"), std::string::npos) << *shown;
    ASSERT_TRUE(graph.curveNoteMarker());
    const std::string marker = graph.curveNoteMarker()->second;
    // Started at its own result, the fit gains nothing in its first step, which takes every
    // second point: it takes its next step on every point before it ends, so its chi-square
    // is that of every point and the box has nothing to warn of.
    for (const auto& n : *w.final_theory())
        w.param_win().configure(n, {.estimate = w.param_win().table().record(n).fitresult});
    w.startfit();
    ASSERT_TRUE(w.last_fit());
    EXPECT_TRUE(w.last_fit()->convergence.all_points);
    EXPECT_EQ(shown->find("Warning"), std::string::npos) << *shown;
    ASSERT_TRUE(graph.curveNoteMarker());
    EXPECT_EQ(graph.curveNoteMarker()->first, "Det (fit)");
    // The next fit's text goes into the same box (a new marker would load its font again).
    EXPECT_EQ(graph.curveNoteMarker()->second, marker);
    EXPECT_EQ(interp().call(graph.bgraph(), "marker", "cget", marker, "-text").str(), *shown);
    // Run to convergence, the same start ends on every point.
    w.fitconfig()["ConvergeFlag"] = 1LL;
    w.startfit();
    EXPECT_TRUE(w.last_fit()->convergence.all_points);
    EXPECT_EQ(shown->find("Warning"), std::string::npos) << *shown;
}

TEST_F(FitWindowTest, OnlyAConstrainedRowSendsTheFitDownTheConstrainedPath) {
    Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y});
    w.estimate();
    const auto names = *w.final_theory();
    const auto fwhm = static_cast<std::size_t>(std::find(names.begin(), names.end(), "Fwhm1") - names.begin());
    ASSERT_LT(fwhm, names.size());
    // The estimate holds the widths positive; every row FREE hands no constraint table over.
    for (const auto& n : names) w.param_win().configure(n, {.code = "FREE"});
    w.startfit();
    ASSERT_TRUE(w.last_fit());
    EXPECT_FALSE(w.last_fit()->constrained);
    const auto free_values = w.last_fit()->values;
    const double width = std::abs(free_values[fwhm]);
    ASSERT_GT(width, 0.5);
    // What only the engine's constrained path does with the table: a FIXED width stays the value
    // handed in, a POSITIVE width started below zero ends above it. A width enters the peak
    // squared, so the free path started below zero ends below zero.
    struct Case {
        const char* code;
        double start;
        std::function<bool(double)> ends;
        const char* expected;
    } cases[] = {
        {"FREE", -width, [&](double v) { return v < 0; }, "below zero"},
        {"POSITIVE", -width, [&](double v) { return v > 0; }, "above zero"},
        {"FIXED", 0.7 * width, [&](double v) { return v == 0.7 * width; }, "at its start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        w.param_win().configure("Fwhm1", {.estimate = c.start, .code = c.code});
        w.startfit();
        ASSERT_EQ(w.state(), "Ready");
        EXPECT_EQ(w.last_fit()->constrained, std::string(c.code) != "FREE");
        EXPECT_TRUE(c.ends(w.last_fit()->values[fwhm])) << "Fwhm1 " << w.last_fit()->values[fwhm] << ", expected "
                                                        << c.expected;
    }
    w.param_win().configure("Fwhm1", {.estimate = free_values[fwhm], .code = "FREE"});
    w.startfit();
    EXPECT_FALSE(w.last_fit()->constrained);
    EXPECT_NEAR(w.last_fit()->values[fwhm], free_values[fwhm], 1e-6 * width);
}

TEST_F(FitWindowTest, NothingIsCutAtTheSizeTheWindowOpensWith) {
    // The built-in geometry (600x450+50+50) places the window and gives its least size; one
    // the user chose stays as it is.
    for (const char* geometry : {"", "300x200+20+30"}) {
        SCOPED_TRACE(geometry);
        const bool chosen = *geometry;
        Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y},
                 {.geometry = chosen ? std::optional<std::string>(geometry) : std::nullopt});
        interp().update();
        if (chosen) {
            EXPECT_EQ(interp().call("wm", "geometry", w).str(), geometry);
            continue;
        }
        const auto right = [&](const tk::Window& v) { return v.winfo("rootx").as_int() + v.winfo("width").as_int(); };
        const auto left = [&](const tk::Window& v) { return v.winfo("rootx").as_int(); };
        EXPECT_FALSE(w.param_win().xscrollbar().winfo("ismapped").as_bool()) << "no column out of sight";
        EXPECT_LE(right(w.param_win()), right(w.param_win().canvas()));
        EXPECT_LE(right(w.param_win().canvas()), right(w));
        // Each caption stands beside its input, not under it.
        for (const char* caption : {"Weight : ", "Y scaling : "}) {
            SCOPED_TRACE(caption);
            const tk::Window label = labelled(w, caption);
            const auto siblings = interp().call("pack", "slaves", label.winfo("parent").str()).as_strings();
            ASSERT_EQ(siblings.size(), 2u);
            EXPECT_LE(right(label), left(tk::Window(interp(), siblings[1])));
            EXPECT_LE(right(tk::Window(interp(), siblings[1])), right(w));
        }
        EXPECT_EQ(w.winfo("height").as_int(), 450);
    }
}

TEST_F(FitWindowTest, WindowAndBatchFitGiveTheSameDigits) {
    const auto file = dir.write("twopeaks.spec", data.spec());
    const auto cli = testutil::run(testutil::bin("quarvel-cli"), {"fit", file.string(), "--theory", "Background & Gaussians"});
    ASSERT_EQ(cli.status, 0) << cli.err;
    Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y, .source = "twopeaks.spec", .scan = "1.1"});
    w.button("Estimate").call("invoke");
    w.button("Start fit").call("invoke");
    ASSERT_EQ(w.state(), "Ready");
    std::istringstream in(cli.out);
    std::string line;
    std::size_t compared = 0;
    while (std::getline(in, line)) {
        if (line.rfind("chisq=", 0) == 0) {
            EXPECT_EQ(line.substr(6), num(*w.chisq()));
        }
        if (line.rfind('#', 0) == 0) continue;  // the column header
        std::istringstream words(line);
        std::string name, value, sigma;
        if (!std::getline(words, name, '\t') || !std::getline(words, value, '\t') || !std::getline(words, sigma, '\t'))
            continue;
        SCOPED_TRACE(name);
        const auto& r = w.param_win().table().record(name);
        EXPECT_EQ(num(r.fitresult), value);
        EXPECT_EQ(num(r.sigma), sigma);
        ++compared;
    }
    EXPECT_EQ(compared, w.final_theory()->size());
}

TEST_F(FitWindowTest, UnsortedMonitoredDataAreFittedAscendingPerMonitorCount) {
    record();
    std::vector<double> x(data.x.rbegin(), data.x.rend()), y(data.y.rbegin(), data.y.rend());
    std::vector<double> mon(x.size(), 2.0);
    mon[5] = 0;  // cannot be divided: left out
    Dravik w(root(), DravikData{.xdata = x, .ydata = y, .moncounter = "Monitor", .mondata = mon, .yname = "Det",
                                .xname = "Theta"},
             {.eh = &eh});
    EXPECT_EQ(w.core().xdata().size(), x.size() - 1);
    EXPECT_TRUE(std::is_sorted(w.core().xdata().begin(), w.core().xdata().end()));
    EXPECT_DOUBLE_EQ(w.core().ydata().front(), data.y.front() / 2);
    w.estimate();
    w.startfit();
    ASSERT_EQ(w.state(), "Ready");
    ASSERT_EQ(recorder.names(), (std::vector<std::string>{"XAddDataEvent Theta (fit)", "YNewDataEvent Det (fit) <- Theta (fit)"}));
    const auto& fitX = std::get<dataevents::XAddDataEvent>(fired[0]);
    const auto& fitY = std::get<dataevents::YNewDataEvent>(fired[1]);
    EXPECT_EQ(fitX.xdata.toReals(), w.core().xdata());
    EXPECT_EQ(fitY.color, "red");
    EXPECT_EQ(fitY.ydata.size(), w.core().xdata().size());
    // Half of what the same curve gives without a monitor (934.86, see the batch fit).
    EXPECT_NEAR(w.param_win().table().record("Height1").fitresult, 467.43, 0.5) << "per monitor count";
}

TEST_F(FitWindowTest, FailuresLeaveTheStateLineAndTheTable) {
    record();
    Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y}, {.eh = &eh});
    w.estimate();
    w.startfit();
    ASSERT_EQ(w.state(), "Ready");
    const auto before = results(w);
    fired.clear();

    // A start value that is not a number.
    w.param_win().row("Fwhm2").entry().call("insert", "end", "x");
    w.startfit();
    EXPECT_EQ(w.state(), "Fit error : start value of Fwhm2 is not a number");
    EXPECT_TRUE(fired.empty());

    // A height of 0 takes away the influence of its peak's position and width: singular.
    w.estimate();
    w.param_win().configure("Height1", {.estimate = 0.0, .code = "FIXED"});
    w.param_win().configure("Position1", {.code = "FREE"});
    w.param_win().configure("Fwhm1", {.code = "FREE"});
    for (const auto& n : *w.final_theory()) w.param_win().table().configure(n, {.fitresult = before.at(n)});
    w.startfit();
    EXPECT_EQ(w.state().rfind("Fit error : ", 0), 0u) << w.state();
    EXPECT_NE(w.state().size(), std::string("Fit error : ").size());
    EXPECT_EQ(results(w), before);
    EXPECT_TRUE(fired.empty());

    // A theory change leaves one group and no chi-square.
    w.make_selection("Background & Lorentz");
    EXPECT_EQ(w.theory_selector().value.get(), "Background & Lorentz");
    EXPECT_EQ(groups(w), 1);
    EXPECT_EQ(w.chi(), "");
    EXPECT_EQ(w.state(), "Ready");
}

TEST_F(FitWindowTest, ResultsPageConfigurationAndUserTheoryChooser) {
    Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y});
    w.estimate();
    w.startfit();
    const auto ps = dir.path() / "fit.ps";
    w.printps(ps.string());
    std::ifstream in(ps);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("%!PS-Adobe"), std::string::npos);
    EXPECT_NE(s.str().find("FIT Theory = Background & Gaussians CHISQ ="), std::string::npos);
    ASSERT_EQ(boxes.size(), 1u);  // no defaults file in this HOME
    EXPECT_EQ(boxes[0].message, "Error reading file " + (dir.path() / ".dravikdefaults").string());
    EXPECT_TRUE(w.prnconf().childstc.count("Dravik"));  // its interactive print: tests/print

    // Cancelling the theory chooser keeps the current theory.
    w.choosefile = [] { return std::string(); };
    w.theory_selector().show_item("Add User Theory");
    EXPECT_EQ(w.theory_selector().value.get(), "Background & Gaussians");

    w.fitconfig()["TheoryIndex"] = 1LL;
    w.fitconfig()["WeightFlag"] = 1LL;
    w.fitconfig()["Yscaling"] = 2.5;
    w.fitconfig()["Geometry"] = std::string("640x420+30+40");
    w.updatefromconfig();
    interp().update();
    EXPECT_EQ(w.core().selected_th(), "Background & Lorentz");
    EXPECT_EQ(w.weight(), 1);
    EXPECT_EQ(w.weight_selector().value.get(), "Statistical");
    EXPECT_EQ(w.yscaling().get(), "2.5");
    EXPECT_EQ(interp().call("wm", "geometry", w).str().substr(0, 7), "640x420");
    w.yscaling().set("abc");  // not a number: the factor stays
    EXPECT_EQ(std::get<double>(w.fitconfig()["Yscaling"]), 2.5);
}

// A new window's table already knows its groups: the background is group 0 and the peak group
// 1, so the group-wide choices act on the right rows before any Estimate.
TEST_F(FitWindowTest, ANewWindowsTableHoldsBackgroundAndPeakInTheirGroups) {
    struct Case {
        const char* what;
        const char* row;
        const char* choice;
        std::vector<std::string> ignored;  // rows IGNORE afterwards
        std::size_t rows;                  // rows afterwards
    };
    const Case cases[] = {
        {"IGNORE on a peak row ignores the peak alone", "Height1", "IGNORE", {"Height1", "Position1", "Fwhm1"}, 5},
        {"IGNORE on a background row ignores the background alone", "Slope", "IGNORE", {"Constant", "Slope"}, 5},
        {"ADD on a peak row adds a peak", "Position1", "ADD", {}, 8},
        {"ADD on a background row adds nothing", "Constant", "ADD", {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y});
        ASSERT_EQ(*w.final_theory(), (std::vector<std::string>{"Constant", "Slope", "Height1", "Position1", "Fwhm1"}));
        w.param_win().row(c.row).code->show_item(c.choice);
        std::vector<std::string> ignored;
        for (const auto& n : *w.final_theory())
            if (w.param_win().table().record(n).code == "IGNORE") ignored.push_back(n);
        EXPECT_EQ(ignored, c.ignored);
        EXPECT_EQ(w.final_theory()->size(), c.rows);
    }
}

// The two uncertainties agree everywhere: the table's columns (in full), the result box and
// the printed page (the one that fits the weight, labelled), the copied table and the batch
// fit's table (both, to the last digit).
TEST_F(FitWindowTest, WindowBoxPageAndBatchFitQuoteTheSameUncertainties) {
    const auto file = dir.write("twopeaks.spec", data.spec());
    struct Case {
        const char* weight;  // the window's
        const char* cli;     // --weight
        bool scaled;         // quoted on the box and the page
        const char* box;     // the box's last line
        const char* page;    // the page's last line
    };
    const Case cases[] = {
        {"No Weight", "none", true, "(\u00b1 sigma\u00d7sqrt(chi\u00b2): no weights)",
         "Sigma = sigma*sqrt(CHISQ): no weights, the scatter of the data is the error"},
        {"Statistical", "statistical", false, "(\u00b1 sigma: statistical weights)",
         "Sigma = sigma: the points weighted by their own errors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        const auto cli = testutil::run(testutil::bin("quarvel-cli"),
                                       {"fit", file.string(), "--theory", "Background & Gaussians", "--weight", c.cli});
        ASSERT_EQ(cli.status, 0) << cli.err;
        std::optional<std::string> box;
        Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y, .source = "twopeaks.spec", .scan = "1.1"},
                 {.resultbox = [&](const std::string&, const std::optional<std::string>& text) { box = text; }});
        w.weight_selector().show_item(c.weight);
        w.button("Estimate").call("invoke");
        w.button("Start fit").call("invoke");
        ASSERT_EQ(w.state(), "Ready");
        ASSERT_TRUE(box);

        // The batch fit's table, copied from the window's Edit menu.
        const tk::Window edit = w.conf().menulist.at("Edit");
        edit.call("invoke", *w.conf().get_entry_index("Edit", "Copy Fit Table"));
        const std::string copied = interp().call("clipboard", "get").str();
        ASSERT_NE(cli.out.find("#name\t"), std::string::npos);
        EXPECT_EQ(copied, cli.out.substr(cli.out.find("#name\t")));
        EXPECT_EQ(cli.out.substr(cli.out.find("chisq=") + 6, cli.out.find('\n', cli.out.find("chisq=")) -
                                                                   cli.out.find("chisq=") - 6),
                  num(std::stod(w.chi())));

        std::istringstream rows(copied);
        std::string line;
        std::getline(rows, line);  // header
        while (std::getline(rows, line)) {
            std::istringstream words(line);
            std::string name, value, sigma, scaled;
            std::getline(words, name, '\t');
            std::getline(words, value, '\t');
            std::getline(words, sigma, '\t');
            std::getline(words, scaled, '\t');
            SCOPED_TRACE(name);
            const auto& row = w.param_win().row(name);
            // The table in full: its texts read back as the batch fit's numbers.
            EXPECT_EQ(num(std::stod(row.sigma().cget("text").str())), sigma);
            EXPECT_EQ(num(std::stod(row.sigma_scaled().cget("text").str())), scaled);
            const std::string quoted = c.scaled ? scaled : sigma;
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.6g \u00b1 %.6g", std::stod(value), std::stod(quoted));
            EXPECT_NE(box->find("\n" + name + " = " + shown + "\n"), std::string::npos) << *box;
        }
        EXPECT_EQ(box->substr(box->rfind('\n') + 1), c.box);

        const auto ps = dir.path() / "page.ps";
        w.printps(ps.string());
        std::ifstream in(ps);
        std::stringstream page;
        page << in.rdbuf();
        // Tk writes parentheses into PostScript strings as octal escapes.
        std::string escaped;
        for (const char* p = c.page; *p; ++p) escaped += *p == '(' ? "\\050" : *p == ')' ? "\\051" : std::string(1, *p);
        EXPECT_NE(page.str().find(escaped), std::string::npos) << escaped;
    }
}

// The table and the chi-square show their numbers whole, in full precision; a click on a value
// copies it.
TEST_F(FitWindowTest, TheTableShowsEveryNumberWholeAndCopiesItOnAClick) {
    Dravik w(root(), DravikData{.xdata = data.x, .ydata = data.y});
    w.estimate();
    w.startfit();
    ASSERT_EQ(w.state(), "Ready");
    interp().update();
    EXPECT_EQ(std::stod(w.chi()), *w.chisq());
    for (const auto& n : *w.final_theory()) {
        SCOPED_TRACE(n);
        const auto& r = w.param_win().table().record(n);
        const auto& row = w.param_win().row(n);
        const std::pair<tk::Window, double> cells[] = {
            {row.fitresult(), r.fitresult}, {row.sigma(), r.sigma}, {row.sigma_scaled(), r.sigma_scaled}};
        for (const auto& [label, value] : cells) {
            const std::string text = label.cget("text").str();
            EXPECT_EQ(std::stod(text), value) << text;
            const long room = label.winfo("width").as_int();
            const long need = interp().call("font", "measure", label.cget("font"), text).as_int();
            EXPECT_GE(room, need) << text << " is cut";
            interp().call("event", "generate", label, "<Button-1>");
            EXPECT_EQ(interp().call("clipboard", "get").str(), text);
        }
    }
}

// The fitted model is drawn on a fine grid (the curve's data stay at the fitted points); the
// residuals come and go with their switch, on the right-hand axis.
TEST_F(FitWindowTest, TheModelIsDrawnSmoothAndTheResidualsOnRequest) {
    Ombrix main(root());
    fitFromMain(main);
    ASSERT_TRUE(main.fitwin && main.fitwin->exists());
    Dravik& w = *main.fitwin;
    w.estimate();
    w.startfit();
    ASSERT_EQ(w.state(), "Ready");
    interp().update();
    auto& g = main.graph->bgraph();
    const std::string fitcurve = "Detector 1.1 (fit)";
    ASSERT_NE(main.graph->curves().find(fitcurve), nullptr);
    EXPECT_EQ(main.graph->curves().find(fitcurve)->getydata().size(), data.x.size());
    const auto drawn = [&](const char* option) {
        return interp().call(interp().call(g, "element", "cget", fitcurve, option).str(), "length").as_int();
    };
    EXPECT_GE(drawn("-xdata"), 4 * long(data.x.size()));
    EXPECT_EQ(drawn("-ydata"), drawn("-xdata"));

    const std::string residuals = w.residuals_name();
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        w.showresiduals().set(on);
        interp().update();
        const auto* r = main.graph->curves().find(residuals);
        ASSERT_EQ(r != nullptr, on);
        if (!on) continue;
        EXPECT_EQ(r->yaxis(), std::optional<std::string>("y2"));
        const auto& fitted = main.graph->curves().find(fitcurve)->getydata();
        ASSERT_EQ(r->getydata().size(), data.y.size());
        for (std::size_t i = 0; i < data.y.size(); i += 50) EXPECT_DOUBLE_EQ(r->getydata()[i], data.y[i] - fitted[i]);
    }
}

// The result box goes to the corner the curve leaves free.
TEST_F(FitWindowTest, TheResultBoxStaysClearOfThePeak) {
    graph::SpecGraph graph(root(), eh);
    graph.pack({});
    interp().call("wm", "geometry", root(), "800x500");
    std::vector<double> x, y;
    for (int i = 0; i <= 200; ++i) {
        x.push_back(i * 0.1);
        y.push_back(10 + 1000 * std::exp(-0.5 * std::pow((x.back() - 2.5) / 0.3, 2)));
    }
    Dravik w(root(), DravikData{.xdata = x, .ydata = y, .yname = "Det", .xname = "Theta"},
             {.eh = &eh, .resultbox = [&](const std::string& curve, const std::optional<std::string>& text) {
                  graph.curveNote(curve, text);
              }});
    interp().update();
    w.estimate();
    w.startfit();
    ASSERT_EQ(w.state(), "Ready");
    ASSERT_TRUE(graph.curveNoteMarker());
    const std::string anchor =
        interp().call(graph.bgraph(), "marker", "cget", graph.curveNoteMarker()->second, "-anchor").str();
    EXPECT_EQ(anchor, "ne") << "the peak at the left rises to the top";
}

}  // namespace
}  // namespace quarvel
