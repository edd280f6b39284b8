// The scan graph under Xvfb, driven through the data events and generated mouse events.
#include <gtest/gtest.h>

#include <tk.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "GraphFixture.hpp"
#include "child.hpp"
#include "graph/LookCycle.hpp"
#include "graph/SpecGraph.hpp"

using namespace quarvel;
using namespace quarvel::graph;
using namespace quarvel::graph::testing;
namespace fs = std::filesystem;


namespace {

class SpecGraphTest : public GraphFixture {
protected:
    // x 0..10, one curve rising 0..100.
    void line() { scan("1.1", {0, 2, 4, 6, 8, 10}, {{"Det", {0, 20, 40, 60, 80, 100}}}); }
    double num(const char* axisName, const char* option) { return std::stod(axis(axisName, option)); }
    // The graph as BLT draws it, pixel by pixel: a snapshot drawn off the screen, so that no
    // other window can cover it.
    std::vector<unsigned char> picture() {
        if (interp().call("image", "names").str().find("graphsnap") == std::string::npos)
            interp().call("image", "create", "photo", "graphsnap");
        interp().update();  // BLT maps the curves only when it redraws
        g().call("snap", "graphsnap");
        Tk_PhotoImageBlock b;
        Tk_PhotoGetImage(Tk_FindPhoto(interp().raw(), "graphsnap"), &b);
        std::vector<unsigned char> out;
        for (int y = 0; y < b.height; ++y) {
            const unsigned char* row = b.pixelPtr + std::ptrdiff_t(y) * b.pitch;
            out.insert(out.end(), row, row + std::ptrdiff_t(b.width) * b.pixelSize);
        }
        return out;
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.title + "|" + b.message);
        return out;
    }
};

TEST_F(SpecGraphTest, NewCurvesTakeTheLookCycleAndTheFirstIsActive) {
    fire(de::XNewDataEvent{"X 1.1", V{1, 2, 3}});
    for (int i = 0; i < 8; ++i)
        fire(de::YNewDataEvent{"C" + std::to_string(i) + " 1.1", "X 1.1", V{1, 2, 3}});
    EXPECT_EQ(elem("C0 1.1", "-symbol"), "circle");
    EXPECT_EQ(elem("C0 1.1", "-color"), "#696");
    EXPECT_EQ(elem("C1 1.1", "-symbol"), "square");
    EXPECT_EQ(elem("C1 1.1", "-color"), "#9c0");
    EXPECT_EQ(elem("C7 1.1", "-symbol"), "circle");
    EXPECT_EQ(elem("C7 1.1", "-color"), "#063");
    ASSERT_EQ(actives.size(), 1u);
    EXPECT_EQ(actives[0], Value("C0 1.1"));
    EXPECT_EQ(graph->readout("ylabel"), "C0 1.1");
    // A curve that exists still advances the cycle; a colour overrides only the colour.
    fire(de::XNewDataEvent{"X 1.1", V{1, 2, 3}});
    fire(de::YNewDataEvent{"C0 1.1", "X 1.1", V{3, 2, 1}});
    fire(de::YNewDataEvent{"fit", "X 1.1", V{1, 1, 1}, "red"});
    EXPECT_EQ(elem("fit", "-symbol"), "square");
    EXPECT_EQ(elem("fit", "-color"), "red");
    EXPECT_EQ(shown("C0 1.1"), (V{3, 2, 1}));
}

// Curve names are data: a counter label starting with '-' (which BLT would read as an option),
// "-", "--", a label of blanks, a name that looks like the safe form of another: each is drawn,
// shown in the legend as written, made active and taken away, without a box.
TEST_F(SpecGraphTest, AnyLabelNamesACurve) {
    const std::vector<std::string> names = {"-label 1.1", "- 1.1", "-- 1.1", "    1.1", "   ",
                                            "=-label 1.1", "-bg red 1.1", "Det 1.1"};
    fire(de::XNewDataEvent{"X 1.1", V{1, 2, 3}});
    for (const auto& name : names) {
        SCOPED_TRACE("'" + name + "'");
        fire(de::YNewDataEvent{name, "X 1.1", V{1, 5, double(name.size())}});
        EXPECT_TRUE(boxes.empty()) << boxTexts().front();
        EXPECT_EQ(shown(name), (V{1, 5, double(name.size())}));
        EXPECT_EQ(elem(name, "-label").substr(0, name.size()), name) << "the legend shows the name as written";
    }
    EXPECT_EQ(elementNames().size(), names.size()) << "one element each, none shared";
    for (const auto& name : names) {
        SCOPED_TRACE("'" + name + "'");
        graph->curves().select(name);
        EXPECT_EQ(graph->curves().activeelem(), name);
        fire(de::YRemoveDataEvent{name});
        EXPECT_EQ(graph->curves().find(name), nullptr);
        EXPECT_TRUE(boxes.empty()) << boxTexts().front();
    }
    EXPECT_TRUE(elementNames().empty());
}

