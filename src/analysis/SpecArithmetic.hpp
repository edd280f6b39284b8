// Curve statistics: peak, centre of mass, full width at half maximum, and the plain
// statistics (mean, minimum, maximum, population standard deviation) of a curve.
//
// X and Y are parallel arrays indexed from 0; X need not be sorted, every function works by
// index. The arithmetic keeps the number type of the data: when X and Y are both integer
// types (integer shared-memory arrays), every quotient is the integer quotient rounded toward
// minus infinity; with a floating-point operand the quotients are exact.
//
// Empty curves give zeros; nothing here throws or reads out of bounds. curve_statistics
// leaves out every point whose X or Y is NaN.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace quarvel::analysis {

namespace detail {

// Quotient as the data's number type asks for: floor division for integers.
template <class T>
T quotient(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        if (b == 0) return T{0};
        T q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    } else {
        return a / b;
    }
}

// Whether v is a usable magnitude (NaN never takes part in comparisons).
template <class T>
bool comparable(T v) {
    if constexpr (std::is_floating_point_v<T>) return !std::isnan(v);
    else return true;
}

}  // namespace detail

template <class X, class Y>
using CommonT = std::common_type_t<X, Y>;

template <class X, class Y>
struct PeakResult {
    X position{};          // X at the peak
    Y value{};             // the largest Y
    std::size_t index{0};  // the first index holding it
};

template <class T>
struct FwhmResult {
    T fwhm{};    // width, never negative (also when X decreases)
    T center{};  // halfway between the two half-maximum crossings
};

// Largest Y, ties to the lowest index. NaN values are passed over.
template <class X, class Y>
PeakResult<X, Y> search_peak(std::span<const X> xdata, std::span<const Y> ydata) {
    const std::size_t n = std::min(xdata.size(), ydata.size());
    PeakResult<X, Y> r;
    if (n == 0) return r;
    std::size_t best = 0;
    while (best + 1 < n && !detail::comparable(ydata[best])) ++best;
    if (!detail::comparable(ydata[best])) best = 0;  // all NaN: first point
    for (std::size_t i = best + 1; i < n; ++i)
        if (ydata[i] > ydata[best]) best = i;
    r.position = xdata[best];
    r.value = ydata[best];
    r.index = best;
    return r;
}

// Sum of X*Y over the sum of Y; 0 when the sum of Y is zero.
template <class X, class Y>
CommonT<X, Y> search_com(std::span<const X> xdata, std::span<const Y> ydata) {
    using T = CommonT<X, Y>;
    const std::size_t n = std::min(xdata.size(), ydata.size());
    T sxy{0}, sy{0};
    for (std::size_t i = 0; i < n; ++i) {
        sxy += static_cast<T>(xdata[i]) * static_cast<T>(ydata[i]);
        sy += static_cast<T>(ydata[i]);
    }
    if (sy == T{0}) return T{0};
    return detail::quotient(sxy, sy);
}

// Width at half the peak value, and its centre. `peak` and `index` are taken from
// search_peak when either is missing. The crossings are found by walking from the peak
// towards each end and interpolating linearly where Y drops below half maximum; a walk that
// runs off the curve stops at the first or last X.
template <class X, class Y>
FwhmResult<CommonT<X, Y>> search_fwhm(std::span<const X> xdata, std::span<const Y> ydata,
                                      std::optional<Y> peak = std::nullopt,
                                      std::optional<std::size_t> index = std::nullopt) {
    using T = CommonT<X, Y>;
    const std::size_t n = std::min(xdata.size(), ydata.size());
    FwhmResult<T> r;
    if (n == 0) return r;
    if (!peak || !index) {
        auto p = search_peak(xdata.first(n), ydata.first(n));
        peak = p.value;
        index = p.index;
    }
    const std::size_t ip = std::min(*index, n - 1);
    const Y hm = detail::quotient(*peak, Y{2});
    // A peak below its own half maximum (negative or NaN peak) has no crossings to find.
    if (!(ydata[ip] >= hm)) {
        r.center = static_cast<T>(xdata[ip]);
        return r;
    }
    auto x = [&](std::size_t i) { return static_cast<T>(xdata[i]); };
    auto y = [&](std::size_t i) { return static_cast<T>(ydata[i]); };
    // X where the line through points a and b reaches hm.
    auto cross = [&](std::size_t a, std::size_t b) {
        const T h = static_cast<T>(hm);
        return detail::quotient(T(h * (x(b) - x(a)) - y(a) * x(b) + y(b) * x(a)), T(y(b) - y(a)));
    };

    T lower;
    std::size_t i = ip;
    while (ydata[i] >= hm && i > 0) --i;
    if (ydata[i] >= hm) lower = x(0);
    else lower = cross(i, i + 1);

    T upper;
    i = ip;
    while (ydata[i] >= hm && i + 1 < n) ++i;
    if (ydata[i] >= hm) upper = x(n - 1);
    else upper = cross(i - 1, i);

    r.fwhm = upper - lower;
    if (r.fwhm < T{0}) r.fwhm = -r.fwhm;
    r.center = detail::quotient(T(upper + lower), T{2});
    return r;
}

