#pragma once
// Texts of the coordinate read-out under the plot.

#include <string>

namespace quarvel::graph {

// The read-out of a data point: up to 12 significant digits in general format, ".0" appended
// when the text would read as an integer (3 -> "3.0"), right-aligned in 8 characters.
std::string formatPointValue(double v);
// The read-out of the crosshair position: four decimals.
std::string formatCrosshairValue(double v);
// What both read-outs show when there is nothing to show.
inline constexpr const char* kNoReadout = "--------";

}  // namespace quarvel::graph