// The legend lists a few curves under the plot; past that it stands beside the plot, so the
// plot keeps its height however many curves there are.
TEST_F(SpecGraphTest, ALongLegendMovesBesideThePlot) {
    struct Case {
        int curves;
        const char* position;
    } cases[] = {{1, "bottommargin"}, {4, "bottommargin"}, {5, "rightmargin"}, {8, "rightmargin"}, {2, "bottommargin"}};
    fire(de::XNewDataEvent{"X 1.1", V{1, 2, 3}});
    auto plotheight = [&] {
        interp().update();
        return g().call("extents", "plotheight").as_int();
    };
    fire(de::YNewDataEvent{"C0 1.1", "X 1.1", V{1, 2, 3}});
    const auto oneCurve = plotheight();
    int shown = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curves);
        for (; shown < c.curves; ++shown) fire(de::YNewDataEvent{"C" + std::to_string(shown) + " 1.1", "X 1.1", V{1, 2, 3}});
        for (; shown > c.curves; --shown) fire(de::YRemoveDataEvent{"C" + std::to_string(shown - 1) + " 1.1"});
        EXPECT_EQ(g().call("legend", "cget", "-position").str(), c.position);
        EXPECT_GE(plotheight(), oneCurve - 2);
        // Beside the plot the legend is one column: its labels need no padding to a common
        // width, which would only take width from the plot.
        if (std::string(c.position) == "rightmargin")
            for (int k = 0; k < c.curves; ++k) {
                const std::string name = "C" + std::to_string(k) + " 1.1";
                EXPECT_EQ(elem(name, "-label"), name);
            }
    }
}

// A fitted model drawn as a computed line keeps the symbol of its look, but only some of them
// are drawn; hiding and showing points keeps it so, and measured curves keep every symbol.
TEST_F(SpecGraphTest, AComputedCurveKeepsItsSymbolThinned) {
    line();
    fire(de::YNewDataEvent{"Det 1.1 (fit)", "X 1.1", V{0, 20, 40, 60, 80, 100}, "red"});
    graph->computedCurve("Det 1.1 (fit)");
    graph->computedCurve("no such curve");
    const std::string limit = std::to_string(Zorvagraph::kComputedSymbols);
    for (int toggles = 0; toggles < 3; ++toggles) {
        SCOPED_TRACE(toggles);
        EXPECT_EQ(elem("Det 1.1 (fit)", "-maxsymbols"), limit);
        EXPECT_EQ(elem("Det 1.1 (fit)", "-symbol"), toggles == 1 ? "none" : "square");
        EXPECT_EQ(elem("Det 1.1", "-maxsymbols"), "0");
        graph->pointsoff();
    }
}

