// Opening a generated SPEC file of 50,000 scans until its last scan is plotted, split into
// indexing, writing the scan list and the first plot, then the whole source-manager path.
// Goal: everything after indexing costs less than the indexing, and the file is indexed once.
//   xvfb-run -a build/bin/bench_sources [scans]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "analysis/ScanInfoWidget.hpp"
#include "graph/SpecGraph.hpp"
#include "sources/FilePage.hpp"
#include "sources/SpecFileWidget.hpp"
#include "sources/SpecScanFile.hpp"
#include "sources/WSource.hpp"
#include "tk/Interp.hpp"
#include "bench_support.hpp"

using namespace quarvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchutil::median;

namespace {

// Elapsed time from a to b in milliseconds, as a double; it is negative if b comes before a.
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Writes dir/big.spec with `scans` scans of 21 points each over four counters and returns its
// path; an existing file of that name is overwritten.
fs::path generate(const fs::path& dir, int scans) {
    fs::path p = dir / "big.spec";
    std::ofstream out(p);
    out << "#F big.spec\n#E 1765680000\n#D Sun Dec 14 02:40:00 2025\n#O0 Theta  Two Theta  Chi  Phi\n\n";
    for (int s = 1; s <= scans; ++s) {
        out << "#S " << s << "  ascan  th 0 1  20 1\n#D Sun Dec 14 02:42:00 2025\n#T 1  (Seconds)\n"
            << "#Q 1 1 1\n#P0 14.2 28.4 90 0\n#N 4\n#L Theta  Seconds  Monitor  Detector\n";
        // Theta steps by 0.05 from 0 to 1, and Detector is a parabola with its minimum of 100 at
        // point 10; for example, point 0 gives 100 + 100 = 200.
        for (int i = 0; i < 21; ++i) out << i * 0.05 << " 1 " << 100000 + i << " " << 100 + (i - 10) * (i - 10) << "\n";
        // A blank line closes each scan's data block.
        out << "\n";
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display Tk cannot create windows, so the bench reports that it skipped and exits
    // with status 0.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::puts("bench_sources: no X display (run it under xvfb-run); skipped");
        return 0;
    }
    const int scans = argc > 1 ? std::atoi(argv[1]) : 50000;
    // The process id in the name keeps concurrent runs in separate directories; the directory is
    // removed at the end.
    fs::path dir = fs::temp_directory_path() / ("quarvel-bench-sources-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path path = generate(dir, scans);
    std::printf("file: %d scans, %.1f MB\n", scans, double(fs::file_size(path)) / 1e6);

    tk::Interp interp;
    tk::Window root = tk::Window::root(interp);
    interp.call("wm", "geometry", root, "800x500");
    const int rounds = 5;
    // Each vector gets one sample per round, and only their medians are printed.
    std::vector<double> index, list, plot, reread, whole, text, insert, build, opening, drawing;
    for (int r = 0; r < rounds; ++r) {
        // Each round builds a new handler and graph, so no curve from an earlier round carries
        // over.
        EventHandler eh;
        auto graph = std::make_unique<graph::SpecGraph>(root, eh);
        graph->pack({{"side", "right"}, {"fill", "both"}, {"expand", 1}});
        interp.update();

        {
            // A separate reader, scoped to this block: its indexing is not timed, only the list
            // text and the text insert.
            SpecScanFile pre(path.string());
            // The list text alone, and the text widget filled with it.
            auto a = Clock::now();
            ScanListText lines = makeScanListText(pre, 1, pre.scanno());
            auto b = Clock::now();
            tk::Widget t(root, "text");
            t.call("insert", "end", lines.text);
            // Running the idle tasks makes the widget's pending layout count toward the insert
            // time.
            interp.update_idletasks();
            auto c = Clock::now();
            text.push_back(ms(a, b));
            insert.push_back(ms(b, c));
        }
        // t0..t1 is the indexing alone; t1..t2 splits into widget build (t1..tb), open (tb..tc)
        // and first display (tc..t2).
        auto t0 = Clock::now();
        SpecScanFile file(path.string());
        auto t1 = Clock::now();
        SpecFileWidget browser(root, path.string(), file, 0);
        browser.pack({{"side", "left"}, {"fill", "both"}});
        auto tb = Clock::now();
        browser.open();  // the whole list, the last scan selected (the file re-read: nothing new)
        auto tc = Clock::now();
        interp.update();
        auto t2 = Clock::now();
        build.push_back(ms(t1, tb));
        opening.push_back(ms(tb, tc));
        drawing.push_back(ms(tc, t2));
        CounterSelection counters;
        // The page fires its data events into this round's handler, the same one the graph was
        // built with; the last two arguments are left empty.
        FilePage page(
            file, counters,
            [&](dataevents::AnyDataEvent&& e) { dataevents::fire(eh, std::move(e)); },
            {}, {});
        // The update after the selection draws the graph, so t2..t3 covers both the events and the
        // drawing.
        page.file_scan_select(file.scanno(), 1);
        interp.update();
        auto t3 = Clock::now();
        // Times a second read of the file, which has not changed since indexing; it is printed
        // with three decimals.
        file.update();
        auto t4 = Clock::now();
        index.push_back(ms(t0, t1));
        list.push_back(ms(t1, t2));
        plot.push_back(ms(t2, t3));
        reread.push_back(ms(t3, t4));
    }
    // Times the whole open through WSource::openfile, with a scan-info widget fed through its
    // callback, to set beside the sum of the parts above.
    for (int r = 0; r < rounds; ++r) {
        EventHandler eh;
        auto info = std::make_unique<ScanInfoWidget>(root);
        auto graph = std::make_unique<graph::SpecGraph>(root, eh);
        graph->pack({{"side", "right"}, {"fill", "both"}, {"expand", 1}});
        // The callback holds info by reference; info is declared first, so it is destroyed after
        // wsrc.
        auto wsrc = std::make_unique<WSource>(root, eh, [&](const ScanInfoValues& v) { info->configure(v); });
        wsrc->pack({{"side", "left"}, {"fill", "both"}});
        interp.update();
        auto t0 = Clock::now();
        wsrc->openfile(path.string());
        interp.update();
        auto t1 = Clock::now();
        whole.push_back(ms(t0, t1));
        // A round with no active curve only prints a warning, and its time is still recorded.
        if (!graph->curves().activeelem()) std::puts("bench_sources: no curve plotted!");
    }
    const double i = median(index), l = median(list), p = median(plot);
    std::printf("median of %d rounds, milliseconds:\n", rounds);
    std::printf("  indexing (open the reader)            %8.1f\n", i);
    std::printf("  writing the list, last scan selected  %8.1f\n", l);
    std::printf("    widgets %.1f, list text and lines %.1f, first display %.1f\n", median(build), median(opening),
                median(drawing));
    std::printf("    of which the list text alone         %8.1f\n", median(text));
    std::printf("    of which a plain text insert         %8.1f\n", median(insert));
    std::printf("  first plot (events, graph drawn)      %8.1f\n", p);
    std::printf("  re-reading the unchanged file         %8.3f\n", median(reread));
    // Everything after indexing divided by indexing; for example, list 40 plus plot 20 over index
    // 100 gives 0.60.
    std::printf("  after indexing / indexing             %8.2f\n", (l + p) / i);
    // The sum of the measured parts is printed beside the end-to-end median so the two paths can
    // be compared.
    std::printf("  source manager openfile, end to end   %8.1f (parts: %.1f)\n", median(whole), i + l + p);
    // Removes the generated file and its directory.
    fs::remove_all(dir);
    return 0;
}
