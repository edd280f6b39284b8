/*
 * Builds the main window's tool bar from a table of image buttons, each giving a grid column, an
 * image file, an operation of the master and a balloon text. The constructor loads each image as a
 * Tk photo and creates a flat button that calls its operation and shows its balloon. The one entry
 * without an operation posts a pop-up of running SPEC versions when pressed instead. Ridge frames
 * fill the spare columns as separators, and the destructor drops the widgets before deleting the
 * images they show.
 */
#include "app/WToolbar.hpp"

#include "app/Ombrix.hpp"
#include "app/WMenubar.hpp"
#include "sources/SpecFileWidget.hpp"
#include "sources/spswrap.hpp"

namespace quarvel {

WToolbar::WToolbar(Ombrix& master, BalloonWidget* balloon, const tk::Options& options)
    : tk::Frame(master, options), master_(master) {
    // Without a shared balloon the bar makes and owns its own; balloon_ points at whichever one is
    // used.
    if (!balloon) {
        own_balloon_ = std::make_unique<BalloonWidget>(*this, &master.eh);
        balloon = own_balloon_.get();
    }
    balloon_ = balloon;
    // The button lambdas capture this reference, so the master must outlive the bar.
    Ombrix& m = master;
    table_ = {
        {0, "file.gif", [&m] { m.openfile(); }, "Open File"},
        {1, "spec.gif", {}, "Connect to\n SPEC"},
        {2, "close.gif", [&m] { m.close(); }, "Close"},
        {4, "prev.gif", [&m] { m.prev(); }, "Previous"},
        {5, "next.gif", [&m] { m.next(); }, "Next"},
        {6, "last.gif", [&m] { m.last(); }, "Last"},
        {7, "mark.gif", [&m] { m.mark(); }, "Select"},
        {8, "extract.gif", [&m] { m.extract(); }, "Extract"},
        {10, "ymintozero.gif", [&m] { m.forceymintozero(); }, "Force ymin = 0"},
        {11, "swapsign.gif", [&m] { m.swapsign(); }, "Multiply by -1"},
        {12, "manipulate.gif", [&m] { m.manipulate(); }, "factor*(Y-offset)+constant"},
        {13, "smooth.gif", [&m] { m.smooth(); }, "Smooth"},
        {14, "average.gif", [&m] { m.average(); }, "Average"},
        {15, "substract.gif", [&m] { m.substract(); }, "Substract Active Graph"},
        {16, "derive.gif", [&m] { m.derive(); }, "Derivate"},
        {17, "fit.gif", [&m] { m.fit(); }, "Fit Window"},
        {19, "zoomin.gif", [&m] { m.zoomplus(); }, "Zoom in", "e"},
        {20, "zoomout.gif", [&m] { m.zoomminus(); }, "Zoom out", "e"},
    };
    // Only the folder of file.gif is looked up; every other image is read from that same folder.
    const std::string dir = imagesDir("file.gif");
    for (const auto& b : table_) {
        const std::string img = interp().call("image", "create", "photo", "-file", dir + "/" + b.image).str();
        images_.push_back(img);
        tk::Options o{{"relief", "flat"}, {"borderwidth", 2}, {"image", img}};
        // The SPEC entry gets no -command; the ButtonPress binding below opens its menu instead.
        if (b.command) o.push_back({"command", callback(b.command)});
        auto w = std::make_unique<tk::Widget>(*this, "button", o);
        w->grid({{"row", 0}, {"column", b.column}, {"sticky", b.sticky}});
        balloon_->bind(*w, b.balloon, b.balloon);
        const tk::Window bw = *w;
        // Enter and Leave swap the relief, so a button looks raised only while the pointer is over
        // it.
        w->bind("<Enter>", [bw] { bw.configure({{"relief", "raise"}}); }, {}, true);
        w->bind("<Leave>", [bw] { bw.configure({{"relief", "flat"}}); }, {}, true);
        if (!b.command) w->bind("<ButtonPress-1>", [this] { open_spec_menu(); }, {}, true);
        buttons_[b.image] = w->path();
        parts_.push_back(std::move(w));
    }
    // The table leaves columns 3, 9 and 18 free; these frames fill them as separators.
    for (int column : {3, 9, 18}) {
        auto sep = std::make_unique<tk::Widget>(
            *this, "frame", tk::Options{{"relief", "ridge"}, {"borderwidth", 2}, {"background", "#000099"}});
        sep->grid({{"row", 0}, {"column", column}, {"sticky", "wns"}});
        parts_.push_back(std::move(sep));
    }
    // Column 18 takes all extra width, pushing the zoom buttons (sticky "e") to the right edge.
    interp().call("grid", "columnconfigure", *this, 18, "-weight", 1);
}

WToolbar::~WToolbar() {
    // Once the interpreter is gone, no Tcl call is made.
    if (!interp_ref()) return;
    // Widgets go first so that no button still shows an image when it is deleted; a failed delete
    // is ignored.
    parts_.clear();
    popup_.reset();
    for (const auto& img : images_) {
        try {
            interp().call("image", "delete", img);
        } catch (const tk::TclError&) {
        }
    }
}

// buttons_.at throws std::out_of_range for an image that is not in the table.
tk::Window WToolbar::button(const std::string& image) const { return tk::Window(interp(), buttons_.at(image)); }

void WToolbar::open_spec_menu() {
    const tk::Window b = button("spec.gif");
    // Each press replaces the previous pop-up, so the version list is read afresh from spswrap.
    popup_ = std::make_unique<tk::Widget>(*this, "menu", tk::Options{{"tearoff", 0}});
    for (const auto& name : spswrap::getspeclist())
        popup_->call("add", "command", tk::Options{{"label", name}, {"command", popup_->callback([this, name] { openspec(name); })}});
    specmenu = *popup_;
    // A button at root x 100 and 30 wide gives x 130, so the menu appears at its right edge, 3
    // pixels below its top.
    const int x = int(b.winfo("rootx").as_int() + b.winfo("width").as_int());
    const int y = int(b.winfo("rooty").as_int() + 3);
    popup_->call("post", x, y);
}

void WToolbar::openspec(const std::string& spec) { openSpecVersion(master_, spec); }

}  // namespace quarvel
