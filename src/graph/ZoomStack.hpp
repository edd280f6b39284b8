#pragma once
// The zoom history of the plot: a stack of rectangles with a redo limit, plus the anchor that
// Zoom + centres on. Toolkit-free: the widget feeds it graph coordinates and the displayed axis
// limits, and applies the returned action to the x and y axes.

#include <optional>
#include <vector>

namespace quarvel::graph {

struct Range {
    double min = 0.0;
    double max = 0.0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct Rect {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

// What the axes must do after a zoom step.
struct ZoomAction {
    enum class Kind { Nothing, Apply, SelfScale };
    Kind kind = Kind::Nothing;
    Rect rect;  // for Apply: x min/max and y min/max
    friend bool operator==(const ZoomAction&, const ZoomAction&) = default;
};

// A graph point clamped into the displayed ranges widened by a twentieth of their width on
// each side, so a drag that leaves the plot still gives a sensible corner.
Point clampPoint(Point p, Range xshown, Range yshown);

class ZoomStack {
public:
    int level() const { return level_; }        // c, 0 = the self-scaling view
    int redoLimit() const { return int(levels_.size()); }  // N
    const std::optional<Point>& anchor() const { return anchor_; }
    const std::vector<Rect>& levels() const { return levels_; }  // levels 1..N

    // Stores (fx, lx, fy, ly) as level c + 1, dropping the levels above c; nothing when the
    // rectangle has no width or no height.
    ZoomAction add(Rect r);
    // End of a rubber-band gesture from `press` to `release` (both clamped): a click sets the
    // anchor and truncates the redo range; a drag adds the ordered rectangle.
    ZoomAction release(Point press, Point release);
    ZoomAction plus(Range xshown, Range yshown);
    ZoomAction minus();
    ZoomAction reset();

private:
    ZoomAction apply(int level) const;
    int level_ = 0;
    std::vector<Rect> levels_;
    std::optional<Point> anchor_;
};

}  // namespace quarvel::graph
