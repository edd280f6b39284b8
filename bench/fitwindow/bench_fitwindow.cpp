// What the fit window adds to the fit itself, on a 10,000-point scan with five Gaussian peaks
// over a linear background, opened from a SPEC file in the main window as a user does it:
//
//   W  "Start fit" in the fit window until the red curve is drawn: the main window's hand-over
//      of the active curve and zoom range, "Fit in progress" drawn, the fit, the table, the two
//      data events, the result box, the graph's redraw (data curve and fitted curve) and the
//      X server done with it (XSync)
//   P  "Estimate" then "Start fit" until the red curve is drawn: the window's whole pipeline
//   B  batch_fit (estimate and fit) on the same x and y with a copy of the window's
//      configuration record: what `quarvel-cli fit` runs for a scan, the fit's own time
//   F  DravikCore::startfit from the window's table: the fit inside "Start fit"
//   H  the main window's hand-over alone (Ombrix::fitupdate)
//
// P against B is the comparison: the same data, theory, configuration and work, once
// through the window and once without it; printed as the ratio of the two medians and as the
// median of each round's own ratio, which a machine drifting between rounds disturbs less.
// W against F is the window's own cost per Start fit.
// Beside the times, the bytes the program sent to the X server for W and for Estimate: they
// do not depend on the machine's load, and one redraw of the graph shows up as its size.
// Runs interleaved (W, P, B, F, H, W, P ...) and prints the medians. Needs a display:
//   xvfb-run -a bench_fitwindow [ROUNDS] [window]
// With "window" only W runs, for a profiler.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Ombrix.hpp"
#include "fit/QuarvelDravik.hpp"
#include "tempfiles.hpp"
#include "xsync.hpp"
#include "bench_support.hpp"