// BLT draws the active curve with its own pen and then with the active pen over it. Where the
// active circles cover the curve's own exactly, those are drawn as single pixels while it is
// active: the window must show exactly what the full double drawing shows.
TEST_F(SpecGraphTest, AnActiveCurveShowsWhatBltsDoubleDrawingShows) {
    V x, circles, squares;
    for (int i = 0; i < 40; ++i) {
        x.push_back(i);
        circles.push_back(i % 7 * 10.0);
        squares.push_back(50 + i % 5 * 8.0);
    }
    scan("1.1", x, {{"C", circles}, {"S", squares}});
    ASSERT_EQ(graph->curves().activeelem(), "C 1.1");
    ASSERT_EQ(elem("C 1.1", "-symbol"), "circle");
    const auto full = [&](const std::string& name) {
        // BLT's own double drawing, for the reference picture.
        const std::string pixels = elem(name, "-pixels");
        g().call("element", "configure", name, "-pixels", Zorvagraph::kSymbolPixels);
        auto reference = picture();
        g().call("element", "configure", name, "-pixels", pixels);
        return reference;
    };
    const std::string size = interp().call("winfo", "pixels", g(), Zorvagraph::kSymbolPixels).str();
    struct Case {
        const char* what;
        std::function<void()> step;
        const char* active;
        std::string ownPixels;  // of the active curve while shown
    };
    const std::vector<Case> cases = {
        {"circles under the active circles", [] {}, "C 1.1", "1"},
        {"squares keep their size", [&] {
             interp().call(graph->curveMenuPath("S 1.1"), "invoke", "Select");
             EXPECT_EQ(elem("C 1.1", "-pixels"), size);  // no longer active
         }, "S 1.1", size},
        {"lines off", [&] {
             interp().call(graph->curveMenuPath("C 1.1"), "invoke", "Select");
             graph->linesoff();
         }, "C 1.1", "1"},
        {"points off", [&] { graph->pointsoff(); }, "C 1.1", "1"},
        {"points back", [&] {
             graph->pointsoff();
             graph->linesoff();
         }, "C 1.1", "1"},
        {"a computed curve keeps BLT's thinning", [&] { graph->computedCurve("C 1.1"); }, "C 1.1", size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        ASSERT_EQ(graph->curves().activeelem(), c.active);
        EXPECT_EQ(elem(c.active, "-pixels"), c.ownPixels);
        const auto shown = picture();
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown == full(c.active));
    }
}

TEST_F(SpecGraphTest, RenamingTheOnlyXVectorMovesItsCurves) {
    scan("1.1", {1, 2, 3}, {{"Det", {5, 6, 7}}});
    fire(de::XNewDataEvent{"Theta 1.1", V{7, 8, 9}});
    EXPECT_EQ(xshown("Det 1.1"), (V{7, 8, 9}));
    ASSERT_TRUE(graph->activeElement());
    EXPECT_EQ(graph->activeElement()->xname, "Theta 1.1");
}

TEST_F(SpecGraphTest, UnknownXShowsTheBoxAndMakesNoCurve) {
    fire(de::YNewDataEvent{"Det 1.1", "Nowhere 1.1", V{1}});
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"X Counter Error|KeyError: Nowhere 1.1"}));
    EXPECT_TRUE(elementNames().empty());
    // (A name BLT would read as an option is a curve all the same: AnyLabelNamesACurve.)
    // A missing payload key goes back to the producer.
    EXPECT_THROW(fireRaw(de::XNewDataEvent::name, {{"xname", "X"}}), PayloadError);
}

TEST_F(SpecGraphTest, MonitorPairingByScanKey) {
    scan("12.1", {1, 2, 3}, {{"Det", {10, 20, 30}}});
    fire(de::XAddDataEvent{"X 14.1", V{1, 2, 3}});
    fire(de::YNewDataEvent{"Det 14.1", "X 14.1", V{10, 20, 30}});
    fireRaw(de::MonNewDataEvent::name,
            {{"monname", TextList{"Mon 12.1", "Mon 13.1"}}, {"mondata", ArrayList{{2, 4, 5}, {1, 1, 1}}}});
    EXPECT_EQ(shown("Det 12.1"), (V{5, 5, 6}));
    EXPECT_EQ(shown("Det 14.1"), (V{10, 20, 30}));
    EXPECT_EQ(graph->readout("usemon"), "Mon");
    // The active curve's data come undivided, with the monitor beside them.
    const auto a = graph->activeElement();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ydata, (V{10, 20, 30}));
    EXPECT_EQ(a->moncounter, "Mon 12.1");
    EXPECT_EQ(a->mondata, (V{2, 4, 5}));
    EXPECT_EQ(a->xdata, (V{1, 2, 3}));
    EXPECT_EQ(a->yname, "Det 12.1");
    EXPECT_EQ(a->xname, "X 12.1");
    // The answers by option name are the record's, one option each.
    struct Case {
        const char* option;
        std::optional<Value> answer;
    };
    const auto [xmin, xmax] = graph->xlimits();
    const auto [ymin, ymax] = graph->ylimits();
    const std::vector<Case> cases = {
        {"ydata", Value(V{10, 20, 30})},  {"moncounter", Value("Mon 12.1")}, {"mondata", Value(V{2, 4, 5})},
        {"xdata", Value(V{1, 2, 3})},     {"yname", Value("Det 12.1")},      {"xname", Value("X 12.1")},
        {"x_limits", Value(V{xmin, xmax})}, {"y_limits", Value(V{ymin, ymax})}, {"nonsense", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(graph->getactiveconf(c.option), c.answer);
    }
    EXPECT_LT(xmin, xmax);
    fire(de::MonRemoveDataEvent{});
    EXPECT_EQ(shown("Det 12.1"), (V{10, 20, 30}));
    EXPECT_EQ(graph->readout("usemon"), "Off");
    EXPECT_EQ(graph->readout("status"), "Ready.");
}

