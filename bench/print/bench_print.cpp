// The main window's composite print (graph, scan summary, fit results) of the demo file's
// last scan after a fit, written to a PDF through the print dialog as a user does it:
//
//   A  the whole print to PDF, dialog to PDF file
//   S  the same page written as PostScript only (no ps2pdf)
//   W  the three part writers alone (graph, summary, fit results), no Ghostscript
//   G  Ghostscript's bbox run on the three parts (the box each part is placed by)
//   E  ps2epsi on the three parts: what every print ran before the page took the measured box
//      without it (it now runs only for a part whose box cannot be measured)
//   P  ps2pdf of the written page
//
// A before the change cost about A + E. Rounds run interleaved (A, S, W, G, E, P, A, ...) and
// the medians are printed, with the load average. Needs a display:
//   xvfb-run -a bench_print [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fit/QuarvelDravik.hpp"

#include "app/Ombrix.hpp"
#include "bench_support.hpp"
#include "print/AppPrint.hpp"
#include "print/PrintOutput.hpp"
#include "process/RunProgram.hpp"
#include "tempfiles.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using benchutil::median;

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs a program to its end, its output thrown away.
void run(const std::vector<std::string>& words) {
    std::string said;
    if (quarvel::runProgram(words, {}, {.searchPath = true, .nullInput = true, .errors = &said}) != 0) {
        std::fprintf(stderr, "bench_print: %s failed: %s\n", words.front().c_str(), said.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quarvel;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    testutil::TempDir dir;
    // No user's fit defaults.
    ::setenv("HOME", dir.path().c_str(), 1);
    std::ofstream(dir.path() / ".dravikdefaults");
    tk::Interp interp;
    interp.set_box_hook([](const tk::BoxRequest& r) {
        std::fprintf(stderr, "bench_print: %s: %s\n", r.title.c_str(), r.message.c_str());
        std::exit(1);
        return std::string("ok");
    });
    Ombrix main(tk::Window::root(interp));
    main.run({.inputfile = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec"});
    interp.update();
    main.fit();
    main.fitwin->estimate();
    main.fitwin->startfit();
    interp.update();

    print::PrintConfig& c = main.prnconf;
    c.file = true;
    // The composite page through the dialog, every part ticked.
    auto print = [&](bool pdf, const fs::path& out) {
        c.pdf = pdf;
        c.fname = out.string();
        std::function<void()> press;
        tk::Timer t;
        press = [&] {
            if (auto* d = dynamic_cast<print::AppPrnDlg*>(c.prndlg); d && d->winfo("viewable").as_bool()) {
                for (auto& [name, var] : d->selection) var->set(1);
                d->ok();
            } else {
                t = interp.after(std::chrono::milliseconds(1), press);
            }
        };
        t = interp.after(std::chrono::milliseconds(1), press);
        main.printps();
    };
    const fs::path pdf = dir.path() / "page.pdf", ps = dir.path() / "page.ps";
    const std::vector<fs::path> parts{dir.path() / "part.Graph", dir.path() / "part.ScanInfo",
                                      dir.path() / "part.Dravik"};
    auto writeParts = [&] {
        main.graph->printps(parts[0].string());
        main.printscaninfo(parts[1].string());
        main.fitwin->printps(parts[2].string());
    };
    print(true, pdf);  // warm: fonts, Ghostscript's files in the page cache
    writeParts();

    std::vector<double> A, S, W, G, E, P;
    for (int r = 0; r < rounds; ++r) {
        A.push_back(seconds([&] { print(true, pdf); }));
        S.push_back(seconds([&] { print(false, ps); }));
        W.push_back(seconds(writeParts));
        G.push_back(seconds([&] {
            for (const auto& p : parts) print::ink_box(p);
        }));
        E.push_back(seconds([&] {
            for (const auto& p : parts) run({"ps2epsi", p.string(), p.string() + ".tmp"});
        }));
        P.push_back(seconds([&] { run({"ps2pdf", ps.string(), (dir.path() / "again.pdf").string()}); }));
    }
    std::printf("bench_print: %d rounds, load average %s, medians in seconds\n", rounds, load_average().c_str());
    std::printf("  A  print to PDF (whole)        %.3f\n", median(A));
    std::printf("  S  print to PostScript         %.3f\n", median(S));
    std::printf("  W  three part writers          %.3f\n", median(W));
    std::printf("  G  bbox runs, three parts      %.3f\n", median(G));
    std::printf("  E  ps2epsi, three parts        %.3f  (no longer run; before: A + E = %.3f)\n", median(E),
                median(A) + median(E));
    std::printf("  P  ps2pdf of the page          %.3f\n", median(P));
    return 0;
}
