// The source manager with file pages, the scan graph and the statistics panel on one bus,
// under Xvfb: opening, navigation, source questions, closing, following a growing file and
// the extraction window.
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <thread>
#include <chrono>
#include <sstream>

#include <specfile/specfile.hpp>

#include "analysis/ScanInfoWidget.hpp"
#include "events/DataEvents.hpp"
#include "tk/Blt.hpp"
#include "graph/MyZorvagraph.hpp"
#include "graph/SpecGraph.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/SpecExtract.hpp"
#include "sources/SpecFileWidget.hpp"
#include "sources/WSource.hpp"
#include "../support/tempfiles.hpp"
#include "SourceWindowFixture.hpp"
#include "tk/testing/TkFixture.hpp"

using namespace quarvel;
namespace de = quarvel::dataevents;
namespace fs = std::filesystem;

namespace {

const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";

std::string corpus(const char* rel) {
    std::string p = std::string(QUARVEL_CORPUS_DIR) + "/spec/" + rel;
    return fs::exists(p) ? p : std::string();
}

// A scan in the SPEC layout: x from 0, y a peak at the middle.
std::string scanText(int number, int points) {
    std::ostringstream s;
    s << "\n#S " << number << "  ascan  th 0 1  " << points << " 1\n#N 3\n#L Theta  Monitor  Detector\n";
    for (int i = 0; i < points; ++i) s << i << " 1000 " << (10 + (i == points / 2 ? 500 : i)) << "\n";
    return s.str();
}

struct SourcesTest : quarvel::testing::SourceWindowFixture {
    std::vector<std::string_view> fired;  // the names of the data events the page fires
    testutil::TempDir dir;

    void SetUp() override {
        if (!build("800x500")) return;
        for (std::string_view name : {de::ResetEvent::name, de::XLabelDataEvent::name, de::XNewDataEvent::name,
                                      de::XAddDataEvent::name, de::YNewDataEvent::name, de::MonNewDataEvent::name,
                                      de::MonRemoveDataEvent::name})
            eh.register_(name, Callback::onFire("record", this, [this, name] { fired.push_back(name); }));
        interp().update();
    }

    Spec_Widget& body(const std::string& name) { return *wsrc->page(name)->current(); }
    // The selected source's page; the test fails when there is none.
    SourcePage& shown() {
        SourcePage* p = wsrc->sourcePage();
        if (!p) throw std::logic_error("no source page");
        return *p;
    }
    std::string active() const { return graph->curves().activeelem().value_or("(none)"); }
    std::string field(ScanInfoField f) { return info->field(f).cget("text").str(); }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes) t.push_back(b.message);
        return t;
    }
    bool busy() {
        return !interp().call("::blt::busy", "names").str().empty() &&
               interp().call("::blt::busy", "isbusy").str().size() > 0;
    }
};

}  // namespace

