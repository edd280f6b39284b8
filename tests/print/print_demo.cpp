// The composite page of a file, for looking at: the graph, the scan summary and the fit results
// of the last scan, printed through the print dialog into PostScript files:
//     print_demo FILE OUT_DIR
// writes OUT_DIR/print-PAPER-portrait.ps and OUT_DIR/print-PAPER-landscape.ps for A4 and Letter.
#include <cstdio>
#include <string>

#include "fit/QuarvelDravik.hpp"

#include "app/Ombrix.hpp"
#include "print/AppPrint.hpp"

int main(int argc, char** argv) {
    using namespace quarvel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: print_demo FILE OUT_DIR\n");
        return 2;
    }
    tk::Interp interp;
    bool failed = false;
    interp.set_box_hook([&failed](const tk::BoxRequest& r) {
        std::fprintf(stderr, "print_demo: %s: %s\n", r.title.c_str(), r.message.c_str());
        failed = true;
        return std::string("ok");
    });
    Ombrix main(tk::Window::root(interp));
    main.run({.inputfile = std::string(argv[1])});
    interp.update();
    main.fit();
    if (!main.fitwin) {
        std::fprintf(stderr, "print_demo: no curve to fit\n");
        return 1;
    }
    main.fitwin->estimate();
    main.fitwin->startfit();
    interp.update();
    for (const std::string paper : {"A4", "Letter"})
    for (const bool landscape : {false, true}) {
        print::PrintConfig& c = main.prnconf;
        c.pgtype = paper;
        c.pglandscape = landscape;
        c.file = true;
        c.fname = std::string(argv[2]) + "/print-" + (paper == "A4" ? "a4" : "letter") +
                  (landscape ? "-landscape.ps" : "-portrait.ps");
        // Ticks every part and prints, once the dialog is up.
        std::function<void()> press;
        tk::Timer t;
        press = [&] {
            if (auto* d = dynamic_cast<print::AppPrnDlg*>(c.prndlg); d && d->winfo("viewable").as_bool()) {
                for (auto& [name, var] : d->selection) var->set(1);
                d->comment.set("demo page");
                d->ok();
            } else {
                t = interp.after(std::chrono::milliseconds(50), press);
            }
        };
        t = interp.after(std::chrono::milliseconds(50), press);
        main.printps();
    }
    return failed ? 1 : 0;
}
