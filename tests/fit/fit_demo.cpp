// The main window with a file open and the fit window after a fit, for screenshots:
//     fit_demo FILE [--shot FILE.png] [--page FILE.ps] [--residuals]
// Opens FILE, asks for a fit of the active curve, estimates, fits, places the fit window
// beside the main window and grabs the screen with ImageMagick's `import`; --page also writes
// the printed fit-results page, --residuals switches the residuals on.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "fit/QuarvelDravik.hpp"

#include "child.hpp"
#include "app/Ombrix.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fit_demo FILE [--shot FILE.png]\n");
        return 2;
    }
    std::string shot, page;
    bool residuals = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--residuals")) residuals = true;
        if (i + 1 >= argc) continue;
        if (!std::strcmp(argv[i], "--shot")) shot = argv[i + 1];
        if (!std::strcmp(argv[i], "--page")) page = argv[i + 1];
    }
    quarvel::tk::Interp interp;
    // No one is there to close a box: report it instead.
    interp.set_box_hook([](const quarvel::tk::BoxRequest& r) {
        std::fprintf(stderr, "fit_demo: %s: %s\n", r.title.c_str(), r.message.c_str());
        return std::string("ok");
    });
    quarvel::Ombrix main(quarvel::tk::Window::root(interp));
    main.run({.inputfile = std::string(argv[1])});
    interp.call("wm", "geometry", ".", "800x500+0+0");
    interp.update();
    main.fit();
    if (!main.fitwin) {
        std::fprintf(stderr, "fit_demo: no curve to fit\n");
        return 1;
    }
    // Beside the main window, at the size it opens with.
    interp.call("wm", "geometry", *main.fitwin, "+805+0");
    interp.update();
    main.fitwin->estimate();
    main.fitwin->startfit();
    if (residuals) main.fitwin->showresiduals().set(true);
    if (!page.empty()) main.fitwin->printps(page);
    std::fprintf(stderr, "fit window %s\n", interp.call("wm", "geometry", *main.fitwin).str().c_str());
    for (int i = 0; i < 20; ++i) {
        interp.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (shot.empty()) {
        interp.mainloop();
        return 0;
    }
    return testutil::run("import", {"-window", "root", shot}).exited(0) ? 0 : 1;
}
