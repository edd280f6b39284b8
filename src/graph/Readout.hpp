#pragma once
// Texts of the coordinate read-out under the plot.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quarvel::graph {

// The read-out of a data point: up to 12 significant digits in general format, ".0" appended
// when the text would read as an integer (3 -> "3.0"), right-aligned in 8 characters.
std::string formatPointValue(double v);
// The read-out of the crosshair position: four decimals.
std::string formatCrosshairValue(double v);
// What both read-outs show when there is nothing to show.
inline constexpr const char* kNoReadout = "--------";

// The screen position of an axis value: offset + scale * v, or of log10(v) on a log axis.
struct AxisMap {
    double offset = 0.0;
    double scale = 1.0;
    bool log = false;
    // Two values and their screen positions give the map.
    static AxisMap fromTwo(double v0, double p0, double v1, double p1, bool log);
    std::optional<double> operator()(double v) const;  // nullopt: not drawable (log of v <= 0)
};

// The index of the data point nearest to the pointer (px, py) on the screen, within `halo`
// pixels; nullopt when none is that close.
std::optional<std::size_t> closestPoint(std::span<const double> xs, std::span<const double> ys, const AxisMap& mx,
                                        const AxisMap& my, double px, double py, double halo);

// A corner of the plot, in the order the emptiest-corner search prefers them on a tie.
enum class Corner { NorthWest, NorthEast, SouthWest, SouthEast };

// A drawn curve in screen pixels; a nullopt coordinate (not drawable) breaks the line.
struct ScreenLine {
    std::span<const double> xs, ys;
    AxisMap mx, my;
};

// The corner of the plot [left, right] x [top, bottom] (screen pixels) where a box of
// `width` x `height` pixels covers the least of the drawn curves: each line is followed
// along its segments in steps of a few pixels, so a line that only crosses the box counts
// too. Ties go to the corner first in Corner's order.
Corner emptiestCorner(std::span<const ScreenLine> lines, double left, double top, double right, double bottom,
                      double width, double height);

}  // namespace quarvel::graph
