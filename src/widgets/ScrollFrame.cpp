/*
 * Builds a container frame that holds a canvas and two scroll bars, and shows the ScrollFrame's
 * own frame inside the canvas as a window at its top-left corner. Every size change of the canvas
 * or of the inner frame runs resize. resize measures the canvas contents, grids or forgets each
 * bar, and updates the scroll region.
 */
#include "widgets/ScrollFrame.hpp"

namespace quarvel {

detail::ScrollFrameParts::ScrollFrameParts(const tk::Window& master, const tk::Options& options)
    : cont(master, options),
      cnv(cont, "canvas", options),
      ysb(cont, "scrollbar", {{"orient", "vertical"}}),
      xsb(cont, "scrollbar", {{"orient", "horizontal"}}) {}

// ScrollFrameParts is listed first among the bases, so the canvas exists before the inner frame is
// created inside it.
ScrollFrame::ScrollFrame(const tk::Window& master, const tk::Options& options)
    : detail::ScrollFrameParts(master, options), tk::Frame(cnv, options) {
    cnv.grid({{"row", 0}, {"column", 0}, {"sticky", "nsew"}});
    // Weight 1 on row and column 0 gives the canvas all spare space; when shown, the bars take
    // column 1 and row 1.
    interp().call("grid", "rowconfigure", cont, 0, "-weight", 1);
    interp().call("grid", "columnconfigure", cont, 0, "-weight", 1);
    // Scroll commands are constant words: "PATH yview" and "PATH set".
    ysb.configure({{"command", tk::list(cnv.path(), "yview")}});
    xsb.configure({{"command", tk::list(cnv.path(), "xview")}});
    cnv.configure({{"yscrollcommand", tk::list(ysb.path(), "set")},
                   {"xscrollcommand", tk::list(xsb.path(), "set")}});
    cnv.call("create", "window", 0, 0, "-anchor", "nw", "-window", path());
    cnv.bind("<Configure>", [this] { resize(); });
    bind("<Configure>", [this] { resize(); });
}

void ScrollFrame::resize() {
    std::vector<tk::Obj> box = cnv.call("bbox", "all").as_list();
    // An empty canvas gives no bounding box, so nothing changes. Otherwise, contents reaching
    // y2=300 in a canvas 200 high bring up the vertical bar.
    if (box.size() != 4) return;
    double x2 = box[2].as_double(), y2 = box[3].as_double();
    double width = cnv.winfo("width").as_double(), height = cnv.winfo("height").as_double();
    if (y2 > height)
        ysb.grid({{"row", 0}, {"column", 1}, {"sticky", "ns"}});
    else
        interp().call("grid", "forget", ysb);
    if (x2 > width)
        xsb.grid({{"row", 1}, {"column", 0}, {"sticky", "ew"}});
    else
        interp().call("grid", "forget", xsb);
    cnv.configure({{"scrollregion", tk::Obj::list_of(box)}});
}

}  // namespace quarvel