// Minimum, maximum, mean and population standard deviation of Y; NaN values take no part.
// Integer data keep integer arithmetic: the mean and the variance are floor quotients (0, 7, 0
// gives mean 2 and std sqrt(11)), as every other quotient of the statistics.
struct YStats {
    double min{0}, max{0}, mean{0}, std{0};
};

template <class Y>
YStats y_stats(std::span<const Y> ydata) {
    YStats s;
    using Sum = std::conditional_t<std::is_integral_v<Y>, long long, double>;
    Sum sum{0};
    long long n = 0;
    for (Y v : ydata) {
        if (!detail::comparable(v)) continue;
        const double d = static_cast<double>(v);
        if (n == 0 || d < s.min) s.min = d;
        if (n == 0 || d > s.max) s.max = d;
        sum += static_cast<Sum>(v);
        ++n;
    }
    if (n == 0) return s;
    const Sum mean = detail::quotient(sum, static_cast<Sum>(n));
    Sum ss{0};
    for (Y v : ydata) {
        if (!detail::comparable(v)) continue;
        const Sum d = static_cast<Sum>(v) - mean;
        ss += d * d;
    }
    s.mean = static_cast<double>(mean);
    s.std = std::sqrt(static_cast<double>(detail::quotient(ss, static_cast<Sum>(n))));
    return s;
}

// Every value the statistics panel shows for one curve; all zero for an empty curve.
struct CurveStatistics {
    std::size_t points{0};
    double peak{0}, peakpos{0}, fwhm{0}, cfwhm{0}, com{0};
    double ymin{0}, ymax{0}, ymean{0}, ystd{0};
};

template <class X, class Y>
CurveStatistics curve_statistics(std::span<const X> xdata, std::span<const Y> ydata) {
    CurveStatistics s;
    std::size_t n = std::min(xdata.size(), ydata.size());
    xdata = xdata.first(n);
    ydata = ydata.first(n);
    // A point whose X or Y is not a number takes no part in any statistic (the plot skips
    // it too): the walks and sums run over the other points as if it were not there.
    std::vector<X> xs;
    std::vector<Y> ys;
    bool gaps = false;
    for (std::size_t i = 0; i < n && !gaps; ++i) gaps = !detail::comparable(xdata[i]) || !detail::comparable(ydata[i]);
    if (gaps) {
        for (std::size_t i = 0; i < n; ++i)
            if (detail::comparable(xdata[i]) && detail::comparable(ydata[i])) {
                xs.push_back(xdata[i]);
                ys.push_back(ydata[i]);
            }
        xdata = xs;
        ydata = ys;
        n = xs.size();
    }
    if (n == 0) return s;
    const auto p = search_peak(xdata, ydata);
    const auto f = search_fwhm(xdata, ydata, std::optional<Y>(p.value), std::optional<std::size_t>(p.index));
    const auto y = y_stats(ydata);
    s.points = n;
    s.peak = static_cast<double>(p.value);
    s.peakpos = static_cast<double>(p.position);
    s.fwhm = static_cast<double>(f.fwhm);
    s.cfwhm = static_cast<double>(f.center);
    s.com = static_cast<double>(search_com(xdata, ydata));
    s.ymin = y.min;
    s.ymax = y.max;
    s.ymean = y.mean;
    s.ystd = y.std;
    return s;
}

// The common cases, compiled once in the library.
extern template CurveStatistics curve_statistics<double, double>(std::span<const double>, std::span<const double>);
extern template CurveStatistics curve_statistics<double, long>(std::span<const double>, std::span<const long>);
extern template CurveStatistics curve_statistics<long, long>(std::span<const long>, std::span<const long>);

}  // namespace quarvel::analysis
