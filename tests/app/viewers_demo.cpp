// Opens the demo file and the three scan viewers on its first scan (header, motors, and data
// with X and two Y counters, chosen the later column first: Detector by default, then Monitor),
// each placed apart so one screen shows them all:
//     viewers_demo FILE [--wait MS]
// Without --wait the windows stay until the main window is closed.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <tk.h>

#include "app/Ombrix.hpp"
#include "sources/SpecCounterWidget.hpp"
#include "sources/SpecWidget.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: viewers_demo FILE [--wait MS]\n";
        return 2;
    }
    long wait = -1;
    if (argc >= 4 && !std::strcmp(argv[2], "--wait")) wait = std::atol(argv[3]);
    quarvel::tk::Interp interp;
    quarvel::Ombrix main(quarvel::tk::Window::root(interp));
    main.run({.inputfile = argv[1], .scanno = 0});
    interp.call("wm", "geometry", main.root, "640x420+0+0");
    interp.update();
    if (auto* page = main.wsrc->page(argv[1]))
        if (page->current() && page->current()->built()) page->current()->file_counter_widget().model().clickY("Monitor", true);
    main.show_file_scan_header();
    main.show_motor_position();
    main.show_data();
    if (main.headerwin) interp.call("wm", "geometry", *main.headerwin, "560x330+0+450");
    if (main.motorwin) interp.call("wm", "geometry", *main.motorwin, "260x330+580+450");
    if (main.datawin) interp.call("wm", "geometry", *main.datawin, "600x420+660+0");
    interp.update();
    quarvel::tk::Timer timer;
    if (wait >= 0) timer = interp.after(std::chrono::milliseconds(wait), [&] { main.exit(); });
    while (!main.exitRequested() && Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(0);
    return 0;
}
