/*
 * Implements the Maths-menu curve operations as free functions, with a SpecFunctions object that
 * wraps them and fires data events. The free functions (smoothed, derivative, combine,
 * manipulatedName) compute values and throw std::invalid_argument on bad input. Each SpecFunctions
 * method checks its input and computes its values, mostly through these functions, and fires its
 * events on eh_ only afterwards. A throw during the computation therefore reaches the bus with
 * nothing sent. combine carries both average and substract; their weights and divisor make it give
 * a mean or e minus b. manipulate is the only method that keeps state between calls: the three
 * remembered manip values.
 */
#include "analysis/SpecFunctions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace quarvel {

namespace {

// Everything before the first blank, or the whole name when it has none: "Det 5.1" gives "Det".
std::string firstWord(const std::string& name) { return name.substr(0, name.find(' ')); }

// The second blank-separated word; a name without one cannot name a computed curve.
std::string secondWord(const std::string& name) {
    const auto a = name.find(' ');
    if (a == std::string::npos) throw std::invalid_argument("curve name '" + name + "' has no scan key");
    const auto b = name.find(' ', a + 1);
    // "Det 5.1" gives "5.1"; "Det 5.1 x" also gives "5.1", because the count b - a - 1 stops
    // before the next blank.
    return name.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// A text typed for f(y), as a finite real; blanks around the number are allowed.
double toReal(const ManipValue& v, const char* what) {
    // A double is taken as it is, but infinities and NaN are refused like a text that does not
    // parse.
    if (const double* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) throw std::invalid_argument(std::string(what) + " is not a finite number");
        return *d;
    }
    const std::string& s = std::get<std::string>(v);
    // Only blanks and tabs are trimmed. A string that is empty or all blanks leaves b at npos and
    // falls through to the throw.
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    double out = 0;
    if (b != std::string::npos) {
        const char* first = s.data() + b;
        const char* last = s.data() + e + 1;
        // std::from_chars accepts a leading minus but not a plus, so a plus is skipped here: "
        // +2.5 " gives 2.5.
        if (*first == '+') ++first;
        const auto [ptr, ec] = std::from_chars(first, last, out);
        // The whole trimmed text must be consumed, so "2.5x" is refused. A value out of range is
        // reported through ec and refused too.
        if (ec == std::errc() && ptr == last && std::isfinite(out)) return out;
    }
    throw std::invalid_argument(std::string(what) + ": '" + s + "' is not a number");
}

// printf %g gives six significant digits with trailing zeros dropped: 0.5 prints as "0.5" and
// 1234567 as "1.23457e+06".
std::string g(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Every operation that takes X and Y calls this first, so using an index of x to read y stays in
// bounds.
void checkLengths(const RealArray& x, const RealArray& y) {
    if (x.size() != y.size())
        throw std::invalid_argument("curve has " + std::to_string(x.size()) + " X values but " +
                                    std::to_string(y.size()) + " Y values");
}

// One curve's points sorted by X, for the combination.
struct Sorted {
    RealArray x, y, mon;
};

// Points with NaN X are dropped before sorting, since NaN would break the ordering that the sort
// and the later binary searches need. The stable sort keeps points of equal X in their original
// order. mon is filled only for a curve with a monitor, whose length combine has already checked.
Sorted sortedByX(const GraphCurve& c) {
    std::vector<std::size_t> order;
    order.reserve(c.x.size());
    for (std::size_t i = 0; i < c.x.size(); ++i)
        if (!std::isnan(c.x[i])) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c.x[a] < c.x[b]; });
    Sorted s;
    for (std::size_t i : order) {
        s.x.push_back(c.x[i]);
        s.y.push_back(c.y[i]);
        if (c.hasMonitor()) s.mon.push_back(c.mondata[i]);
    }
    return s;
}

// Bounds are inclusive, so points at exactly low or high stay.
Sorted keepRange(const Sorted& s, double low, double high) {
    Sorted k;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        if (s.x[i] < low || s.x[i] > high) continue;
        k.x.push_back(s.x[i]);
        k.y.push_back(s.y[i]);
        if (!s.mon.empty()) k.mon.push_back(s.mon[i]);
    }
    return k;
}

}  // namespace

RealArray smoothed(const RealArray& y) {
    const std::size_t n = y.size();
    if (n < 3) throw std::invalid_argument("smoothing needs at least 3 points, the curve has " + std::to_string(n));
    RealArray out(y);
    // Each interior point becomes a weighted mean of itself and its two neighbours, with weights
    // 1/4, 1/2 and 1/4.
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = 0.25 * y[i - 1] + 0.5 * y[i] + 0.25 * y[i + 1];
    // The ends are set after the loop because they average the raw end value with the already
    // smoothed neighbour: y = 0, 4, 0 gives out = 1, 2, 1.
    out[0] = 0.5 * (y[0] + out[1]);
    out[n - 1] = 0.5 * (y[n - 1] + out[n - 2]);
    return out;
}

