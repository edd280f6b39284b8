#pragma once
// The look given to new curves: a symbol and a colour taken in turn from two fixed lists by one
// counter shared by the whole process.

#include <array>
#include <string>
#include <string_view>

namespace quarvel::graph {

struct Look {
    std::string symbol;
    std::string colour;
    friend bool operator==(const Look&, const Look&) = default;
};

inline constexpr std::array<std::string_view, 7> zorvag_symbols = {
    "circle", "square", "diamond", "plus", "cross", "splus", "scross"};
inline constexpr std::array<std::string_view, 10> zorvag_colors = {
    "#696", "#9c0", "#0c9", "#690", "#693", "#060", "#363", "#063", "#093", "#390"};

// The look of the first curve; also the look of every clone.
Look firstLook();
// The next look of the cycle; advances the process-wide counter.
Look getnewconf();
// Restarts the cycle (every new X does this, so one selection's curves start at the first look).
void resetLookCounter();

}  // namespace quarvel::graph