TEST_F(SpecGraphTest, McaSpectrumDividedByItsPointsMonitor) {
    fire(de::XNewDataEvent{"chan 12.1", V(12, 1.0)});
    fire(de::YNewDataEvent{"p3mca1 12.1", "chan 12.1", V(12, 30.0)});
    fire(de::MonNewDataEvent{{"Mon 12.1"}, {V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
    EXPECT_EQ(shown("p3mca1 12.1"), V(12, 10.0));
}

TEST_F(SpecGraphTest, ZeroMonitorIsRefused) {
    scan("1.1", {1, 2}, {{"Det", {4, 6}}});
    fire(de::MonNewDataEvent{{"Mon 1.1"}, {V{2, 0}}});
    EXPECT_EQ(graph->readout("status"), "Monitor has zero values...");
    EXPECT_EQ(graph->readout("usemon"), "Off");
    EXPECT_EQ(shown("Det 1.1"), (V{4, 6}));
}

TEST_F(SpecGraphTest, LiveUpdatesAppend) {
    scan("1.1", {1, 2}, {{"Det", {4, 6}}});
    fire(de::MonNewDataEvent{{"Mon 1.1"}, {V{2, 3}}});
    fire(de::XUpdateDataEvent{"X 1.1", V{3, 4}});
    fire(de::YUpdateDataEvent{"Det 1.1", V{8, 10}});
    fire(de::MonUpdateDataEvent{{"Mon 1.1"}, {V{4, 5}}});
    EXPECT_EQ(xshown("Det 1.1"), (V{1, 2, 3, 4}));
    EXPECT_EQ(shown("Det 1.1"), (V{2, 2, 2, 2}));
    fire(de::YUpdateDataEvent{"Nope", V{1}});
    EXPECT_EQ(output_lines(), (std::vector<std::string>{"Warning : you add y data to inexisting data"}));
}

TEST_F(SpecGraphTest, ZeroInALiveMonitorPointKeepsThePlotDrawable) {
    scan("1.1", {1, 2}, {{"Det", {4, 6}}});
    fire(de::MonNewDataEvent{{"Mon 1.1"}, {V{2, 3}}});
    fire(de::XUpdateDataEvent{"X 1.1", V{3, 4}});
    fire(de::YUpdateDataEvent{"Det 1.1", V{0, 5}});
    fire(de::MonUpdateDataEvent{{"Mon 1.1"}, {V{0, 0}}});
    interp().update();
    const auto limits = g().call("yaxis", "limits").as_doubles();
    // The points divided by zero (infinite, not a number) are left out of the scale.
    EXPECT_NEAR(limits.at(0), 2, 0.5);
    EXPECT_NEAR(limits.at(1), 2, 0.5);
    mouse("<Motion>", px(2, 2));
    EXPECT_EQ(graph->readout("coorx"), "     2.0");
}

TEST_F(SpecGraphTest, RemovingTheActiveCurveChoosesTheFirstRemaining) {
    scan("1.1", {1, 2}, {{"A", {1, 2}}, {"B", {3, 4}}, {"C", {5, 6}}});
    fire(de::YRemoveDataEvent{"A 1.1"});
    ASSERT_EQ(actives.size(), 2u);
    EXPECT_EQ(actives[1], Value("B 1.1"));
    EXPECT_EQ(elementNames().size(), 2u);
    // The curve menu's Remove refuses the active curve and keeps it.
    interp().call(graph->curveMenuPath("B 1.1"), "invoke", "Remove");
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"INDEX ERROR|You cannot delete the active graph element"}));
    interp().call(graph->curveMenuPath("C 1.1"), "invoke", "Remove");
    EXPECT_EQ(elementNames(), (std::vector<std::string>{"B 1.1"}));
    fire(de::YRemoveDataEvent{"B 1.1"});
    EXPECT_TRUE(elementNames().empty());
    EXPECT_EQ(actives.size(), 2u);  // no announcement for an empty graph
    fire(de::AskActiveElemEvent{});
    ASSERT_EQ(actives.size(), 3u);
    EXPECT_TRUE(actives[2].isNone());
    EXPECT_FALSE(graph->activeElement());
    // By option name, an empty graph answers as it always did.
    EXPECT_EQ(graph->getactiveconf("xname"), Value(""));
    EXPECT_FALSE(graph->getactiveconf("yname"));
    EXPECT_EQ(graph->getactiveconf("ydata"), Value(RealArray{}));
    EXPECT_EQ(graph->getactiveconf("moncounter"), Value("none"));
}

