// The Scan menu's viewers opened from the main window: what each takes from the selected
// source, which viewers stay open, and sources that have nothing to show.
#include <algorithm>

#include "app/Ombrix.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/SpecWidget.hpp"
#include "sources/spswrap.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";

class OmbrixViewersTest : public tk::testing::TkFixture {
protected:
    static TextList titles(const ScanShowWidget& w) {
        TextList out;
        for (const auto* c : w.columns()) out.push_back(c->column().title());
        return out;
    }
    TextList stackorder() { return interp().call("wm", "stackorder", root()).as_strings(); }
};

TEST_F(OmbrixViewersTest, NoSourceOpensNothing) {
    Ombrix main(root());
    main.show_file_scan_header();
    main.show_motor_position();
    main.show_data();
    EXPECT_TRUE(main.viewers.empty());
    EXPECT_FALSE(main.headerwin || main.motorwin || main.datawin);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OmbrixViewersTest, ViewersOfTheCurrentFileScan) {
    Ombrix main(root());
    main.run({.inputfile = demo, .scanno = 0});
    interp().update();

    main.show_file_scan_header();
    ASSERT_TRUE(main.headerwin);
    EXPECT_EQ(main.headerwin->view()->title(), "Header of scan 1.1 in demo.spec");
    std::string header = main.headerwin->view()->text();
    EXPECT_EQ(header.substr(0, 26), "#S 1  ascan  th 13.9 14.5 ");
    EXPECT_NE(header.find("#L Theta  H  K  L  Epoch  Seconds  Monitor  Detector\n"), std::string::npos);

    main.show_motor_position();
    ASSERT_TRUE(main.motorwin);
    EXPECT_EQ(main.motorwin->view()->title(), "Motor positions in scan \n1.1 in demo.spec");
    std::string motors = main.motorwin->view()->text();
    EXPECT_EQ(motors.substr(0, 37), "Theta : \t14.2215\nTwo Theta : \t28.443\n");
    EXPECT_EQ(std::count(motors.begin(), motors.end(), '\n'), 8);

    // X and two Y counters chosen in the Counters tab, the later column first: three columns,
    // X first, then the Y counters in the order they were chosen.
    auto& counters = main.wsrc->page(demo)->current()->file_counter_widget();
    auto y = [&](const char* label) { counters.button(label, "y").call("invoke"); };
    y("Detector");  // gives up the default Y
    y("Monitor");
    y("Epoch");
    main.show_data();
    ASSERT_TRUE(main.datawin);
    EXPECT_EQ(main.datawin->titleLabel()->cget("text").str(), "Data of scan 1.1 in demo.spec");
    EXPECT_EQ(titles(*main.datawin), (TextList{"Theta", "Monitor", "Epoch"}));
    EXPECT_EQ(main.datawin->columns()[0]->column().text().substr(0, 18), "13.9\n13.915\n13.93\n");
    // A Y counter given up and chosen again goes to the end.
    y("Monitor");
    y("Monitor");
    ScanShowWidget* first = main.datawin;
    main.show_data();
    ASSERT_NE(main.datawin, first);
    EXPECT_EQ(titles(*main.datawin), (TextList{"Theta", "Epoch", "Monitor"}));
    EXPECT_EQ(titles(*first), (TextList{"Theta", "Monitor", "Epoch"})) << "the open viewer keeps its columns";

    // The viewers keep what they were given when the scan changes.
    main.next();
    EXPECT_EQ(main.datawin->columns()[0]->column().text().substr(0, 18), "13.9\n13.915\n13.93\n");
    EXPECT_EQ(main.headerwin->view()->text(), header);
    EXPECT_TRUE(boxes.empty());
}

