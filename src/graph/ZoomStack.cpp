/*
 * Keeps the zoom history: levels_ holds the rectangles of levels 1..N and level_ is the current
 * one, where 0 is the self-scaling view. Each step returns a ZoomAction that the widget applies to
 * its axes. add drops the levels above the current one before pushing, so a new zoom ends the redo
 * range; minus and plus move level_ within 0..N, and plus at the top builds a new half-size level.
 */
#include "graph/ZoomStack.hpp"

#include <algorithm>

namespace quarvel::graph {

Point clampPoint(Point p, Range xs, Range ys) {
    // Example: x shown 0..100 lets x range from -5 to 105; min and max of the widened bounds keep
    // this working on reversed ranges.
    const double wx = (xs.max - xs.min) / 20.0;
    const double wy = (ys.max - ys.min) / 20.0;
    return {std::clamp(p.x, std::min(xs.min - wx, xs.max + wx), std::max(xs.min - wx, xs.max + wx)),
            std::clamp(p.y, std::min(ys.min - wy, ys.max + wy), std::max(ys.min - wy, ys.max + wy))};
}

ZoomAction ZoomStack::apply(int level) const {
    // Level k reads levels_[k - 1]; level 0 has no rectangle.
    if (level <= 0) return {ZoomAction::Kind::SelfScale, {}};
    return {ZoomAction::Kind::Apply, levels_[std::size_t(level - 1)]};
}

ZoomAction ZoomStack::add(Rect r) {
    // A zero-width or zero-height rectangle leaves the stack unchanged.
    if (r.xmin == r.xmax || r.ymin == r.ymax) return {};
    levels_.resize(std::size_t(level_));
    levels_.push_back(r);
    level_ = int(levels_.size());
    return apply(level_);
}

ZoomAction ZoomStack::release(Point press, Point rel) {
    // Press and release at the same point is a click, not a drag.
    if (press == rel) {
        anchor_ = press;
        levels_.resize(std::size_t(level_));
        return {};
    }
    return add({std::min(press.x, rel.x), std::max(press.x, rel.x), std::min(press.y, rel.y),
                std::max(press.y, rel.y)});
}

ZoomAction ZoomStack::plus(Range xs, Range ys) {
    if (level_ < redoLimit()) {
        ++level_;
        return apply(level_);
    }
    // The new level has half the shown width and height, centred on the anchor or the view centre.
    // Example: x shown 0..10, no anchor, gives 2.5..7.5.
    const double hx = (xs.max - xs.min) / 2.0;
    const double hy = (ys.max - ys.min) / 2.0;
    const Point centre = anchor_ ? *anchor_ : Point{xs.min + hx, ys.min + hy};
    Rect r{centre.x - hx / 2.0, centre.x + hx / 2.0, centre.y - hy / 2.0, centre.y + hy / 2.0};
    // Only the lower bounds are kept inside the view; the upper ones may reach past it.
    r.xmin = std::clamp(r.xmin, std::min(xs.min, xs.max), std::max(xs.min, xs.max));
    r.ymin = std::clamp(r.ymin, std::min(ys.min, ys.max), std::max(ys.min, ys.max));
    // A rectangle left empty or inverted by the clamping adds nothing.
    if (!(r.xmin < r.xmax) || !(r.ymin < r.ymax)) return {};
    return add(r);
}

ZoomAction ZoomStack::minus() {
    if (level_ == 0) return {};
    --level_;
    return apply(level_);
}

ZoomAction ZoomStack::reset() {
    // The anchor survives a reset; an empty stack returns Nothing.
    if (levels_.empty()) return {};
    levels_.clear();
    level_ = 0;
    return {ZoomAction::Kind::SelfScale, {}};
}

}  // namespace quarvel::graph