Derivative derivative(const RealArray& x, const RealArray& y) {
    checkLengths(x, y);
    const std::size_t n = x.size();
    std::vector<std::size_t> kept;  // start index of each kept interval
    RealArray slopes;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double dx = x[k + 1] - x[k];
        // Intervals whose |dX| is at most 1e-7 are left out, so repeated X values produce no
        // infinite slope.
        if (std::fabs(dx) > 1e-07) {
            kept.push_back(k);
            slopes.push_back((y[k + 1] - y[k]) / dx);
        }
    }
    const std::size_t m = kept.size();
    // Also reached with fewer than two points, as the loop then runs zero times.
    if (m == 0) throw std::invalid_argument("no two points of the curve have different X");
    Derivative d;
    // The result has m + 1 points. For example, x = 0, 1, 1, 2 with y = 0, 1, 2, 4 keeps intervals
    // 0 and 2, with slopes 1 and 2, and gives X 0, 1, 2 and D 1, 1.5, 2.
    d.y.assign(m + 1, 0.0);
    // Each interior value is the mean of the two kept slopes on either side of the point kept[i].
    for (std::size_t i = 1; i < m; ++i) d.y[i] = (slopes[i - 1] + slopes[i]) / 2;
    // The end values are the one-sided slopes of the first and last pair of points. When that pair
    // shares its X, the value beside it is used instead.
    d.y[0] = x[1] != x[0] ? (y[1] - y[0]) / (x[1] - x[0]) : d.y[1];
    d.y[m] = x[n - 1] != x[n - 2] ? (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]) : d.y[m - 1];
    d.x.assign(m + 1, 0.0);
    d.x[0] = x[0];
    // Interior positions sit at the start of each kept interval; the ends stay at the curve's
    // first and last X.
    for (std::size_t i = 1; i < m; ++i) d.x[i] = x[kept[i]];
    d.x[m] = x[n - 1];
    return d;
}

Combined combine(const std::vector<GraphCurve>& curves, const std::vector<double>& weights, double divisor) {
    if (curves.empty()) throw std::invalid_argument("no curve to combine");
    const std::size_t N = curves.size();
    for (const auto& c : curves) {
        checkLengths(c.x, c.y);
        // Each curve must have points, and a monitor, when present, must have one value per point.
        // These checks run before any arithmetic so that the index loops below stay in bounds.
        if (c.x.empty()) throw std::invalid_argument("curve '" + c.name + "' has no points");
        if (c.hasMonitor() && c.mondata.size() != c.x.size())
            throw std::invalid_argument("monitor of curve '" + c.name + "' has " + std::to_string(c.mondata.size()) +
                                        " values for " + std::to_string(c.x.size()) + " points");
    }
    // Only the first curve decides whether the result has a monitor; other curves add their
    // monitor when they have one.
    const bool withMon = curves[0].hasMonitor();
    const auto& first = curves[0];
    // The X vectors must match exactly, element by element. Any difference, even in order alone,
    // sends the curves down the interpolating path.
    const bool sameX = std::all_of(curves.begin(), curves.end(), [&](const GraphCurve& c) { return c.x == first.x; });

    Combined r;
    if (sameX) {
        r.x = first.x;
        r.y.assign(r.x.size(), 0.0);
        if (withMon) r.mon.assign(r.x.size(), 0.0);
        for (std::size_t c = 0; c < N; ++c)
            for (std::size_t p = 0; p < r.x.size(); ++p) {
                // weights is indexed by curve, so it needs one entry per curve.
                r.y[p] += weights[c] * curves[c].y[p];
                if (withMon && curves[c].hasMonitor()) r.mon[p] += curves[c].mondata[p];
            }
    } else {
        std::vector<Sorted> s;
        for (const auto& c : curves) s.push_back(sortedByX(c));
        // The common range runs from the largest first X to the smallest last X over all the
        // sorted curves.
        double low = -INFINITY, high = INFINITY;
        for (const auto& c : s) {
            if (c.x.empty()) throw std::invalid_argument("a curve has no X that is a number");
            low = std::max(low, c.x.front());
            high = std::min(high, c.x.back());
        }
        // After cutting, every curve's X lies within [low, high]. When the ranges do not overlap,
        // every curve ends up empty, nothing is produced and the final check throws.
        for (auto& c : s) c = keepRange(c, low, high);
        // The output takes the first curve's X values that lie within the common range.
        for (const double P : s[0].x) {
            double ysum = 0, msum = 0;
            bool reached = true;
            for (std::size_t c = 0; c < N && reached; ++c) {
                const auto& k = s[c];
                // i1: last X <= P; i2: first X >= P.
                const auto up = std::upper_bound(k.x.begin(), k.x.end(), P);
                const auto lo = std::lower_bound(k.x.begin(), k.x.end(), P);
                // P lies below every X or above every X of this curve. The walk stops here, and
                // the remaining X values of the first curve are not used.
                if (up == k.x.begin() || lo == k.x.end()) {
                    reached = false;
                    break;
                }
                // On an exact hit i1 >= i2 and the value is taken as it is; otherwise i1 = i2 - 1
                // and the two neighbours are mixed linearly.
                const std::size_t i1 = std::size_t(up - k.x.begin()) - 1, i2 = std::size_t(lo - k.x.begin());
                auto at = [&](const RealArray& v) {
                    if (i1 >= i2) return v[i1];
                    // A is the weight of the left point: with k.x = 0, 2 and P = 0.5, A = 0.75,
                    // giving 0.75*v[i1] + 0.25*v[i2].
                    const double A = (k.x[i2] - P) / (k.x[i2] - k.x[i1]);
                    return A * v[i1] + (1 - A) * v[i2];
                };
                ysum += weights[c] * at(k.y);
                if (!k.mon.empty()) msum += at(k.mon);
            }
            if (!reached) break;
            r.x.push_back(P);
            r.y.push_back(ysum);
            if (withMon) r.mon.push_back(msum);
        }
    }
    // The divisor applies to Y only; the monitor sum is divided by the number of curves. With
    // weights 1 and divisor N, both become means.
    for (double& v : r.y) v /= divisor;
    for (double& v : r.mon) v /= double(N);
    // Checked after the scaling. Reached when the ranges are disjoint or the first X of the first
    // curve lies outside another curve's X.
    if (r.x.empty()) throw std::invalid_argument("the curves have no X range in common");
    return r;
}