TEST_F(SourcesTest, OpeningAFileShowsItsLastScanCurveAndStatistics) {
    wsrc->openfile(demo);
    interp().update();
    ASSERT_TRUE(boxes.empty()) << boxTexts().front();
    EXPECT_EQ(wsrc->selected_src(), demo);
    ASSERT_NE(wsrc->tabset(), nullptr);
    EXPECT_EQ(wsrc->tabset()->call("tab", "cget", wsrc->tabset()->get(tk::Obj(0)), "-text").str(), "demo.spec");
    Spec_Widget& b = body(demo);
    EXPECT_EQ(b.file_widget().browser().currentidx(), 7);
    EXPECT_EQ(b.file_widget().browser().no_scans(), 7);
    EXPECT_EQ(b.file_widget().current_entry().call("get").str(), "7.1");

    // First counter against the last, named with the scan key; the data events in order.
    EXPECT_EQ(active(), "Detector 7.1");
    ASSERT_TRUE(graph->activeElement());
    EXPECT_EQ(graph->activeElement()->xname, "Theta 7.1");
    EXPECT_EQ(fired, (std::vector<std::string_view>{de::ResetEvent::name, de::XLabelDataEvent::name, de::XNewDataEvent::name,
                                                    de::YNewDataEvent::name, de::MonRemoveDataEvent::name}));

    // The statistics panel: kind, source, key, H K L and the active curve's statistics.
    EXPECT_EQ(field(ScanInfoField::kind), "File : ");
    EXPECT_EQ(field(ScanInfoField::source), "demo.spec");
    EXPECT_EQ(field(ScanInfoField::scan), "7.1");
    ASSERT_TRUE(info->hval() && info->kval() && info->lval());
    auto peak = std::get<double>(info->model().cache(ScanInfoField::peak));
    auto ydata = graph->activeElement().value().ydata;
    EXPECT_EQ(peak, *std::max_element(ydata.begin(), ydata.end()));
    EXPECT_FALSE(busy()) << "the busy hold is released";

    // What a file page shows; by option name the one unknown option says so.
    EXPECT_EQ(shown().source(), "demo.spec");
    EXPECT_EQ(shown().scan().value_or("?"), "7.1");
    EXPECT_EQ(shown().choice().x.value_or("?"), "Theta");
    EXPECT_EQ(shown().choice().y, std::vector<std::string>{"Detector"});
    auto labels = shown().columnNames().value();
    EXPECT_EQ(labels.front(), "Theta");
    EXPECT_EQ(labels.back(), "Detector");
    auto data = shown().columns().value();
    EXPECT_EQ(data.size(), labels.size());
    EXPECT_EQ(shown().xdata().value(), data.front());
    EXPECT_EQ(shown().ydata().value(), data.back());
    EXPECT_EQ(shown().motorPositions().value().size(), 8u);
    EXPECT_EQ(shown().motorNames().value().front(), "Theta");
    EXPECT_EQ(shown().header().value().front().substr(0, 4), "#S 7");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(wsrc->getconf("bogus")));
    EXPECT_EQ(output_lines().back(), "This option does not exist");

    // Navigation reaches the page; reopening the same file only selects it.
    wsrc->prev();
    EXPECT_EQ(shown().scan().value_or("?"), "6.1");
    EXPECT_EQ(active(), "Detector 6.1");
    wsrc->mark();
    EXPECT_EQ(b.file_widget().browser().marked(), std::vector<int>{6});
    wsrc->last();
    EXPECT_EQ(shown().scan().value_or("?"), "7.1");
    wsrc->openfile(demo, 0);
    EXPECT_EQ(wsrc->sources().size(), 1u);
    EXPECT_EQ(shown().scan().value_or("?"), "7.1");
}

// Counter labels are data: whatever a file's #L line holds names a curve, drawn with its
// statistics and shown in the legend as written, and nothing of it is run, substituted or
// read as an option (a label starting with '-' once gave a box for every scan).
TEST_F(SourcesTest, HostileCounterLabelsAreDrawnAsWritten) {
    const fs::path witness = dir.path() / "ran";
    const std::string touch = witness.string();
    const std::vector<std::string> labels = {
        "[exec touch " + touch + "]", "$(touch " + touch + ")", "}; set ::x 1; {", "%W", "a\\b\\",
        "-label", "-", "--", "=twin", "-bg red",
    };
    interp().call("unset", "-nocomplain", "::x");
    for (const auto& label : labels) {
        SCOPED_TRACE(label);
        const std::string file = "label" + std::to_string(&label - labels.data()) + ".spec";
        dir.write(file, "#F x\n\n#S 1  ascan  th 0 1  3 1\n#L Theta  Monitor  " + label +
                            "\n0 1000 10\n1 1000 70\n2 1000 20\n");
        const std::string path = (dir.path() / file).string();
        wsrc->openfile(path);
        interp().update();
        EXPECT_TRUE(boxes.empty()) << boxTexts().front();
        boxes.clear();
        const std::string curve = label + " 1.1";
        EXPECT_EQ(active(), curve);
        ASSERT_NE(graph->curves().find(curve), nullptr);
        const std::string shown = graph->bgraph().call("element", "cget", graph::bltElementName(curve), "-label").str();
        EXPECT_EQ(shown.substr(0, curve.size()), curve) << "the legend shows the label as written";
        EXPECT_EQ(field(ScanInfoField::peak), "70");
        wsrc->close();
    }
    EXPECT_FALSE(fs::exists(witness));
    EXPECT_FALSE(interp().call("info", "exists", "::x").as_bool());
}

