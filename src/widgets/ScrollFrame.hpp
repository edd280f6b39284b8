#pragma once
// A frame whose contents scroll, with scroll bars that appear only when the contents exceed the
// visible area. Put widgets into the ScrollFrame itself; place it with pack/grid, which act on
// the outer container.

#include "tk/Window.hpp"

namespace quarvel {

namespace detail {
// Built before the inner frame, which lives inside the canvas.
struct ScrollFrameParts {
    ScrollFrameParts(const tk::Window& master, const tk::Options& options);
    tk::Frame cont;  // what the caller places
    tk::Widget cnv;  // shows the inner frame as a canvas window at (0, 0)
    tk::Widget ysb;
    tk::Widget xsb;
};
}  // namespace detail

class ScrollFrame : private detail::ScrollFrameParts, public tk::Frame {
public:
    // The same options go to the container, the canvas and the inner frame.
    ScrollFrame(const tk::Window& master, const tk::Options& options = {});

    const tk::Frame& container() const { return cont; }
    const tk::Widget& canvas() const { return cnv; }
    const tk::Widget& yscrollbar() const { return ysb; }
    const tk::Widget& xscrollbar() const { return xsb; }

    // Geometry management applies to the container.
    void pack(const tk::Options& options = {}) const { cont.pack(options); }
    void grid(const tk::Options& options = {}) const { cont.grid(options); }
    void pack_forget() const { cont.forget(); }
    void grid_forget() const { cont.forget(); }
    void forget() const { cont.forget(); }

    // Shows or hides each bar as the contents need, and sets the scroll region.
    void resize();
};

}  // namespace quarvel
