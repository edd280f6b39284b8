/*
 * Formats the coordinate read-outs, maps axis values to screen pixels, and uses those maps to find
 * the data point under the pointer and the plot corner least covered by drawn curves. An AxisMap
 * is built once from two value/pixel pairs by fromTwo and then applied to each value. closestPoint
 * and emptiestCorner both skip any value the map rejects, so points at or below zero on a log axis
 * take no part in either search.
 */
#include "graph/Readout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstdio>
#include <string_view>

namespace quarvel::graph {

std::string formatPointValue(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    std::string s(buf);
    // Only digits and a minus sign make the text read as an integer; "1e+20", "0.5", "inf" and
    // "nan" hold other characters and keep their form.
    if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
    // Pads on the left to 8 characters; longer texts are kept whole, not cut, so 3 gives "
    // 3.0".
    if (s.size() < 8) s.insert(0, 8 - s.size(), ' ');
    return s;
}

std::string formatCrosshairValue(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

AxisMap AxisMap::fromTwo(double v0, double p0, double v1, double p1, bool log) {
    AxisMap m;
    m.log = log;
    const double u0 = log ? std::log10(v0) : v0;
    const double u1 = log ? std::log10(v1) : v1;
    // Equal values or an infinite difference give scale 0, mapping every value to one position
    // instead of dividing by zero. Example: v0=0 at p0=100 and v1=10 at p1=200 give scale 10 and
    // offset 100, so 5 maps to 150.
    m.scale = (u1 != u0 && std::isfinite(u1 - u0)) ? (p1 - p0) / (u1 - u0) : 0.0;
    m.offset = p0 - m.scale * u0;
    // The offset is not finite when u0 is infinite, as log10(0) is, so it falls back to the first
    // position.
    if (!std::isfinite(m.offset)) m.offset = p0;
    return m;
}

std::optional<double> AxisMap::operator()(double v) const {
    if (log) {
        // Written as !(v > 0) so NaN is rejected along with zero and negatives.
        if (!(v > 0)) return std::nullopt;
        v = std::log10(v);
    }
    // Catches infinities and NaN on linear axes, and log10 of an infinite value.
    if (!std::isfinite(v)) return std::nullopt;
    return offset + scale * v;
}

std::optional<std::size_t> closestPoint(std::span<const double> xs, std::span<const double> ys, const AxisMap& mx,
                                        const AxisMap& my, double px, double py, double halo) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::optional<std::size_t> best;
    // Starting at halo squared means only points within halo pixels can win; squared distances
    // avoid a square root.
    double bestd = halo * halo;
    for (std::size_t i = 0; i < n; ++i) {
        const auto sx = mx(xs[i]);
        const auto sy = my(ys[i]);
        if (!sx || !sy) continue;
        const double d = (*sx - px) * (*sx - px) + (*sy - py) * (*sy - py);
        // With <= a later point at the same distance replaces an earlier one, so ties go to the
        // highest index.
        if (d <= bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

Corner emptiestCorner(std::span<const ScreenLine> lines, double left, double top, double right, double bottom,
                      double width, double height) {
    struct Box {
        double x0, y0, x1, y1;
        std::size_t hits = 0;
    };
    // Screen y grows downward (top < bottom); the boxes are in Corner's order, since the index of
    // the winner is cast to Corner at the end.
    std::array<Box, 4> boxes{Box{left, top, left + width, top + height}, Box{right - width, top, right, top + height},
                             Box{left, bottom - height, left + width, bottom},
                             Box{right - width, bottom - height, right, bottom}};
    const auto count = [&](double x, double y) {
        // Samples outside the plot rectangle count for no box.
        if (x < left || x > right || y < top || y > bottom) return;  // clipped away
        for (Box& b : boxes)
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) ++b.hits;
    };
    constexpr double step = 3.0;  // pixels between samples along a segment
    constexpr std::size_t most = 200;  // samples of one segment (a steep line off the plot)
    for (const ScreenLine& l : lines) {
        bool joined = false;  // the previous point was drawn
        double px = 0, py = 0;
        for (std::size_t i = 0; i < l.xs.size() && i < l.ys.size(); ++i) {
            const auto x = l.mx(l.xs[i]), y = l.my(l.ys[i]);
            // An undrawable point breaks the line: the next drawable point starts afresh, with no
            // samples across the gap.
            if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
                joined = false;
                continue;
            }
            if (joined) {
                const double dx = *x - px, dy = *y - py;
                // n samples lie strictly between the two points, about one per step pixels, capped
                // at most. Example: a 10-pixel segment gives n=3, at 1/4, 1/2 and 3/4 of the way.
                const auto n = std::min(most, std::size_t(std::hypot(dx, dy) / step));
                for (std::size_t k = 1; k <= n; ++k)
                    count(px + dx * double(k) / double(n + 1), py + dy * double(k) / double(n + 1));
            }
            count(*x, *y);
            joined = true;
            px = *x;
            py = *y;
        }
    }
    std::size_t best = 0;
    // Strict < keeps the earlier corner on a tie.
    for (std::size_t c = 1; c < boxes.size(); ++c)
        if (boxes[c].hits < boxes[best].hits) best = c;
    return Corner(best);
}

}  // namespace quarvel::graph