std::string manipulatedName(double factor, const std::string& yname, double offset, double constant) {
    // The offset is printed with its sign flipped, so the text reads as y minus offset. For
    // example, factor 2, offset -1 and constant 3 on "Det" give "2*(Det+1)+3"; a negative constant
    // brings its own minus from g.
    std::string name = g(factor) + "*(" + yname + (offset < 0 ? "+" : "-") + g(std::fabs(offset)) + ")" +
                       (constant >= 0 ? "+" : "") + g(constant);
    return factor < 0 ? " " + name : name;
}

// When eh is null the engine owns a handler. own_eh_ is declared before eh_, so it is constructed
// first and own_eh_.get() is valid in eh_'s initializer.
SpecFunctions::SpecFunctions(EventHandler* eh)
    : own_eh_(eh ? nullptr : std::make_unique<EventHandler>()), eh_(eh ? eh : own_eh_.get()) {}

void SpecFunctions::fireY(const std::string& yname, const std::string& xname, const RealArray& y) {
    // Every Y result goes out as a YNewDataEvent naming the curve and the X vector it is plotted
    // against.
    dataevents::fire(*eh_, dataevents::YNewDataEvent{yname, xname, y});
}

RealArray SpecFunctions::smooth(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                                const std::string& yname, bool event) {
    checkLengths(xdata, ydata);
    RealArray y = smoothed(ydata);
    if (event) fireY(yname, xname, y);
    return y;
}

RealArray SpecFunctions::forceymintozero(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                                         const std::string& yname, bool event) {
    checkLengths(xdata, ydata);
    // An empty curve is refused since it has no minimum to subtract.
    if (ydata.empty()) throw std::invalid_argument("the curve has no points");
    const double lowest = *std::min_element(ydata.begin(), ydata.end());
    RealArray y(ydata);
    // Shifting every value by the lowest one makes the minimum exactly zero: 3, 5, 4 becomes 0, 2,
    // 1.
    for (double& v : y) v -= lowest;
    if (event) fireY(yname, xname, y);
    return y;
}

RealArray SpecFunctions::swapsign(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                                  const std::string& yname, bool event) {
    checkLengths(xdata, ydata);
    RealArray y(ydata);
    for (double& v : y) v = -1.0 * v;
    if (event) fireY(yname, xname, y);
    return y;
}

