// Cost of one live update of one point on the scan graph (X, Y and, with a monitor, the
// monitor point: the three events a shared-memory poll fires), for curves of 1,000 to
// 1,000,000 points; with BLT's redraw excluded (the data path alone) and included (an
// `update` after each point). For contrast, the cost of re-sending a whole curve.
//     xvfb-run -a build/bin/bench_graph
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "events/DataEvents.hpp"
#include "events/EventHandler.hpp"
#include "graph/SpecGraph.hpp"
#include "tk/Interp.hpp"

namespace {

using namespace quarvel;
namespace de = quarvel::dataevents;

struct Scene {
    tk::Interp interp;
    EventHandler eh;
    std::unique_ptr<graph::SpecGraph> g;
    double next = 0;

    Scene(std::size_t n, bool monitor) {
        interp.call("wm", "geometry", ".", "800x600");
        g = std::make_unique<graph::SpecGraph>(tk::Window::root(interp), eh);
        g->pack({{"fill", "both"}, {"expand", 1}});
        RealArray x(n), y(n), m(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = double(i);
            y[i] = 100.0 + double(i % 97);
            m[i] = 1000.0 + double(i % 13);
        }
        de::fire(eh, de::XNewDataEvent{"X 1.1", std::move(x)});
        de::fire(eh, de::YNewDataEvent{"Det 1.1", "X 1.1", std::move(y)});
        if (monitor) de::fire(eh, de::MonNewDataEvent{{"Mon 1.1"}, {std::move(m)}});
        interp.update();
        next = double(n);
    }

    void onePoint(bool monitor) {
        // As a live page sends them: each firing creates its event first.
        de::fire(eh, de::XUpdateDataEvent{"X 1.1", {next}});
        de::fire(eh, de::YUpdateDataEvent{"Det 1.1", {150.0}});
        if (monitor) de::fire(eh, de::MonUpdateDataEvent{{"Mon 1.1"}, {{1005.0}}});
        next += 1;
    }
};

// Arguments: points, monitor (0/1), redraw (0/1).
void BM_LiveUpdate(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    const bool monitor = state.range(1) != 0, redraw = state.range(2) != 0;
    Scene s(n, monitor);
    for (auto _ : state) {
        s.onePoint(monitor);
        if (redraw) s.interp.update();
    }
    state.SetLabel(std::string(monitor ? "monitor" : "no monitor") + (redraw ? ", redraw" : ", no redraw"));
}

// Re-sending the whole displayed curve: what a non-incremental update would cost per point.
void BM_WholeCurve(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    Scene s(n, true);
    RealArray y(n, 150.0);
    for (auto _ : state) s.g->curves().modify_y("Det 1.1", y);
}

void LiveArgs(benchmark::internal::Benchmark* b, long redraw) {
    for (long n : {1'000L, 100'000L, 1'000'000L})
        for (long mon : {0L, 1L}) b->Args({n, mon, redraw});
}

// Many points without redraw (the occasional reallocation of a growing array averages out);
// few with it, since BLT redraws the whole curve every time.
BENCHMARK(BM_LiveUpdate)
    ->Apply([](auto* b) { LiveArgs(b, 0); })
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5000);
BENCHMARK(BM_LiveUpdate)
    ->Apply([](auto* b) { LiveArgs(b, 1); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_WholeCurve)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::puts("bench_graph: no X display (DISPLAY is unset); run it under xvfb-run");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