TEST_F(SourcesTest, FirstPositionFollowsTheScanIndex) {
    // 0-based positions; negative and beyond the end give the last scan.
    for (auto [pos, key] : std::vector<std::pair<int, std::string>>{{0, "1.1"}, {2, "3.1"}, {-4, "7.1"}, {99, "7.1"}}) {
        wsrc->openfile(demo, pos);
        EXPECT_EQ(shown().scan().value_or("?"), key) << pos;
        wsrc->close();
    }
    // A name that Tcl or BLT could read as an option, an index or a script is only a name.
    auto odd = dir.path() / "-12 [x] $HOME; {.spec";
    fs::copy_file(demo, odd);
    wsrc->openfile(odd.string());
    EXPECT_EQ(wsrc->selected_src(), odd.string());
    EXPECT_EQ(wsrc->tabset()->call("tab", "cget", wsrc->tabset()->get(tk::Obj(0)), "-text").str(),
              odd.filename().string());
    EXPECT_EQ(shown().source(), odd.filename().string());
    EXPECT_EQ(active(), "Detector 7.1");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SourcesTest, FilesThatCannotBeOpenedLeaveNoTab) {
    auto bad = dir.write("notspec.txt", "hello\nthis is not a data file\n").string();
    wsrc->openfile(bad);
    interp().update();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    // The message as it stands, the reason on a second line (the path said once).
    EXPECT_EQ(boxes[0].message, "Spec file " + bad +
                                    " is not correct\nnot a SPEC data file: no scan (no line starting with #S and a scan number)");
    EXPECT_EQ(wsrc->tabset(), nullptr);
    EXPECT_TRUE(wsrc->sources().empty());
    EXPECT_FALSE(wsrc->selected_src());
    EXPECT_FALSE(busy()) << "the window is released after a failed open";

    EXPECT_NE(output_lines().back().find(bad), std::string::npos) << "the reader's reason on standard output";

    // A directory is not a SPEC file either.
    wsrc->openfile(dir.path().string());
    EXPECT_EQ(boxes.back().message,
              "Spec file " + dir.path().string() + " is not correct\nis a directory, not a SPEC data file");
    EXPECT_EQ(wsrc->tabset(), nullptr);

    wsrc->openfile((dir.path() / "missing.spec").string());
    EXPECT_EQ(boxes.back().message, "Error : file doesn't exist\n" + (dir.path() / "missing.spec").string());
    EXPECT_EQ(wsrc->tabset(), nullptr);

    // A failed open keeps the sources already open.
    wsrc->openfile(demo);
    wsrc->openfile(bad);
    EXPECT_NE(wsrc->tabset(), nullptr);
    EXPECT_EQ(wsrc->sources(), std::vector<std::string>{demo});
    EXPECT_EQ(wsrc->selected_src(), demo);
}

TEST_F(SourcesTest, ClosingTheLastSourceResetsAndRemovesTheTabSet) {
    auto copy = dir.path() / "copy.spec";
    fs::copy_file(demo, copy);
    wsrc->openfile(demo);
    wsrc->openfile(copy.string(), 1);
    EXPECT_EQ(wsrc->selected_src(), copy.string());
    EXPECT_EQ(shown().scan().value_or("?"), "2.1");

    fired.clear();
    wsrc->close();
    EXPECT_EQ(wsrc->selected_src(), demo) << "the remaining source is selected and redrawn";
    EXPECT_EQ(fired.front(), de::ResetEvent::name);
    EXPECT_EQ(active(), "Detector 7.1");

    fired.clear();
    wsrc->close();
    EXPECT_EQ(fired, std::vector<std::string_view>{de::ResetEvent::name});
    EXPECT_EQ(wsrc->tabset(), nullptr);
    EXPECT_FALSE(wsrc->selected_src());
    EXPECT_TRUE(graph->curves().elements().empty());
    EXPECT_EQ(field(ScanInfoField::scan), "");
    for (const char* o : {"source", "scan", "xdata", "header"})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(wsrc->getconf(o))) << o;
    wsrc->next();  // nothing selected: nothing happens
    wsrc->close();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SourcesTest, ControlClickOnATabAddsItsCurves) {
    auto copy = dir.path() / "copy.spec";
    fs::copy_file(demo, copy);
    wsrc->openfile(demo, 2);
    wsrc->openfile(copy.string(), 1);
    interp().update();
    // The first tab (demo.spec) is not selected; Control-click adds its curves.
    auto& tabs = *wsrc->tabset();
    std::string tab0 = tabs.get(tk::Obj(0));
    auto near = [&](int x, int y) { return tabs.call("nearest", x, y).str(); };
    int x = -1, y = -1;
    for (int yy = 2; yy < 300 && x < 0; yy += 3)
        for (int xx = 2; xx < 60 && x < 0; xx += 3)
            if (near(xx, yy) == tab0) x = xx, y = yy;
    ASSERT_GE(x, 0);
    wsrc->addToGraph(x, y);
    EXPECT_NE(graph->curves().find("Detector 3.1"), nullptr);
    EXPECT_NE(graph->curves().find("Detector 2.1"), nullptr) << "the graph was not cleared";
    EXPECT_EQ(wsrc->selected_src(), copy.string());
}

