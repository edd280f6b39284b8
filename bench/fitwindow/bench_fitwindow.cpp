// The fit window's cost over the fit itself, on a 10,000-point scan with five Gaussian peaks
// over a linear background:
//   A  "Start fit" in the window until the red curve is drawn on a scan graph
//   B  the same fit from the same table through DravikCore::startfit alone
//   C  batch_fit (estimate and fit), what `quarvel-cli fit` runs
// Runs interleaved (A, B, C, A, B, C ...) and prints the medians. Needs a display:
//   xvfb-run -a bench_fitwindow [ROUNDS] [window]
// With "window" only A runs, for a profiler.
#include "fit/QuarvelDravik.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "graph/SpecGraph.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const bool window_only = argc > 2 && std::string(argv[2]) == "window";
    const std::size_t n = 10000;
    std::vector<double> x(n), y(n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double pos[] = {10, 25, 45, 62, 83}, height[] = {900, 500, 1200, 300, 700}, sig[] = {0.8, 1.2, 0.6, 2.0, 1.0};
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = 100.0 * double(i) / double(n - 1);
        double v = 20 + 0.1 * x[i];
        for (int k = 0; k < 5; ++k) v += height[k] * std::exp(-0.5 * std::pow((x[i] - pos[k]) / sig[k], 2));
        y[i] = v + 0.5 * noise(rng);
    }

    quarvel::tk::Interp interp;
    interp.set_box_hook([](const quarvel::tk::BoxRequest& r) {
        std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.message.c_str());
        return std::string("ok");
    });
    quarvel::EventHandler eh;
    quarvel::graph::SpecGraph graph(quarvel::tk::Window::root(interp), eh);
    graph.pack({{"fill", "both"}, {"expand", 1}});
    interp.update();
    auto config = std::make_shared<quarvel::fit::FitConfig>(quarvel::fit::dravik_defaults());
    (*config)["FwhmPoints"] = 150LL;  // the peaks are 140 to 470 points wide
    quarvel::Dravik w(quarvel::tk::Window::root(interp), quarvel::DravikData{.xdata = x, .ydata = y, .yname = "Det"},
                      {.eh = &eh, .fitconfig = config});
    w.estimate();
    const auto names = *w.final_theory();
    const auto rows = w.param_win().table().rows();
    std::printf("%zu points, %zu parameters, %d rounds\n", n, names.size(), rounds);

    std::vector<double> a, b, c, fired;
    // Start fit reads the start values, not the results, so every round starts from the same table.
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        w.startfit();
        fired.push_back(ms_since(t0));
        interp.update();
        a.push_back(ms_since(t0));
        if (w.state() != "Ready") {
            std::fprintf(stderr, "fit failed: %s\n", w.state().c_str());
            return 1;
        }

        if (window_only) continue;
        t0 = Clock::now();
        auto out = w.core().startfit(names, rows, 0);
        b.push_back(ms_since(t0));

        quarvel::fit::BatchRequest req;
        req.x = x;
        req.y = y;
        t0 = Clock::now();
        auto res = quarvel::fit::batch_fit(req, config);
        c.push_back(ms_since(t0));
        (void)out;
        (void)res;
    }
    if (window_only) {
        std::printf("A window Start fit to curve drawn: %8.1f ms\n", median(a));
        return 0;
    }
    const double ma = median(a), mb = median(b), mc = median(c);
    std::printf("A window Start fit to curve drawn: %8.1f ms\n", ma);
    std::printf("  of which until the events are handled: %8.1f ms (the rest is drawing)\n", median(fired));
    std::printf("B DravikCore::startfit alone:      %8.1f ms\n", mb);
    std::printf("C batch_fit (estimate + fit):      %8.1f ms\n", mc);
    std::printf("window adds %.1f%% to the fit alone (goal < 20%%)\n", 100.0 * (ma - mb) / mb);
    return 0;
}
