// The shared-memory page against specsim processes through the real library: whatever the
// simulated SPEC does (killed with SIGKILL mid-scan, its segments left behind with a dead
// owner, restarted under the same name with a bigger array), the page goes "Off line", then
// follows the new run, and what it sends adds up to whole points of the running scan.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <optional>

#include "FakeShm.hpp"
#include "../sps/sps_test_util.hpp"
#include "child.hpp"
#include "sources/SPSenv.hpp"
#include "sources/ShmPage.hpp"
#include "sps/writer.hpp"
#include "FlatEvent.hpp"

using namespace quarvel;
namespace de = quarvel::dataevents;
namespace fs = std::filesystem;

namespace {

const std::string kSpecsim = std::string(QUARVEL_BIN_DIR) + "/specsim";

// The curves as the graph would hold them after the events so far.
struct Graph {
    std::vector<double> x, y;
    int resets = 0;
    void take(const quarvel::testing::FlatEvent& e) {
        if (e.name == std::string(de::ResetEvent::name)) {
            ++resets;
            x.clear();
            y.clear();
        } else if (e.name == std::string(de::XNewDataEvent::name)) {
            x = e.xdata;
        } else if (e.name == std::string(de::YNewDataEvent::name)) {
            y = e.ydata;
        } else if (e.name == std::string(de::XUpdateDataEvent::name)) {
            x.insert(x.end(), e.xdata.begin(), e.xdata.end());
        } else if (e.name == std::string(de::YUpdateDataEvent::name)) {
            y.insert(y.end(), e.ydata.begin(), e.ydata.end());
        }
    }
};

struct ShmSpecsimTest : ::testing::Test {
    std::string name = spstest::unique_name("live");
    std::vector<std::unique_ptr<testutil::Child>> children;
    quarvel::testing::RecordingPanel panel;
    CounterSelection counters;
    Graph graph;
    std::unique_ptr<ShmPage> page;