TEST_F(SourcesTest, NextOnTheLastScanRereadsAGrownFileAndAutoFollowMoves) {
    auto path = dir.path() / "grow.spec";
    fs::copy_file(demo, path);
    wsrc->openfile(path.string());
    Spec_Widget& b = body(path.string());
    EXPECT_FALSE(b.following()) << "auto-follow is off at first";
    EXPECT_EQ(b.follow_button().cget("text").str(), "auto-follow");

    dir.append("grow.spec", scanText(8, 5));
    wsrc->next();
    EXPECT_EQ(b.file_widget().browser().no_scans(), 8);
    EXPECT_EQ(b.file_widget().browser().currentidx(), 7) << "the current scan stays";
    wsrc->next();
    EXPECT_EQ(shown().scan().value_or("?"), "8.1");
    EXPECT_EQ(active(), "Detector 8.1");

    // Auto-follow: a new last scan is shown without any click while the user is on the last one.
    b.follow_button().call("invoke");
    EXPECT_TRUE(b.following());
    dir.append("grow.spec", scanText(9, 4));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (shown().scan().value_or("?") != "9.1" && std::chrono::steady_clock::now() < until) {
        interp().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(shown().scan().value_or("?"), "9.1") << "the timer re-reads the file";
    EXPECT_EQ(active(), "Detector 9.1");
    // A growing last scan is redrawn with its new points.
    dir.append("grow.spec", "4 1000 77\n5 1000 78\n");
    b.follow_tick();
    EXPECT_EQ(shown().ydata().value().size(), 6u);
    // Away from the last scan it only lists new scans.
    wsrc->prev();
    dir.append("grow.spec", scanText(10, 3));
    b.follow_tick();
    EXPECT_EQ(shown().scan().value_or("?"), "8.1");
    EXPECT_EQ(b.file_widget().browser().no_scans(), 10);
    EXPECT_TRUE(boxes.empty());
    // A file that goes away stops the following with one message.
    fs::remove(path);
    b.follow_tick();
    EXPECT_FALSE(b.following());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].message.find("auto-follow stopped"), std::string::npos);
}

// A scan that the reader cannot read when the user goes to it (the file was changed on disk
// under the open page): the box keeps the page's message and adds the reader's reason below it,
// naming the file and what it found; the shown scan stays on the graph.
TEST_F(SourcesTest, ReaderFailureInsideAScanShowsItsReasonInTheBox) {
    const std::string header = "#F changed.spec\n#E 1\n";
    const auto path = dir.write("changed.spec", header + scanText(1, 5) + scanText(2, 5)).string();
    wsrc->openfile(path);
    interp().update();
    ASSERT_TRUE(boxes.empty()) << boxTexts().front();
    ASSERT_EQ(active(), "Detector 2.1");
    // The same bytes, but scan 1 no longer starts where the index found it.
    std::string changed = header + scanText(1, 5) + scanText(2, 5);
    changed.replace(changed.find("#S 1"), 4, "#X 1");
    dir.write("changed.spec", changed);
    wsrc->prev();
    interp().update();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].message, "Error :\ngetting info in file in scan 2 of " + path + "\n" + path +
                                    ": scan 1.1: no #S line where it was (changed on disk?)");
    EXPECT_EQ(active(), "Detector 2.1");
    EXPECT_TRUE(background_errors.empty());
}