TEST_F(SpecGraphTest, LegendAndMenuSelectTheActiveCurve) {
    // Names reach Tcl as words: brackets, dollars and percent signs stay text.
    const std::string odd = "B [exit] $HOME 50% 1.1";
    scan("1.1", {1, 2}, {{"A", {1, 2}}, {"B [exit] $HOME 50%", {3, 4}}});
    std::string script = g().call("legend", "bind", odd, "<ButtonPress-1>").str();
    ASSERT_FALSE(script.empty());
    // What Tk does with the script on a press: %% becomes %.
    for (auto at = script.find("%%"); at != std::string::npos; at = script.find("%%", at + 1)) script.erase(at, 1);
    interp().call("uplevel", "#0", script);
    EXPECT_EQ(graph->curves().activeelem(), odd);
    EXPECT_EQ(actives.back(), Value(odd));
    EXPECT_EQ(graph->readout("ylabel"), odd);
    interp().call(graph->curveMenuPath("A 1.1"), "invoke", "Select");
    EXPECT_EQ(actives.back(), Value("A 1.1"));
    interp().call(graph->curveMenuPath(odd), "invoke", "Remove");
    EXPECT_EQ(elementNames(), (std::vector<std::string>{"A 1.1"}));
}

TEST_F(SpecGraphTest, Y2MappingShowsTheAxisAndTitles) {
    scan("1.1", {1, 2}, {{"A", {1, 2}}, {"D", {3, 4}}});
    EXPECT_EQ(axis("y2", "-hide"), "1");
    fire(de::MapY2{"D 1.1"});
    EXPECT_EQ(axis("y2", "-hide"), "0");
    EXPECT_EQ(axis("y2", "-title"), "   D 1.1  ");
    EXPECT_EQ(axis("y", "-title"), "   A 1.1  ");
    EXPECT_EQ(elem("D 1.1", "-mapy"), "y2");
    fire(de::MapY1{"D 1.1"});
    EXPECT_EQ(axis("y2", "-hide"), "1");
    EXPECT_EQ(axis("y", "-title"), "[   A 1.1   D 1.1  ]");
    fire(de::MapY2{"unknown"});
    EXPECT_EQ(axis("y2", "-hide"), "1");
}

