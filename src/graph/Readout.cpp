#include "graph/Readout.hpp"

#include <cmath>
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

AxisMap AxisMap::fromTwo(double v0, double p0, double v1, double p1, bool log) {
    AxisMap m;
    m.log = log;
    const double u0 = log ? std::log10(v0) : v0;
    const double u1 = log ? std::log10(v1) : v1;
    m.scale = (u1 != u0 && std::isfinite(u1 - u0)) ? (p1 - p0) / (u1 - u0) : 0.0;
    m.offset = p0 - m.scale * u0;
    if (!std::isfinite(m.offset)) m.offset = p0;
    return m;
}

std::optional<double> AxisMap::operator()(double v) const {
    if (log) {
        if (!(v > 0)) return std::nullopt;
        v = std::log10(v);
    }
    if (!std::isfinite(v)) return std::nullopt;
    return offset + scale * v;
}

std::optional<std::size_t> closestPoint(std::span<const double> xs, std::span<const double> ys, const AxisMap& mx,
                                        const AxisMap& my, double px, double py, double halo) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::optional<std::size_t> best;
    double bestd = halo * halo;
    for (std::size_t i = 0; i < n; ++i) {
        const auto sx = mx(xs[i]);
        const auto sy = my(ys[i]);
        if (!sx || !sy) continue;
        const double d = (*sx - px) * (*sx - px) + (*sy - py) * (*sy - py);
        if (d <= bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

}  // namespace quarvel::graph