// SPEC's newfile on the name of a followed file deletes it and writes a new header first;
// the scans come later. Each tick must survive the file without scans and pick up the new
// ones (the reader once kept an empty index and read past it on the next growth).
TEST_F(SourcesTest, AutoFollowSurvivesAFileRecreatedHeaderFirst) {
    auto path = dir.path() / "newfile.spec";
    fs::copy_file(demo, path);
    wsrc->openfile(path.string());
    Spec_Widget& b = body(path.string());
    b.follow_button().call("invoke");
    ASSERT_TRUE(b.following());
    const std::string header = "#F newfile.spec\n#E 1765000000\n#O0 Theta\n\n";
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"emptied", [&] { dir.write("newfile.spec", ""); }},
        {"grows again", [&] { dir.write("newfile.spec", header + scanText(1, 5)); }},
        {"deleted and recreated header first",
         [&] {
             fs::remove(path);
             dir.write("newfile.spec", header);
         }},
        {"first scan", [&] { dir.append("newfile.spec", scanText(1, 5)); }},
        {"second scan", [&] { dir.append("newfile.spec", scanText(2, 4)); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        b.follow_tick();
        interp().update();
        EXPECT_TRUE(b.following());
        EXPECT_TRUE(boxes.empty()) << boxes.front().message;
        boxes.clear();
    }
    specfile::File fresh(path);
    EXPECT_EQ(b.file_widget().browser().scanlist(), fresh.list());
    EXPECT_EQ(b.file_widget().browser().no_scans(), 2);
    EXPECT_EQ(shown().scan().value_or("?"), "2.1") << "the new last scan is shown";
    EXPECT_EQ(active(), "Detector 2.1");
}

// A followed file replaced while the user is on an earlier scan: the curve and the statistics
// are those of the new file's scan at that place, never the old file's under the same key; an
// emptied file leaves no curve; binary data written into it gives one box, naming the file and
// the reason, and stops the following (no box every second).
TEST_F(SourcesTest, AutoFollowRedrawsOrClearsTheCurrentScanWhenTheFileIsReadAgain) {
    const auto scan = [](int number, int points, int peak) {
        std::ostringstream s;
        s << "\n#S " << number << "  ascan  th 0 1  " << points << " 1\n#L Theta  Monitor  Detector\n";
        for (int i = 0; i < points; ++i) s << i << " 1000 " << (i == points / 2 ? peak : 1) << "\n";
        return s.str();
    };
    const std::string header = "#F follow.spec\n#E 1765000000\n";
    auto path = dir.path() / "follow.spec";
    dir.write("follow.spec", header + scan(1, 5, 7) + scan(2, 5, 8) + scan(3, 5, 9));
    wsrc->openfile(path.string());
    Spec_Widget& b = body(path.string());
    b.follow_button().call("invoke");
    ASSERT_TRUE(b.following());
    wsrc->prev();
    wsrc->prev();
    ASSERT_EQ(shown().scan().value_or("?"), "1.1");
    ASSERT_EQ(field(ScanInfoField::peak), "7");

    // Replaced by another file (another inode, other sizes): the current place shows the new 1.1.
    fs::remove(path);
    dir.write("follow.spec", header + scan(1, 9, 4000) + scan(2, 9, 5000));
    b.follow_tick();
    interp().update();
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
    EXPECT_EQ(shown().scan().value_or("?"), "1.1");
    EXPECT_EQ(shown().ydata().value().size(), 9u);
    EXPECT_EQ(active(), "Detector 1.1");
    EXPECT_EQ(field(ScanInfoField::peak), "4000");

    // Emptied: nothing of the old file stays drawn.
    dir.write("follow.spec", "");
    b.follow_tick();
    interp().update();
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
    EXPECT_TRUE(graph->curves().elements().empty()) << active();
    EXPECT_EQ(field(ScanInfoField::peak), "");
    EXPECT_TRUE(b.following());

    // Refilled, then binary data: one box with the file and the reason, following stopped.
    dir.write("follow.spec", header + scan(1, 5, 7));
    b.follow_tick();
    EXPECT_EQ(active(), "Detector 1.1");
    dir.append("follow.spec", std::string("\n#S 2  ascan\n0 1\0\0\0 2\n", 22));
    for (int tick = 0; tick < 3 && b.following(); ++tick) {  // as the timer ticks
        b.follow_tick();
        interp().update();
    }
    ASSERT_EQ(boxes.size(), 1u) << boxTexts().back();
    EXPECT_EQ(boxes[0].message.rfind("Error getting scan list in file " + path.string() + "\n", 0), 0u) << boxes[0].message;
    EXPECT_NE(boxes[0].message.find("NUL"), std::string::npos) << boxes[0].message;
    EXPECT_FALSE(b.following());
}