TEST_F(SpecGraphTest, CloneSurvivesResetAndIgnoresTheMonitor) {
    scan("1.1", {1, 2}, {{"Det", {4, 6}}});
    setAskStringHook([](const tk::Window&, const std::string& title, const std::string& prompt) {
        EXPECT_EQ(title, "Clone Name");
        EXPECT_EQ(prompt, "Enter name.");
        return std::optional<std::string>("kept");
    });
    interp().call(graph->curveMenuPath("Det 1.1"), "invoke", "Clone");
    setAskStringHook({});
    EXPECT_EQ(elem("kept", "-symbol"), "circle");
    fire(de::MonNewDataEvent{{"Mon 1.1"}, {V{2, 2}}});
    EXPECT_EQ(shown("kept"), (V{4, 6}));
    EXPECT_EQ(shown("Det 1.1"), (V{2, 3}));
    fire(de::ResetEvent{});
    EXPECT_EQ(elementNames(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(actives.back(), Value("kept"));
    EXPECT_EQ(xshown("kept"), (V{1, 2}));
    EXPECT_TRUE(graph->curves().xdata().empty());
    ASSERT_TRUE(graph->activeElement());
    EXPECT_FALSE(graph->activeElement()->xname);  // its vector is its own
}

TEST_F(SpecGraphTest, CloneNameDialogAnswersAndCancels) {
    scan("1.1", {1, 2}, {{"Det", {4, 6}}});
    // Answer the real dialog from the event loop it runs: type a name and press OK, then
    // dismiss a second one with Cancel.
    const auto answer = [this](const std::string& text) {
        for (const auto& w : interp().call("winfo", "children", *graph).as_strings()) {
            if (interp().call("winfo", "class", w).str() != "Dialog") continue;
            EXPECT_EQ(interp().call("wm", "title", w).str(), "Clone Name");
            for (const auto& c : interp().call("winfo", "children", w).as_strings()) {
                const std::string cls = interp().call("winfo", "class", c).str();
                if (cls == "Entry") interp().call(c, "insert", 0, text);
                if (cls == "Frame") interp().call(c + (text.empty() ? ".cancel" : ".ok"), "invoke");
            }
        }
    };
    auto t1 = interp().after(std::chrono::milliseconds(50), [&] { answer("copy 1"); });
    interp().call(graph->curveMenuPath("Det 1.1"), "invoke", "Clone");
    EXPECT_EQ(shown("copy 1"), (V{4, 6}));
    auto t2 = interp().after(std::chrono::milliseconds(50), [&] { answer(""); });
    interp().call(graph->curveMenuPath("Det 1.1"), "invoke", "Clone");
    EXPECT_EQ(elementNames().size(), 2u);
}

TEST_F(SpecGraphTest, LimitDataEvent) {
    line();
    fire(de::LimitDataEvent{5, 2});
    EXPECT_EQ(num("x", "-min"), 2);
    EXPECT_EQ(num("x", "-max"), 5);
    fire(de::LimitDataEvent{});
    EXPECT_EQ(axis("x", "-min"), "");
    EXPECT_EQ(axis("x", "-max"), "");
    fire(de::LimitDataEvent{3.0, 3.0});
    EXPECT_EQ(num("x", "-min"), 3);
    EXPECT_EQ(num("x", "-max"), 4);
    fireRaw(de::LimitDataEvent::name, {{"min", "1.5"}, {"max", "7"}});
    EXPECT_EQ(num("x", "-min"), 1.5);
    fire(de::ResetLimitDataEvent{});
    EXPECT_EQ(axis("x", "-max"), "");
}

TEST_F(SpecGraphTest, XLabelAndRemovex) {
    line();
    fire(de::XLabelDataEvent{"X 1.1"});
    EXPECT_EQ(axis("x", "-title"), "X 1.1");
    EXPECT_EQ(graph->readout("xlabel"), "X 1.1");
    fire(de::XRemoveDataEvent{"X 1.1"});
    EXPECT_EQ(axis("x", "-title"), "");
    EXPECT_TRUE(xshown("Det 1.1").empty());
    fire(de::XRemoveDataEvent{"X 9.1"});
    EXPECT_EQ(boxTexts().back(), "X Counter Error|KeyError: X 9.1\n Are you mixing scan types?");
}

// ---- mouse ---------------------------------------------------------------------------------

TEST_F(SpecGraphTest, DragZoomMinusDragPlus) {
    line();
    dragWith(1, px(2, 20), px(4, 40));
    EXPECT_EQ(graph->zoomStack().level(), 1);
    EXPECT_NEAR(num("x", "-min"), 2, 0.1);
    EXPECT_NEAR(num("x", "-max"), 4, 0.1);
    EXPECT_NEAR(num("y", "-min"), 20, 1);
    graph->zoomminus();
    EXPECT_EQ(axis("x", "-min"), "");
    dragWith(1, px(6, 80), px(5, 50));
    graph->zoomminus();
    EXPECT_EQ(axis("y", "-max"), "");
    graph->zoomplus();
    EXPECT_NEAR(num("x", "-min"), 5, 0.1);
    EXPECT_NEAR(num("y", "-max"), 80, 1);
    EXPECT_EQ(graph->zoomStack().redoLimit(), 1);
    graph->zoomreset();
    EXPECT_EQ(axis("x", "-min"), "");
    EXPECT_EQ(graph->zoomStack().redoLimit(), 0);
}

TEST_F(SpecGraphTest, ClickAnchorsZoomPlus) {
    line();
    // Reset with nothing stored leaves limits set by other means alone.
    fire(de::LimitDataEvent{1, 9});
    graph->zoomreset();
    EXPECT_EQ(num("x", "-min"), 1);
    fire(de::ResetLimitDataEvent{});
    interp().update();
    const auto at = px(6, 60);
    mouse("<ButtonPress-1>", at);
    mouse("<ButtonRelease-1>", at, 256);
    ASSERT_TRUE(graph->zoomStack().anchor());
    const Point anchor = *graph->zoomStack().anchor();
    EXPECT_NEAR(anchor.x, 6, 0.1);
    interp().update();
    const auto xs = g().call("xaxis", "limits").as_doubles();
    graph->zoomplus();
    const double w = (xs[1] - xs[0]) / 2;
    EXPECT_NEAR(num("x", "-min"), anchor.x - w / 2, 1e-9);
    EXPECT_NEAR(num("x", "-max"), anchor.x + w / 2, 1e-9);
}

TEST_F(SpecGraphTest, PressOutsideThePlotDoesNotZoom) {
    line();
    mouse("<ButtonPress-1>", {2, 2});
    mouse("<Motion>", px(5, 50), 256);
    mouse("<ButtonRelease-1>", px(5, 50), 256);
    EXPECT_EQ(graph->zoomStack().level(), 0);
    EXPECT_EQ(g().call("marker", "names").as_strings().size(), 0u);
}

TEST_F(SpecGraphTest, ReadoutShowsClosestPointOrCrosshairs) {
    line();
    mouse("<Motion>", px(4.05, 40.2));
    EXPECT_EQ(graph->readout("coorx"), "     4.0");
    EXPECT_EQ(graph->readout("coory"), "    40.0");
    graph->crosshairs();
    EXPECT_EQ(graph->cget("crosshairs"), 1);
    mouse("<Motion>", px(4, 40));
    EXPECT_EQ(graph->readout("coorx").find('.'), graph->readout("coorx").size() - 5);  // four decimals
    EXPECT_NEAR(std::stod(graph->readout("coory")), 40, 0.5);
    graph->crosshairs();
    EXPECT_EQ(graph->cget("crosshairs"), 0);
    EXPECT_EQ(graph->readout("coorx"), "--------");
}

// The read-out speaks of the curve under the pointer: once the scan it read is gone, its values
// must go too, whether the new scan replaces the curves (reset) or the active curve changes.
TEST_F(SpecGraphTest, ReadoutForgetsThePreviousScansValues) {
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"next scan after a reset",
         [this] {
             fire(de::ResetEvent{});
             scan("2.1", {0, 1, 2}, {{"Mon", {7, 8, 9}}});
         }},
        {"another curve made active", [this] {
             scan("2.1", {0, 1, 2}, {{"Mon", {7, 8, 9}}});
             graph->curves().select("Mon 2.1");
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        fire(de::ResetEvent{});
        line();
        mouse("<Motion>", px(4.05, 40.2));
        ASSERT_EQ(graph->readout("coorx"), "     4.0");
        step.change();
        interp().update();
        EXPECT_EQ(graph->readout("coorx"), "--------");
        EXPECT_EQ(graph->readout("coory"), "--------");
    }
}

TEST_F(SpecGraphTest, MenuLabelsFollowTheState) {
    line();
    const std::string m = graph->menuPath();
    const auto label = [&](const char* key) {
        return interp().call(m, "entrycget", graph->menuIndex().at(key), "-label").str();
    };
    graph->update_menu();
    EXPECT_EQ(label("lines"), "Hide lines");
    EXPECT_EQ(label("grid"), "Grid on");
    EXPECT_EQ(label("logy"), "Log Y");
    interp().call(m, "invoke", graph->menuIndex().at("lines"));
    interp().call(m, "invoke", graph->menuIndex().at("grid"));
    interp().call(m, "invoke", graph->menuIndex().at("logy"));
    graph->update_menu();
    EXPECT_EQ(label("lines"), "Show lines");
    EXPECT_EQ(label("grid"), "Grid off");
    EXPECT_EQ(label("logy"), "Linear Y");
    EXPECT_EQ(elem("Det 1.1", "-linewidth"), "0");
    graph->pointsoff();
    EXPECT_EQ(elem("Det 1.1", "-symbol"), "none");
    graph->pointsoff();
    graph->linesoff();
    EXPECT_EQ(elem("Det 1.1", "-symbol"), "circle");
    EXPECT_EQ(elem("Det 1.1", "-linewidth"), "1");
    EXPECT_EQ(graph->cget("logy"), 1);
    EXPECT_FALSE(graph->cget("colour"));
}

TEST_F(SpecGraphTest, ExportModeReportsOneGesture) {
    line();
    std::vector<Payload> got;
    eh.register_("GraphButton1Interaction",
                 Callback::onData("record", this, [&](const Payload& p) { got.push_back(p); }));
    fire("GraphExportButton1");
    // Zooming is on the middle button meanwhile.
    dragWith(2, px(2, 20), px(4, 40));
    EXPECT_EQ(graph->zoomStack().level(), 1);
    graph->zoomreset();
    interp().update();
    mouse("<ButtonPress-1>", px(2, 20));
    mouse("<Motion>", px(3, 30), 256);
    mouse("<Motion>", {1, 1}, 256);  // outside: no report
    mouse("<ButtonRelease-1>", px(4, 40), 256);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].integer("button1"), 1);
    EXPECT_NEAR(got[0].number("x0"), 2, 0.1);
    EXPECT_NEAR(got[1].number("x"), 3, 0.1);
    EXPECT_EQ(got[2].integer("button1"), 0);
    EXPECT_NEAR(got[2].number("x2"), 4, 0.1);
    EXPECT_NEAR(got[2].number("y0"), 20, 1);
    EXPECT_EQ(graph->zoomButton(), 1);
    EXPECT_EQ(graph->zoomStack().level(), 0);
    // Back to zooming with button 1.
    dragWith(1, px(2, 20), px(4, 40));
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(graph->zoomStack().level(), 1);
    // A release outside the plot fires nothing and still ends export mode.
    fire("GraphExportButton1");
    mouse("<ButtonPress-1>", px(3, 30));
    mouse("<ButtonRelease-1>", {1, 1}, 256);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(graph->zoomButton(), 1);
}

// ---- printing ------------------------------------------------------------------------------


TEST_F(SpecGraphTest, PrintpsWritesPostScriptInTheScreenFonts) {
    line();
    fire(de::XLabelDataEvent{"Theta"});
    const fs::path dir = fs::temp_directory_path() / ("quarvel-graph-ps-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path ps = dir / "graph [1] $x.ps";
    graph->printps(ps.string());
    std::stringstream text;
    text << std::ifstream(ps).rdbuf();
    const std::string body = text.str();
    EXPECT_EQ(body.rfind("%!PS", 0), 0u);
    EXPECT_NE(body.find("16 /Helvetica"), std::string::npos) << "axis titles";
    EXPECT_NE(body.find("14 /Helvetica"), std::string::npos) << "tick labels";
    EXPECT_EQ(body.find("12 /Helvetica-Bold"), std::string::npos) << "unmapped font";
    const fs::path png = dir / "graph.png";
    ASSERT_EQ(testutil::ghostscript({"-sDEVICE=png16m", "-r40", "-sOutputFile=" + png.string(), ps.string()}).status,
              0);
    EXPECT_GT(fs::file_size(png), 1000u);
    fs::remove_all(dir);
}

}  // namespace