// A second viewer of a kind raises the first and opens beside it; both stay.
TEST_F(OmbrixViewersTest, SecondShowDataRaisesTheOldViewerAndKeepsBoth) {
    Ombrix main(root());
    main.run({.inputfile = demo, .scanno = 0});
    main.show_data();
    ScanShowWidget* first = main.datawin;
    main.show_file_scan_header();
    interp().update();
    interp().call("lower", *first);  // the user brought the header viewer to the front
    interp().update();
    auto at = [&](const tk::Window& w) {
        auto order = stackorder();  // lowest first
        return std::find(order.begin(), order.end(), w.path()) - order.begin();
    };
    ASSERT_LT(at(*first), at(*main.headerwin));
    main.show_data();
    interp().update();
    ScanShowWidget* second = main.datawin;
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->exists());
    EXPECT_EQ(main.viewers.size(), 3u);
    EXPECT_LT(at(*main.headerwin), at(*first)) << "the old data viewer was raised over the header viewer";
    EXPECT_LT(at(*first), at(*second));

    // The user closes the newest one: the next "Show data" opens a new viewer and the older one
    // is still there.
    second->destroy();
    main.show_data();
    EXPECT_TRUE(first->exists());
    EXPECT_EQ(main.viewers.size(), 3u) << "the closed viewer was dropped";
    EXPECT_TRUE(main.datawin->exists());
}

// A stand-in for a running SPEC with one scan array.
class RunningSpec final : public spswrap::Library {
public:
    std::vector<std::string> getspeclist() override { return {"fourc"}; }
    std::vector<std::string> getarraylist(const std::string&) override { return {"SCAN_D"}; }
    sps::ArrayInfo getarrayinfo(const std::string&, const std::string&) override { return {2, 2, sps::DOUBLE, 1}; }
    spswrap::Matrix getdata(const std::string&, const std::string&) override {
        return spswrap::Matrix{2, 2, sps::RealVector{1, 10, 2, 20}};
    }
    spswrap::Values getdatacol(const std::string&, const std::string&, long) override {
        return spswrap::Values(sps::RealVector{1, 2});
    }
    spswrap::Values getdatarow(const std::string&, const std::string&, long) override {
        return spswrap::Values(sps::RealVector{1, 10});
    }
    bool isupdated(const std::string&, const std::string&) override { return false; }
    void updatedone(const std::string&, const std::string&) override {}
    std::string getenv(const std::string&, const std::string&, const std::string&) override { return ""; }
    std::vector<std::string> getkeylist(const std::string&, const std::string&) override { return {}; }
};

// A shared-memory page answers data, but a running SPEC has no header.
class LivePage : public SourcePage {
public:
    std::string source() const override { return "fourc"; }
    std::optional<std::string> scan() override { return std::nullopt; }
    CounterChoice choice() const override { return {.x = "Theta", .y = {"Detector"}, .monitor = std::nullopt}; }
    std::optional<TextList> header() override { return std::nullopt; }
    std::optional<RealArray> motorPositions() override { return std::nullopt; }
    std::optional<TextList> motorNames() override { return std::nullopt; }
    std::optional<TextList> columnNames() override { return TextList{"Theta", "Detector"}; }
    std::optional<ArrayList> columns() override { return ArrayList{{1, 2}, {10, 20}}; }
    std::optional<RealArray> xdata() override { return RealArray{1, 2}; }
    std::optional<RealArray> ydata() override { return RealArray{10, 20}; }
    std::optional<ActiveCurve> activeCurve(const std::string&) override { return std::nullopt; }
};

class ShmPage : public SPSSelect {
public:
    ShmPage(const tk::Window& parent, WSource& owner, const std::string& spec)
        : SPSSelect(parent, owner, owner.eh(), {}, spec) {}
    SourcePage* sourcePage() override { return &page_; }

private:
    LivePage page_;
};

TEST_F(OmbrixViewersTest, ShowHeaderOfASharedMemorySourceDoesNothing) {
    auto previous = spswrap::install(std::make_shared<RunningSpec>());
    {
        Ombrix main(root());
        main.wsrc->makeSpecPage = [](const tk::Window& parent, WSource& owner, const std::string& spec,
                                     const std::optional<std::string>&) {
            return std::make_unique<ShmPage>(parent, owner, spec);
        };
        main.openspec("fourc");
        ASSERT_EQ(main.wsrc->selected_src(), "fourc");
        main.show_file_scan_header();
        main.show_motor_position();
        EXPECT_TRUE(main.viewers.empty());
        EXPECT_FALSE(main.headerwin || main.motorwin);
        // Its data still opens, titled without a scan.
        main.show_data();
        ASSERT_TRUE(main.datawin);
        EXPECT_EQ(main.datawin->titleLabel()->cget("text").str(), "Data");
        EXPECT_EQ(titles(*main.datawin), (TextList{"Theta", "Detector"}));
        EXPECT_TRUE(boxes.empty());
    }
    spswrap::install(previous);
}

}  // namespace
}  // namespace quarvel