TEST_F(SourcesTest, ExtractionWindowWritesTheScansOfItsText) {
    wsrc->openfile(demo);
    Spec_Widget& b = body(demo);
    wsrc->mark();
    wsrc->prev();
    wsrc->prev();
    wsrc->mark();
    wsrc->extract();  // "Standard" is the default choice
    SpecExtract* w = b.extract_window();
    ASSERT_NE(w, nullptr);
    interp().update();
    EXPECT_EQ(w->scans_entry().call("get").str(), "5,7");
    EXPECT_EQ(w->file_entry().call("get").str(), "demo.out");

    auto target = dir.path() / "out.spec";
    w->chooseFile = [&] { return target.string(); };
    w->button("Browse").call("invoke");
    EXPECT_EQ(w->file_entry().call("get").str(), "out.spec");
    EXPECT_EQ(w->dir_label().cget("text").str(), dir.path().string());

    // A trailing comma is refused and nothing is written.
    w->scans_entry().call("delete", 0, "end");
    w->scans_entry().call("insert", 0, "7,3:5,");
    w->button("Ok").call("invoke");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Error : alphabetical characters are not" + std::string(44, ' ') + "permitted here");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(w->exists());

    w->scans_entry().call("delete", 0, "end");
    w->scans_entry().call("insert", 0, "7,3:5,3");
    w->button("Ok").call("invoke");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(w->exists()) << "Ok closes the window";
    std::vector<std::string> scans;
    std::ifstream in(target);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#S ", 0) == 0) scans.push_back(line.substr(3, line.find(' ', 3) - 3));
    EXPECT_EQ(scans, (std::vector<std::string>{"7", "3", "4", "5", "3"}));

    // A name typed over the proposed one is the one written.
    wsrc->extract();
    w = b.extract_window();
    w->file_entry().call("delete", 0, "end");
    w->file_entry().call("insert", 0, (dir.path() / "typed.spec").string());
    w->button("Ok").call("invoke");
    EXPECT_TRUE(fs::exists(dir.path() / "typed.spec"));
    EXPECT_FALSE(fs::exists("demo.out"));
}

// A second extraction request while a window is open opens a second window with the marks of
// that moment; the first keeps what the user typed and still writes it.
TEST_F(SourcesTest, SecondExtractionKeepsTheOpenWindowAndItsText) {
    wsrc->openfile(demo);
    Spec_Widget& b = body(demo);
    wsrc->mark();
    wsrc->extract();
    SpecExtract* first = b.extract_window();
    ASSERT_NE(first, nullptr);
    first->scans_entry().call("delete", 0, "end");
    first->scans_entry().call("insert", 0, "1:2");
    first->file_entry().call("delete", 0, "end");
    first->file_entry().call("insert", 0, (dir.path() / "first.spec").string());

    wsrc->prev();
    wsrc->mark();
    wsrc->extract();
    SpecExtract* second = b.extract_window();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    interp().update();
    ASSERT_TRUE(first->exists());
    EXPECT_EQ(first->scans_entry().call("get").str(), "1:2");
    EXPECT_EQ(second->scans_entry().call("get").str(), "6:7");

    first->button("Ok").call("invoke");
    EXPECT_FALSE(first->exists());
    EXPECT_TRUE(second->exists());
    std::ifstream in(dir.path() / "first.spec");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("#S 1 "), std::string::npos);
    EXPECT_NE(all.find("#S 2 "), std::string::npos);
    second->button("Cancel").call("invoke");
    EXPECT_FALSE(second->exists());
    wsrc->extract();  // the closed windows are let go; a new one opens
    EXPECT_TRUE(b.extract_window()->exists());
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
}

TEST_F(SourcesTest, CorpusMcaFileOpensAndPlotsSpectra) {
    auto path = corpus("spec2nexus/33id_spec.dat");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    wsrc->openfile(path, 0);
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
    EXPECT_EQ(active(), "p1mca1 1.1");
    EXPECT_EQ(shown().choice().x.value_or("?"), "Channel");
    auto labels = body(path).file_counter_widget().model().cntlabels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Channel"), labels.end());
}

