// The application following a live scan, outside BLT's drawing: the shared-memory page polls,
// its data events are turned into payloads and applied to the graph's curve set (with a view
// that draws nothing).
//
// BM_Poll/N: one poll that finds one new point when the scan already holds N points, written
// by this process through the library's writer. The goal: the same cost at 100 and 10,000.
// BM_Statistics/N: the statistics of the active curve that AskActiveElemEvent asks for after
// each poll with new points; they run over the whole curve, so they grow with it.
// BM_FollowSpecsim: specsim writes a 10,000-point scan at 100 points per second; the page
// polls every 500 ms for QUARVEL_LIVE_SECONDS (60 by default), and computes the statistics of
// the active curve after each batch as the statistics panel does. Counters: cpu_percent (CPU
// time of the polling thread per wall second, in % of one core), delay_median_ms and
// delay_max_ms (from specsim's write of a point, read from its Epoch column, to the update
// that carries it), points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "analysis/SpecArithmetic.hpp"
#include "graph/CurveSet.hpp"
#include "sources/SPSenv.hpp"
#include "sources/ShmPage.hpp"
#include "../../tests/support/FlatEvent.hpp"
#include "sps/writer.hpp"

extern char** environ;

namespace {

using namespace quarvel;
namespace de = quarvel::dataevents;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Panel : ShmPanel {
    bool online() const override { return true; }
    long rate() const override { return SpecScanModel::DEFAULT_RATE; }
    bool calibration() const override { return false; }
    std::array<double, 3> calibration_coeff() const override { return {0, 1, 0}; }
    std::string filename() const override { return "None"; }
    void configure(const SpecScanConfig&) override {}
};

// The page wired to a curve set as the scan graph wires them, minus the drawing.
struct Follower {
    graph::CurveSetView view;
    graph::CurveSet curves{view};
    Panel panel;
    CounterSelection counters;
    std::function<void(const quarvel::testing::FlatEvent&)> watch;
    ShmPage page;

    explicit Follower(const std::string& spec)
        : page(spec, "SCAN_D", std::string("SCAN_D_ENV"), [this](dataevents::AnyDataEvent&& e) { apply(quarvel::testing::flatten(e)); },
               [](const ScanInfoValues&) {}, [](const std::string&) {}, [](const std::string&) {}) {
        page.setPanel(&panel);
        page.setCounters(&counters);
        page.scan_counters();
    }
    void apply(const quarvel::testing::FlatEvent& e) {
        benchmark::DoNotOptimize(e.shape);  // flattening built the payload the bus would carry
        if (e.name == std::string(de::ResetEvent::name)) curves.resetall({});
        else if (e.name == std::string(de::XNewDataEvent::name)) curves.setx(e.xname, e.xdata);
        else if (e.name == std::string(de::YNewDataEvent::name)) curves.sety(e.yname, e.xname, e.ydata);
        else if (e.name == std::string(de::XUpdateDataEvent::name)) curves.updatex(e.xname, e.xdata);
        else if (e.name == std::string(de::YUpdateDataEvent::name)) curves.updatey(e.yname, e.ydata);
        if (watch) watch(e);
    }
};

// A scan of `points` points published by this process, followed up to its last point.
struct WrittenScan {
    std::string spec = "benchlive_" + std::to_string(::getpid());
    sps::SharedArray scan{spec, "SCAN_D", 10240, 3, sps::DOUBLE};
    sps::SharedEnv env{spec, "SCAN_D_ENV"};
    long k = 0;

    explicit WrittenScan(long points) {
        env.setenv(std::vector<std::pair<std::string, std::string>>{
            {"title", "#S 1  ascan  th 0 10240  10240 1"}, {"nopts", ""}, {"axistitles", "Theta Monitor Det"},
            {"plotlist", "2"}, {"xbeg", "0"}, {"xend", "10240"}, {"scantype", "0"}, {"datafile", "/dev/null"},
            {"aborted", "0"}});
        for (; k < points; ++k) scan.set_row(std::size_t(k), std::vector<double>{double(k), 1000, double(k % 97)});
        env.setenv("nopts", std::to_string(k - 1));
    }
    void point() {
        scan.set_row(std::size_t(k), std::vector<double>{double(k), 1000, double(k % 97)});
        env.setenv("nopts", std::to_string(k++));
    }
};

void BM_Poll(benchmark::State& state) {
    WrittenScan w(state.range(0));
    Follower f(w.spec);
    f.page.poll(true);
    for (auto _ : state) {
        state.PauseTiming();
        if (w.k >= 10230) state.SkipWithError("scan array full");
        w.point();
        state.ResumeTiming();
        f.page.poll(true);
    }
    state.counters["points"] = double(f.page.nopts());
}
BENCHMARK(BM_Poll)->Arg(100)->Arg(10000)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_Statistics(benchmark::State& state) {
    WrittenScan w(state.range(0));
    Follower f(w.spec);
    f.page.poll(true);
    for (auto _ : state) {
        auto c = f.page.activeCurve("Det");
        benchmark::DoNotOptimize(analysis::curve_statistics(std::span<const double>(c->x), std::span<const double>(c->y)));
    }
}
BENCHMARK(BM_Statistics)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FollowSpecsim(benchmark::State& state) {
    const char* env = std::getenv("QUARVEL_LIVE_SECONDS");
    const double seconds = env ? std::atof(env) : 60.0;
    const std::string spec = "benchsim_" + std::to_string(::getpid());
    const std::string program = std::string(QUARVEL_BIN_DIR) + "/specsim";
    std::vector<std::string> words{program, spec, "--points", "10000", "--rows", "10240", "--interval", "10",
                                   "--kind", "peak", "--plotlist", "1,4", "--wall-epoch", "--quiet", "--seed", "3"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start specsim");
            return;
        }
        while (!SPSenv::specrunning(spec)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Follower f(spec);
        std::vector<double> delays;
        f.watch = [&](const quarvel::testing::FlatEvent& e) {
            // The statistics panel follows the active curve after every batch of points.
            if (e.name == std::string(de::AskActiveElemEvent::name)) {
                auto c = f.page.activeCurve("Detector");
                if (c) benchmark::DoNotOptimize(analysis::curve_statistics(std::span<const double>(c->x), std::span<const double>(c->y)));
            }
            if (e.name != std::string(de::YUpdateDataEvent::name) || e.yname != "Epoch") return;
            const double now = wallSeconds();
            for (double written : e.ydata) delays.push_back(now - written);
        };
        const double cpu0 = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
            f.page.poll(true);
            next += std::chrono::milliseconds(f.panel.rate());
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpu0;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        std::sort(delays.begin(), delays.end());
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["points"] = double(f.page.nopts());
        if (!delays.empty()) {
            state.counters["delay_median_ms"] = 1000 * delays[delays.size() / 2];
            state.counters["delay_max_ms"] = 1000 * delays.back();
        }
    }
}
BENCHMARK(BM_FollowSpecsim)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