    void SetUp() override {
        if (!fs::exists(kSpecsim)) GTEST_SKIP() << "specsim not built";
    }
    void TearDown() override {
        for (auto& child : children) {
            child->signal(SIGTERM);
            child->wait();
        }
        testutil::run(kSpecsim, {"--cleanup", name});
    }
    testutil::Child& start(const std::string& rows) {
        children.push_back(std::make_unique<testutil::Child>(
            kSpecsim, std::vector<std::string>{name, "--interval", "15", "--pause", "50", "--points", "120", "--rows",
                                               rows, "--kind", "peak", "--seed", "5", "--quiet"}));
        return *children.back();
    }
    // The scan page of the version, its events drawn into `graph`.
    void openPage() {
        page = std::make_unique<ShmPage>(
            name, "SCAN_D", std::string("SCAN_D_ENV"),
            [this](dataevents::AnyDataEvent&& e) { graph.take(quarvel::testing::flatten(e)); },
            [](const ScanInfoValues&) {}, [](const std::string&) {}, [](const std::string&) {});
        page->setPanel(&panel);
        page->setCounters(&counters);
        page->scan_counters();
    }
    // Polls as the survey does until `done`, for at most ten seconds.
    bool pollUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            page->poll(true);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // What the page holds is whole points of the scan: as many X as Y values as points, each X
    // inside the scan's range and the X values rising (an unwritten row would read as 0).
    void expectWholePoints() {
        ASSERT_TRUE(page->title());
        EXPECT_EQ(graph.x.size(), std::size_t(page->nopts()));
        EXPECT_EQ(graph.y.size(), std::size_t(page->nopts()));
        const double beg = std::stod(SPSenv::getenv(name, "SCAN_D_ENV", "xbeg"));
        const double end = std::stod(SPSenv::getenv(name, "SCAN_D_ENV", "xend"));
        for (std::size_t i = 0; i < graph.x.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(graph.x[i], beg - 1e-9);
            EXPECT_LE(graph.x[i], end + 1e-9);
            if (i) {
                EXPECT_GT(graph.x[i], graph.x[i - 1]);
            }
        }
    }
};

TEST_F(ShmSpecsimTest, SurvivesSigkillAndFollowsARestartWithABiggerArray) {
    testutil::Child& first = start("256");
    ASSERT_GT(first.pid(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!SPSenv::specrunning(name) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    openPage();
    ASSERT_TRUE(pollUntil([&] { return page->nopts() >= 20; }));
    expectWholePoints();

    // Killed mid-scan: its segments stay behind, with an owner that no longer runs.
    first.signal(SIGKILL);
    first.wait();
    children.clear();
    ASSERT_TRUE(pollUntil([&] { return panel.shown.state == "Off line"; }));
    EXPECT_EQ(page->running(), false);

    // The same name again, with a bigger scan array and the same first scan title.
    const int resets = graph.resets;
    ASSERT_GT(start("2048").pid(), 0);
    ASSERT_TRUE(pollUntil([&] { return graph.resets > resets && page->nopts() >= 30; }));
    EXPECT_EQ(spswrap::getarrayinfo(name, "SCAN_D")[0], 2048);
    auto off = std::find(panel.states.begin(), panel.states.end(), "Off line");
    ASSERT_NE(off, panel.states.end());
    EXPECT_EQ(*(off + 1), "On line");
    EXPECT_NE(std::find(off + 1, panel.states.end(), "Ready"), panel.states.end());
    expectWholePoints();
}

// Segments of our own user with a live creator, the scan array's header claiming a shape its
// segment cannot hold (no rows; ten million rows in a few bytes): the page says so on its state
// line, draws nothing of it, and follows the valid scan that comes next.
TEST_F(ShmSpecsimTest, AScanArrayWithAnImpossibleShapeIsRefusedAndTheNextValidOneFollowed) {
    sps::SharedEnv env(name, "SCAN_D_ENV");
    const auto scan = [&](const std::string& title, const std::string& nopts) {
        env.setenv(std::vector<std::pair<std::string, std::string>>{
            {"title", title}, {"nopts", nopts}, {"axistitles", "Theta Det"}, {"plotlist", "1"}, {"xbeg", "0"},
            {"xend", "10"}, {"scantype", "0"}, {"aborted", "0"}, {"datafile", "/dev/null"}});
    };
    for (const std::uint32_t rows : {0u, 10'000'000u}) {
        SCOPED_TRACE(rows);
        std::optional<spstest::Forged> forged;
        forged.emplace(spstest::valid_header(name, "SCAN_D", rows, 2), sps::layout::HEADER_SIZE + 16 * 8);
        ASSERT_TRUE(forged->ok());
        scan("#S 1  ascan  th 0 10  3 1", "3");
        graph = Graph{};
        panel = quarvel::testing::RecordingPanel{};
        openPage();
        ASSERT_TRUE(pollUntil([&] { return panel.shown.state.value_or("").rfind("Error: ", 0) == 0; })) << panel.shown.state.value_or("");
        EXPECT_EQ(panel.shown.state, "Error: SCAN_D of " + name +
                                         " cannot be read: no valid array (its header may claim a shape its segment "
                                         "cannot hold)");
        EXPECT_TRUE(graph.x.empty());
        EXPECT_TRUE(graph.y.empty());
        // The version makes a valid scan array: its scan is drawn from its first point.
        forged.reset();
        sps::SharedArray array(name, "SCAN_D", 16, 2, sps::DOUBLE);
        for (std::size_t i = 0; i < 4; ++i) array.set_row(i, std::vector<double>{double(i), 10.0 * double(i)});
        scan("#S 2  ascan  th 0 10  3 1", "3");
        ASSERT_TRUE(pollUntil([&] { return panel.shown.state == "Ready" && page->nopts() == 4; })) << panel.shown.state.value_or("");
        EXPECT_EQ(graph.x, (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(graph.y, (std::vector<double>{0, 10, 20, 30}));
        // Its environment then announces more points than the array holds.
        scan("#S 3  ascan  th 0 10  3 1", "40");
        ASSERT_TRUE(pollUntil([&] { return panel.shown.state.value_or("").rfind("Error: ", 0) == 0; })) << panel.shown.state.value_or("");
        EXPECT_EQ(panel.shown.state, "Error: SCAN_D of " + name + " holds 16 rows, its environment announces 41 points");
        EXPECT_TRUE(graph.x.empty());
    }
}

// A version restarted with other array dimensions and another number of points per scan is
// followed with the new shape from its first new scan: every point of the new scans is drawn.
TEST_F(ShmSpecsimTest, ARestartWithOtherDimensionsIsFollowedWithTheNewShape) {
    const auto run = [&](const std::string& rows, const std::string& points) -> testutil::Child& {
        children.push_back(std::make_unique<testutil::Child>(
            kSpecsim, std::vector<std::string>{name, "--interval", "10", "--pause", "300", "--points", points, "--rows",
                                               rows, "--kind", "peak", "--seed", "5", "--quiet"}));
        return *children.back();
    };
    ASSERT_GT(run("64", "5").pid(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!SPSenv::specrunning(name) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    openPage();
    ASSERT_TRUE(pollUntil([&] { return page->nopts() == 5; }));
    expectWholePoints();
    children.back()->signal(SIGTERM);
    children.back()->wait();
    children.clear();
    // Started again at once, smaller array, longer scans.
    ASSERT_GT(run("32", "20").pid(), 0);
    ASSERT_TRUE(pollUntil([&] { return page->nopts() == 20; })) << "points drawn: " << page->nopts();
    EXPECT_EQ(spswrap::getarrayinfo(name, "SCAN_D")[0], 32);
    expectWholePoints();
    EXPECT_EQ(panel.shown.state.value_or("").rfind("Error", 0), std::string::npos) << panel.shown.state.value_or("");
}

}  // namespace
