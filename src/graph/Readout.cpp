#include "graph/Readout.hpp"

#include <cstdio>
#include <string_view>

namespace quarvel::graph {

std::string formatPointValue(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    std::string s(buf);
    if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
    if (s.size() < 8) s.insert(0, 8 - s.size(), ' ');
    return s;
}

std::string formatCrosshairValue(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace quarvel::graph
