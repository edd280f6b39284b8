// The main window on a SPEC file as a user leaves it after a few clicks, for screenshots:
//     main_demo FILE [--scan N] [--prev N] [--add N,N...] [--x LABEL]... [--monitor LABEL]
//               [--open FILE2] [--counters 1] [--export WxH:FILE.png] [--size WxH] [--shot FILE.png]
// --scan is the 0-based position to open (default: the last scan); --prev goes N scans back
// (Page Up); --add Control-clicks the scans at these 1-based positions; --x (in the order given)
// and --monitor click those counters; --counters shows the Counters tab before the steps;
// --open opens a second file after them; --export writes the graph as a PNG picture of that
// size. --shot grabs the screen with ImageMagick's `import` (run it on a screen of the
// window's size) and exits.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "app/GraphExport.hpp"
#include "app/Ombrix.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/SpecFileWidget.hpp"
#include "tk/Interp.hpp"

int main(int argc, char** argv) {
    using namespace quarvel;
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: main_demo FILE [--scan N] [--add N,N...] [--x LABEL] [--monitor LABEL] "
                             "[--size WxH] [--shot FILE.png]\n");
        return 2;
    }
    const std::string file = argv[1];
    std::string shot, size = "800x500", monitor, second, exportTo;
    std::vector<std::string> xs;
    long scan = -1;
    int prev = 0;
    bool counters = false;
    std::vector<int> add;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string o = argv[i], v = argv[i + 1];
        if (o == "--shot") shot = v;
        else if (o == "--size") size = v;
        else if (o == "--scan") scan = std::stol(v);
        else if (o == "--x") xs.push_back(v);
        else if (o == "--prev") prev = std::stoi(v);
        else if (o == "--open") second = v;
        else if (o == "--counters") counters = v == "1";
        else if (o == "--export") exportTo = v;
        else if (o == "--monitor") monitor = v;
        else if (o == "--add") {
            std::istringstream in(v);
            for (std::string p; std::getline(in, p, ',');) add.push_back(std::stoi(p));
        } else {
            std::fprintf(stderr, "main_demo: unknown option %s\n", o.c_str());
            return 2;
        }
    }
    try {
        tk::Interp interp;
        Ombrix main(tk::Window::root(interp));
        main.run({.inputfile = file, .scanno = scan});
        interp.call("wm", "geometry", ".", size + "+0+0");
        interp.update();
        SPSSelect* page = main.wsrc->page(file);
        if (!page || !page->current()) {
            std::fprintf(stderr, "main_demo: %s did not open\n", file.c_str());
            return 1;
        }
        Spec_Widget& body = *page->current();
        if (counters) body.tabset().invoke(tk::Obj(1));
        for (int i = 0; i < prev; ++i) {
            main.prev();
            interp.update();
        }
        for (int p : add) body.file_widget().browser().controlClick(p);
        for (const auto& x : xs) {
            body.file_counter_widget().model().clickX(x);
            interp.update();
        }
        if (!monitor.empty()) body.file_counter_widget().model().clickMon(monitor);
        if (!second.empty()) main.wsrc->openfile(second, -1);
        if (const auto colon = exportTo.find(':'); colon != std::string::npos) {
            const auto wh = parseSize(exportTo.substr(0, colon));
            if (!wh) {
                std::fprintf(stderr, "main_demo: bad export size %s\n", exportTo.c_str());
                return 2;
            }
            exportPng(*main.graph, exportTo.substr(colon + 1), wh->first, wh->second);
            if (shot.empty()) return 0;
        }
        // Away from the window, so no line shows the pointer-over colour.
        interp.call("event", "generate", ".", "<Motion>", "-warp", 1, "-x", 0, "-y", 0);
        interp.update();
        if (!shot.empty()) {
            auto done = interp.after(std::chrono::milliseconds(700), [&] { interp.call("set", "::shotready", 1); });
            interp.call("vwait", "::shotready");
            interp.update();
            return testutil::run("import", {"-window", "root", shot}).exited(0) ? 0 : 1;
        }
        interp.mainloop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
