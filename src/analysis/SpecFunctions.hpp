#pragma once
// Curve operations of the Maths menu without any window: smoothing, derivative, minimum to zero,
// sign swap, the linear rescaling f(y) = factor*(y - offset) + constant, and the combination of
// several curves behind average and difference.
//
// The engine never touches the graph: with `event` true each operation hands its result to the
// scan graph by firing the graph's data events on the bus (created right before each firing),
// and the graph adds or replaces curves as it receives them. Delivery is synchronous, so a
// failure of the graph's handling reaches the caller as an exception, like the engine's own.
//
// Errors: every failure (too few points, a factor that is no number, a curve name without the
// words a computed name needs, curves without a common X range) throws std::invalid_argument
// with a message naming the input and the problem; events already fired stay fired.
// Values: inputs are reals (integer Y given as reals); results are always reals, so smoothing
// an integer-typed curve keeps the filter's fractions. Costs: linear in the points, except the
// combination of curves on different X (n log n sort, then a linear walk).
// Threads: the GUI thread that owns the handler.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "events/DataEvents.hpp"
#include "events/EventHandler.hpp"

namespace quarvel {

// One curve of the graph as the curve actions read it.
struct GraphCurve {
    std::string name;                   // "Det 5.1": counter, blank, scan key
    std::optional<std::string> xname;   // the name the graph's X mapping holds its X vector under
    RealArray x, y;
    std::string moncounter = "none";    // "none" when it has no monitor
    RealArray mondata;                  // empty when it has no monitor
    bool hasMonitor() const { return !mondata.empty(); }
};

// The outcome of a combination; `mon` is filled when the first curve has a monitor.
struct Combined {
    RealArray x, y, mon;
};

// Weighted sum of N curves divided by `divisor`; monitors enter with weight 1, divided by N.
// Curves sharing the first curve's X are summed index by index; otherwise each is sorted by X
// (stable; points whose X is not a number are left out), cut to the common X range and
// interpolated linearly at the first curve's X, stopping at the first X some curve cannot reach.
Combined combine(const std::vector<GraphCurve>& curves, const std::vector<double>& weights, double divisor);

// The derivative's values D at positions P.
struct Derivative {
    RealArray x, y;
};
// Mean of neighbouring slopes, intervals with |dX| <= 1e-7 left out; throws when none remains.
Derivative derivative(const RealArray& x, const RealArray& y);
// Three-point binomial filter; throws with fewer than three points.
RealArray smoothed(const RealArray& y);

// A number for f(y): a real, or a text to convert.
using ManipValue = std::variant<double, std::string>;

// Name of a rescaled curve: "%g*(%s%s%g)%s%g", a blank in front when the factor is negative.
std::string manipulatedName(double factor, const std::string& yname, double offset, double constant);

class SpecFunctions {
public:
    // Without a handler the engine fires on a private one.
    explicit SpecFunctions(EventHandler* eh = nullptr);

    // Each returns the new values. Side effects: with `event`, the events below on the bus.
    // smooth, forceymintozero, swapsign: YNewDataEvent for the curve `yname` itself.
    RealArray smooth(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                     const std::string& yname, bool event = true);
    RealArray forceymintozero(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                              const std::string& yname, bool event = true);
    RealArray swapsign(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                       const std::string& yname, bool event = true);
    // XNewDataEvent (only when points were dropped), YNewDataEvent and MapY2 for yname + "'".
    Derivative numderiv(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                        const std::string& yname, bool event = true);
    // A missing value takes the remembered one; the three values are remembered afterwards.
    // YNewDataEvent for the new curve named by manipulatedName().
    RealArray manipulate(const RealArray& xdata, const RealArray& ydata, const std::string& xname,
                         const std::string& yname, std::optional<ManipValue> factor = std::nullopt,
                         std::optional<ManipValue> offset = std::nullopt,
                         std::optional<ManipValue> constant = std::nullopt, bool event = true);

    // Average of the curves (graph order), named after the last curve, the first X vector found
    // in the mapping and the first monitor: XAddDataEvent, YNewDataEvent, MonNewDataEvent when
    // the first curve has a monitor.
    Combined average(const std::vector<GraphCurve>& curves, bool event = true);
    // e - b as the curve "delta<counter><scan key of e>" on the second Y axis, over its own X
    // "<X counter of e> of <curve> 0.0": XAddDataEvent, YNewDataEvent, MonNewDataEvent when b
    // has a monitor, MapY2.
    Combined substract(const GraphCurve& b, const GraphCurve& e, bool event = true);

    double manipfactor = 1.0;
    double manipoffset = 0.0;
    double manipconstant = 0.0;

    EventHandler& eventhandler() { return *eh_; }

private:
    void fireY(const std::string& yname, const std::string& xname, const RealArray& y);

    std::unique_ptr<EventHandler> own_eh_;
    EventHandler* eh_;
};

}  // namespace quarvel