Derivative SpecFunctions::numderiv(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                                   const std::string& yname, bool event) {
    Derivative d = derivative(xdata, ydata);
    if (event) {
        const std::string name = yname + "'";
        // With no interval dropped, the derivative keeps n points and d.x equals xdata, so no new
        // X vector is sent. Otherwise the new X vector is sent before the Y that needs its length.
        if (d.x.size() != xdata.size()) dataevents::fire(*eh_, dataevents::XNewDataEvent{xname, d.x});
        fireY(name, xname, d.y);
        // The derivative curve is mapped to the second Y axis.
        dataevents::fire(*eh_, dataevents::MapY2{name});
    }
    return d;
}

RealArray SpecFunctions::manipulate(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                                    const std::string& yname, std::optional<ManipValue> factor,
                                    std::optional<ManipValue> offset, std::optional<ManipValue> constant,
                                    bool event) {
    checkLengths(xdata, ydata);
    // All three values are converted before anything changes. A text that is not a number
    // therefore throws and leaves the remembered values as they were.
    const double f = factor ? toReal(*factor, "Factor") : manipfactor;
    const double o = offset ? toReal(*offset, "Offset") : manipoffset;
    const double c = constant ? toReal(*constant, "Constant") : manipconstant;
    RealArray y(ydata);
    for (double& v : y) v = f * (v - o) + c;
    // The values are remembered only once the computation has succeeded, and the next call reuses
    // them for any missing value.
    manipfactor = f, manipoffset = o, manipconstant = c;
    if (event) fireY(manipulatedName(f, yname, o, c), xname, y);
    return y;
}

Combined SpecFunctions::average(const std::vector<GraphCurve>& curves, bool event) {
    if (curves.empty()) throw std::invalid_argument("no curve to average");
    // The average is named after the last curve's counter: "Det 5.1" gives "Det 0.0".
    const std::string yname = firstWord(curves.back().name) + " 0.0";
    std::string xname, monname;
    for (const auto& c : curves)
        if (c.xname) {
            xname = firstWord(*c.xname) + " 0.0";
            break;
        }
    for (const auto& c : curves)
        if (c.moncounter != "none") {
            monname = firstWord(c.moncounter) + " 0.0";
            break;
        }
    const std::size_t N = curves.size();
    // Equal weights of 1 and divisor N give the plain mean of Y; the monitor is averaged the same
    // way.
    Combined r = combine(curves, std::vector<double>(N, 1.0), double(N));
    if (event) {
        // The X vector named by the following Y event is sent before that event.
        dataevents::fire(*eh_, dataevents::XAddDataEvent{xname, r.x});
        fireY(yname, xname, r.y);
        if (curves[0].hasMonitor()) {
            dataevents::MonNewDataEvent mon;
            // The event carries each input curve's monitor name and data in input order, followed
            // by the averaged monitor under monname.
            for (const auto& c : curves) mon.monname.push_back(c.moncounter), mon.mondata.emplace_back(c.mondata);
            mon.monname.push_back(monname);
            mon.mondata.emplace_back(r.mon);
            dataevents::fire(*eh_, std::move(mon));
        }
    }
    return r;
}

Combined SpecFunctions::substract(const GraphCurve& b, const GraphCurve& e, bool event) {
    // Counter and scan key of e are joined after "delta": "Det 5.1" gives "deltaDet5.1". A name
    // without a blank throws here, before any event is sent.
    const std::string yname = "delta" + firstWord(e.name) + secondWord(e.name);
    if (!e.xname) throw std::invalid_argument("the X vector of curve '" + e.name + "' has no name in the graph");
    // Computed at b's X within the common range: an X vector of its own, as the differences of
    // several curves have several X and a shared vector would hold the last one only.
    const std::string xname = firstWord(*e.xname) + " of " + yname + " 0.0";
    const std::string monname = e.moncounter != "none" ? firstWord(e.moncounter) + " 0.0" : "";
    // Weights -1 for b and 1 for e with divisor 1 give e - b at b's X; the monitor result is the
    // mean of both monitors.
    Combined r = combine({b, e}, {-1.0, 1.0}, 1.0);
    if (event) {
        dataevents::fire(*eh_, dataevents::XAddDataEvent{xname, r.x});
        fireY(yname, xname, r.y);
        // Monitors are sent only when b has one, as only then is r.mon filled.
        if (b.hasMonitor())
            dataevents::fire(*eh_, dataevents::MonNewDataEvent{{b.moncounter, e.moncounter, monname},
                                                               {b.mondata, e.mondata, r.mon}});
        dataevents::fire(*eh_, dataevents::MapY2{yname});
    }
    return r;
}

}  // namespace quarvel
