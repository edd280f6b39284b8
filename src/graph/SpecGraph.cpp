/*
 * Ties the plot widget to the event bus. A table of event types, handler names and member pointers
 * is walked once in the constructor to subscribe each member and once in the destructor to
 * unsubscribe it, with this graph as the key. Each handler turns one event into a curve-set
 * operation, a label change or an x-axis configuration call. The active curve is read through
 * activeElement and, by option name, getactiveconf, while new_active_element is given to the base
 * class as its callback, so a change of active curve goes out as NewActiveElementEvent on the same
 * bus.
 */
#include "graph/SpecGraph.hpp"

#include <tuple>
#include <vector>

#include "graph/LookCycle.hpp"

namespace quarvel::graph {

namespace {

namespace de = dataevents;

// One row of the handler table: the event (by its type), the handler's name and member.
template <de::DataEvent E>
struct Row {
    // The name under which the subscription is made and later removed; it must match in both
    // places.
    const char* handler;
    void (SpecGraph::*member)(const E&);
};

// The handlers in their order of registration.
const auto kHandlers = std::tuple{
    Row<de::XNewDataEvent>{"putXdata", &SpecGraph::putXdata},
    Row<de::YNewDataEvent>{"putYdata", &SpecGraph::putYdata},
    Row<de::MonNewDataEvent>{"putMondata", &SpecGraph::putMondata},
    Row<de::XRemoveDataEvent>{"xremove", &SpecGraph::xremove},
    Row<de::YRemoveDataEvent>{"yremove", &SpecGraph::yremove},
    Row<de::MonRemoveDataEvent>{"monremove", &SpecGraph::monremove},
    Row<de::XLabelDataEvent>{"putxlabel", &SpecGraph::putxlabel},
    Row<de::ResetEvent>{"reset", &SpecGraph::reset},
    Row<de::XAddDataEvent>{"x_add", &SpecGraph::x_add},
    Row<de::XModifyDataEvent>{"xmodify", &SpecGraph::xmodify},
    Row<de::YModifyDataEvent>{"ymodify", &SpecGraph::ymodify},
    Row<de::XUpdateDataEvent>{"xupdate", &SpecGraph::xupdate},
    Row<de::YUpdateDataEvent>{"yupdate", &SpecGraph::yupdate},
    Row<de::MonUpdateDataEvent>{"monupdate", &SpecGraph::monupdate},
    Row<de::LimitDataEvent>{"fixlimit", &SpecGraph::fixlimit},
    Row<de::ResetLimitDataEvent>{"resetlimit", &SpecGraph::resetlimit},
    Row<de::AskActiveElemEvent>{"ask_active_el", &SpecGraph::ask_active_el},
    Row<de::MapY1>{"mapy1", &SpecGraph::mapy1},
    Row<de::MapY2>{"mapy2", &SpecGraph::mapy2},
};

// Calls f once per row in the tuple's order through a fold expression; f must accept a Row of
// every event type in the table.
template <class F>
void forEachRow(F&& f) {
    std::apply([&](const auto&... row) { (f(row), ...); }, kHandlers);
}

// One real array per monitor entry, in the entries' order.
CurveSet::Arrays monitorValues(const std::vector<de::Samples>& mondata) {
    CurveSet::Arrays out;
    out.reserve(mondata.size());
    for (const auto& m : mondata) out.push_back(m.toReals());
    return out;
}

}  // namespace

SpecGraph::SpecGraph(const tk::Window& master, EventHandler& eventhandler, const tk::Options& options)
    : Zorvagraph(master, [this](const std::string& name) { new_active_element(name); }, options, &eventhandler),
      master_(master),
      eh_(eventhandler) {
    // Each row subscribes a lambda that holds a copy of the member pointer and calls it on this
    // graph; this is also passed as the subscription key.
    forEachRow([this]<class E>(const Row<E>& row) {
        de::listen<E>(eh_, row.handler, this, [this, f = row.member](const E& e) { (this->*f)(e); });
    });
}

// Removes each subscription by the same name and key, so the bus no longer calls into a destroyed
// graph.
SpecGraph::~SpecGraph() {
    forEachRow([this]<class E>(const Row<E>& row) { de::unlisten<E>(eh_, row.handler, this); });
}

void SpecGraph::putXdata(const de::XNewDataEvent& e) {
    // New X data restarts the look counter before the X vector is stored.
    resetLookCounter();
    curves().setx(e.xname, e.xdata.reals());
}

void SpecGraph::putYdata(const de::YNewDataEvent& e) {
    // The configuration is refreshed before sety so the new curve is stored with it.
    curves().conf = getnewconf();
    curves().sety(e.yname, e.xname, e.ydata.reals(), e.color);
}

void SpecGraph::putMondata(const de::MonNewDataEvent& e) { curves().setmon(e.monname, monitorValues(e.mondata)); }

void SpecGraph::xremove(const de::XRemoveDataEvent& e) { curves().removex(e.xname); }

void SpecGraph::yremove(const de::YRemoveDataEvent& e) {
    // The curve is forgotten before it is removed from the set.
    curves().forget(e.yname);
    curves().removey(e.yname);
}

// The monitor falls back to the label "none" with no data, the same label used elsewhere for no
// monitor.
void SpecGraph::monremove(const de::MonRemoveDataEvent&) { curves().setmon({"none"}, {}); }

void SpecGraph::putxlabel(const de::XLabelDataEvent& e) { setXLabel(e.xlabel); }

void SpecGraph::reset(const de::ResetEvent& e) {
    // The curves are reset first, keeping what e.keep asks for, then the axis scale.
    curves().resetall(e.keep);
    reset_scale();
}

void SpecGraph::x_add(const de::XAddDataEvent& e) { curves().addx(e.xname, e.xdata.reals()); }
void SpecGraph::xmodify(const de::XModifyDataEvent& e) { curves().modify_x(e.xname, e.xdata.reals()); }
void SpecGraph::ymodify(const de::YModifyDataEvent& e) { curves().modify_y(e.yname, e.ydata.reals()); }
void SpecGraph::xupdate(const de::XUpdateDataEvent& e) { curves().updatex(e.xname, e.xdata.reals()); }
void SpecGraph::yupdate(const de::YUpdateDataEvent& e) { curves().updatey(e.yname, e.ydata.reals()); }

void SpecGraph::monupdate(const de::MonUpdateDataEvent& e) {
    curves().updatemon(e.monname, monitorValues(e.mondata));
}

void SpecGraph::fixlimit(const de::LimitDataEvent& e) {
    const auto lo = e.min, hi = e.max;
    auto& g = bgraph();
    // Without a lower limit any upper limit is ignored and both x-axis limits are cleared.
    // Example: min 5 and max 2 are swapped to 2..5; min 3 and max 3 give 3..4.
    if (!lo) {
        g.call("xaxis", "configure", "-min", "", "-max", "");
    } else if (hi && *lo < *hi) {
        g.call("xaxis", "configure", "-min", *lo, "-max", *hi);
    } else if (hi && *lo > *hi) {
        g.call("xaxis", "configure", "-min", *hi, "-max", *lo);
    } else {
        // Equal limits (or no upper one): one unit from the lower limit.
        g.call("xaxis", "configure", "-min", *lo, "-max", *lo + 1);
    }
}

// The same configuration as fixlimit with no lower limit.
void SpecGraph::resetlimit(const de::ResetLimitDataEvent&) { bgraph().call("xaxis", "configure", "-min", "", "-max", ""); }

// Announces the current active curve again, or none when there is no active curve.
void SpecGraph::ask_active_el(const de::AskActiveElemEvent&) { new_active_element(curves().activeelem()); }

void SpecGraph::mapy1(const de::MapY1& e) { curves().mapCurve(e.yname, "y"); }
void SpecGraph::mapy2(const de::MapY2& e) { curves().mapCurve(e.yname, "y2"); }

void SpecGraph::new_active_element(const std::optional<std::string>& name) {
    de::fire(eh_, de::NewActiveElementEvent{name});
}

std::optional<ActiveElement> SpecGraph::activeElement() const {
    const Graphelement* e = curves().active();
    if (!e) return std::nullopt;
    // Copies the active curve's data so the answer stays valid after the curve set changes.
    return ActiveElement{.yname = e->name(),
                         .xname = curves().xnameOf(*e),
                         .xdata = e->getxdata(),
                         .ydata = e->getydata(),
                         .moncounter = e->moncounter(),
                         .mondata = e->mondata()};
}

namespace {
// Takes the first two numbers of the axis' limits; fewer than two give (0, 0).
std::pair<double, double> axisLimits(const tk::Graph& g, const char* axis) {
    const auto l = g.call(axis, "limits").as_doubles();
    return l.size() >= 2 ? std::pair(l[0], l[1]) : std::pair(0.0, 0.0);
}
}  // namespace

std::pair<double, double> SpecGraph::xlimits() const { return axisLimits(bgraph(), "xaxis"); }
std::pair<double, double> SpecGraph::ylimits() const { return axisLimits(bgraph(), "yaxis"); }

std::optional<Value> SpecGraph::getactiveconf(const std::string& option) const {
    const auto limits = [](std::pair<double, double> l) { return Value(RealArray{l.first, l.second}); };
    // The limits are answered even when no curve is active; every later option depends on the
    // active curve.
    if (option == "x_limits") return limits(xlimits());
    if (option == "y_limits") return limits(ylimits());
    const auto e = activeElement();
    // Without an active curve the data options give empty arrays and moncounter gives "none".
    if (option == "ydata") return Value(e ? e->ydata : RealArray{});
    if (option == "xdata") return Value(e ? e->xdata : RealArray{});
    if (option == "yname") return e ? std::optional<Value>(e->yname) : std::nullopt;
    // An empty string means no active curve, while nullopt means an active curve drawn over its
    // own X.
    if (option == "xname") {
        if (!e) return Value("");
        return e->xname ? std::optional<Value>(*e->xname) : std::nullopt;
    }
    if (option == "moncounter") return Value(e ? e->moncounter : std::string("none"));
    if (option == "mondata") return Value(e ? e->mondata : RealArray{});
    return std::nullopt;
}

}  // namespace quarvel::graph