// The last scan of a real MCA file (27 points, one spectrum each): the default view draws the
// first point's spectrum alone, checked in the counter list, with its statistics in the panel;
// a counter chosen as X then leaves no spectrum behind.
TEST_F(SourcesTest, CorpusMcaScanDrawsTheFirstSpectrumAloneAndACounterXLeavesNone) {
    auto path = corpus("spec2nexus/33id_spec.dat");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    wsrc->openfile(path);
    ASSERT_TRUE(boxes.empty()) << boxTexts().front();
    auto curves = [&] {
        std::vector<std::string> names;
        for (const auto& e : graph->curves().elements()) names.push_back(e->name());
        return names;
    };
    auto& counters = body(path).file_counter_widget();
    auto checkedY = [&] {
        std::vector<std::string> labels;
        for (const auto& l : counters.model().cntlabels())
            if (interp().call("set", counters.button(l, "y").cget("variable")).as_int() &&
                std::find(labels.begin(), labels.end(), l) == labels.end())  // I0 is there twice
                labels.push_back(l);
        return labels;
    };
    EXPECT_EQ(curves(), std::vector<std::string>{"p1mca1 106.1"});
    EXPECT_EQ(checkedY(), std::vector<std::string>{"p1mca1"});
    EXPECT_EQ(counters.xselec(), "Channel");
    EXPECT_EQ(field(ScanInfoField::scan), "106.1");
    auto ydata = graph->activeElement().value().ydata;
    EXPECT_EQ(std::get<double>(info->model().cache(ScanInfoField::peak)), *std::max_element(ydata.begin(), ydata.end()));

    counters.button("Energy", "x").call("invoke");
    EXPECT_EQ(curves(), std::vector<std::string>{"I0 106.1"}) << "the last counter, over Energy";
    EXPECT_EQ(checkedY(), std::vector<std::string>{"I0"});
    EXPECT_EQ(graph->activeElement().value().xname, "Energy 106.1");
    auto peakpos = std::get<double>(info->model().cache(ScanInfoField::peakpos));
    EXPECT_GE(peakpos, 8.96) << "statistics over Energy, not over channels";
    EXPECT_LE(peakpos, 8.986);
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
}

TEST_F(SourcesTest, CorpusFileWithRepeatedScanNumbersOpensEachScan) {
    auto path = corpus("spec2nexus/twoc.dat");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    wsrc->openfile(path);
    ASSERT_TRUE(boxes.empty()) << boxTexts().front();
    std::vector<std::string> keys;
    auto& browser = body(path).file_widget().browser();
    for (int i = 1; i <= browser.no_scans(); ++i) {
        browser.select(i);
        keys.push_back(shown().scan().value_or("?"));
        EXPECT_NE(graph->curves().activeelem(), std::nullopt) << keys.back();
    }
    std::set<std::string> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), keys.size()) << "repeated numbers are told apart by their order";
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
}

TEST_F(SourcesTest, AddedScanAndMonitorClickReachTheGraph) {
    wsrc->openfile(demo, 0);  // scan 1, with the counters of scan 7
    Spec_Widget& b = body(demo);
    b.file_widget().browser().controlClick(7);
    ASSERT_NE(graph->curves().find("Detector 7.1"), nullptr);
    ASSERT_NE(graph->curves().find("Detector 1.1"), nullptr);
    // The monitor button of the counter list divides each scan's curve by its own monitor.
    b.file_counter_widget().button("Monitor", "mon").call("invoke");
    EXPECT_EQ(graph->curves().find("Detector 1.1")->moncounter(), "Monitor 1.1");
    EXPECT_EQ(graph->curves().find("Detector 7.1")->moncounter(), "Monitor 7.1");
    EXPECT_EQ(shown().scan().value_or("?"), "1.1") << "the current scan stays";
    // A Y click on the current scan adds that counter's curve, after the Y chosen before it.
    b.file_counter_widget().button("Seconds", "y").call("invoke");
    EXPECT_NE(graph->curves().find("Seconds 1.1"), nullptr);
    EXPECT_EQ(shown().choice().y,
              (std::vector<std::string>{"Detector", "Seconds"}));
    EXPECT_TRUE(boxes.empty()) << boxTexts().front();
}