using benchutil::median;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Bytes this process has written so far, nearly all of them X requests.
long long bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One scan of 10,000 points: five Gaussian peaks 140 to 470 points wide on a slope, with noise.
std::string scan_file() {
    const std::size_t n = 10000;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double pos[] = {10, 25, 45, 62, 83}, height[] = {900, 500, 1200, 300, 700}, sig[] = {0.8, 1.2, 0.6, 2.0, 1.0};
    std::ostringstream s;
    s.precision(10);
    s << "#F bench.spec\n#E 1765680000\n#D Mon Dec 14 06:00:00 2026\n\n#S 1 ascan th 0 100 9999 1\n#N 2\n"
         "#L Theta  Det\n";
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 100.0 * double(i) / double(n - 1);
        double v = 20 + 0.1 * x;
        for (int k = 0; k < 5; ++k) v += height[k] * std::exp(-0.5 * std::pow((x - pos[k]) / sig[k], 2));
        s << x << ' ' << v + 0.5 * noise(rng) << '\n';
    }
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const bool window_only = argc > 2 && std::string(argv[2]) == "window";

    testutil::TempDir dir;
    ::setenv("HOME", dir.path().c_str(), 1);  // no user's fit defaults, and none written
    dir.write(".dravikdefaults", "");
    const auto file = dir.write("bench.spec", scan_file());

    quarvel::tk::Interp interp;
    interp.set_box_hook([](const quarvel::tk::BoxRequest& r) {
        std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.message.c_str());
        return std::string("ok");
    });
    quarvel::Ombrix main(quarvel::tk::Window::root(interp));
    main.run({.inputfile = file.string()});
    interp.call("wm", "geometry", ".", "800x500+0+0");
    interp.update();
    main.fit();
    if (!main.fitwin) {
        std::fprintf(stderr, "bench_fitwindow: no curve to fit\n");
        return 1;
    }
    quarvel::Dravik& w = *main.fitwin;
    interp.call("wm", "geometry", w, "+805+0");
    w.fitconfig()["FwhmPoints"] = 150LL;  // the peaks are 140 to 470 points wide
    w.estimate();
    interp.update();
    const auto names = *w.final_theory();
    const auto rows = w.param_win().table().rows();
    // The window's record after its estimate, for batch_fit; each run gets a fresh copy, since
    // batch_fit writes into the record it is given.
    const quarvel::fit::FitConfig config = w.fitconfig();
    quarvel::fit::BatchRequest req;
    req.x = w.core().xdata();
    req.y = w.core().ydata();
    std::printf("%zu points on the graph, %zu parameters, %d rounds\n", req.x.size(), names.size(), rounds);

    // When the graph has handled each data event: the bench listens after it.
    Clock::time_point xadded, ynew;
    quarvel::dataevents::listen<quarvel::dataevents::XAddDataEvent>(
        main.eh, "bench", &xadded, [&](const auto&) { xadded = Clock::now(); });
    quarvel::dataevents::listen<quarvel::dataevents::YNewDataEvent>(
        main.eh, "bench", &ynew, [&](const auto&) { ynew = Clock::now(); });
    struct Fit {
        double total, before_events, events, after_events, drawing, xserver, bytes;
    };
    // Start fit as the button runs it, then what the user waits for: the idle redraw and the X
    // server's drawing.
    const auto start_fit = [&](Clock::time_point t0) -> Fit {
        const long long bytes0 = bytes_written();
        w.startfit();
        const auto returned = Clock::now();
        interp.update();
        const auto drawn = Clock::now();
        wait_for_x_server(interp.raw());
        const auto synced = Clock::now();
        if (w.state() != "Ready") {
            std::fprintf(stderr, "fit failed: %s\n", w.state().c_str());
            std::exit(1);
        }
        return {ms(t0, synced),         ms(t0, xadded),        ms(xadded, ynew),
                ms(ynew, returned),     ms(returned, drawn),   ms(drawn, synced),
                double(bytes_written() - bytes0)};
    };

    std::vector<Fit> wfit;
    std::vector<double> pipeline, estimate, estimate_bytes, batch, core, handover;
    const std::string load_before = load_average();
    for (int r = 0; r < rounds; ++r) {
        // Start fit reads the start values, not the results: every round starts from one table.
        wfit.push_back(start_fit(Clock::now()));
        if (window_only) continue;

        const long long bytes0 = bytes_written();
        auto t0 = Clock::now();
        w.estimate();
        estimate.push_back(ms(t0, Clock::now()));
        interp.update();
        estimate_bytes.push_back(double(bytes_written() - bytes0));
        pipeline.push_back(start_fit(t0).total);

        auto copy = std::make_shared<quarvel::fit::FitConfig>(config);
        t0 = Clock::now();
        auto res = quarvel::fit::batch_fit(req, copy);
        batch.push_back(ms(t0, Clock::now()));

        t0 = Clock::now();
        auto out = w.core().startfit(names, rows, w.weight());
        core.push_back(ms(t0, Clock::now()));

        t0 = Clock::now();
        main.fitupdate();
        handover.push_back(ms(t0, Clock::now()));
        if (res.fit.values != out.values) {
            std::fprintf(stderr, "bench_fitwindow: batch_fit and the window's table give different fits\n");
            return 1;
        }
    }
    const auto part = [&](double Fit::*field) {
        std::vector<double> v;
        for (const auto& f : wfit) v.push_back(f.*field);
        return median(v);
    };
    const double mw = part(&Fit::total);
    std::printf("load average %s before, %s after\n", load_before.c_str(), load_average().c_str());
    std::printf("W Start fit to curve drawn:        %8.1f ms, %6.0f kB to the X server\n", mw,
                part(&Fit::bytes) / 1000);
    if (window_only) return 0;
    const double mp = median(pipeline), mb = median(batch), mf = median(core), mh = median(handover);
    std::printf("    hand-over of the active curve %8.2f ms\n", mh);
    std::printf("    the fit (F)                   %8.2f ms\n", mf);
    std::printf("    state line and table          %8.2f ms  (until the events, less the two above)\n",
                part(&Fit::before_events) - mh - mf);
    std::printf("    data events in the graph      %8.2f ms\n", part(&Fit::events));
    std::printf("    result box, state, chi-square %8.2f ms\n", part(&Fit::after_events));
    std::printf("    BLT redraw (update)           %8.2f ms\n", part(&Fit::drawing));
    std::printf("    X server (XSync)              %8.2f ms\n", part(&Fit::xserver));
    std::printf("P Estimate + Start fit to drawn:   %8.1f ms\n", mp);
    std::printf("    Estimate until its table is made %5.1f ms; with the table drawn %.0f kB to the X server\n",
                median(estimate), median(estimate_bytes) / 1000);
    std::printf("B batch_fit (estimate + fit):      %8.1f ms\n", mb);
    std::printf("F DravikCore::startfit alone:      %8.1f ms\n", mf);
    // Round by round too: P and B of one round ran side by side, so the machine's drift
    // between rounds cancels out of their ratio.
    std::vector<double> ratio;
    for (std::size_t r = 0; r < batch.size(); ++r) ratio.push_back(100.0 * (pipeline[r] - batch[r]) / batch[r]);
    std::printf("the window adds %.1f%% to the fit's own time: P against B (goal < 20%%); median of the rounds' own "
                "ratios %.1f%%\n",
                100.0 * (mp - mb) / mb, median(ratio));
    std::printf("Start fit costs %.1f ms over the fit inside it: W against F (%.0f%% of F, %.1f%% of B)\n", mw - mf,
                100.0 * (mw - mf) / mf, 100.0 * (mw - mf) / mb);
    return 0;
}
