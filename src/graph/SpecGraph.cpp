#include "graph/SpecGraph.hpp"

#include <charconv>
#include <vector>

#include "graph/LookCycle.hpp"

namespace quarvel::graph {

namespace {

// The handlers in their order of registration.
struct HandlerEntry {
    const char* event;
    const char* name;
    void (SpecGraph::*onData)(const Payload&);
    void (SpecGraph::*onFire)();
};

constexpr HandlerEntry kHandlers[] = {
    {"XNewDataEvent", "putXdata", &SpecGraph::putXdata, nullptr},
    {"YNewDataEvent", "putYdata", &SpecGraph::putYdata, nullptr},
    {"MonNewDataEvent", "putMondata", &SpecGraph::putMondata, nullptr},
    {"XRemoveDataEvent", "xremove", &SpecGraph::xremove, nullptr},
    {"YRemoveDataEvent", "yremove", &SpecGraph::yremove, nullptr},
    {"MonRemoveDataEvent", "monremove", nullptr, &SpecGraph::monremove},
    {"XLabelDataEvent", "putxlabel", &SpecGraph::putxlabel, nullptr},
    {"ResetEvent", "reset", &SpecGraph::reset, nullptr},
    {"XAddDataEvent", "x_add", &SpecGraph::x_add, nullptr},
    {"XModifyDataEvent", "xmodify", &SpecGraph::xmodify, nullptr},
    {"YModifyDataEvent", "ymodify", &SpecGraph::ymodify, nullptr},
    {"XUpdateDataEvent", "xupdate", &SpecGraph::xupdate, nullptr},
    {"YUpdateDataEvent", "yupdate", &SpecGraph::yupdate, nullptr},
    {"MonUpdateDataEvent", "monupdate", &SpecGraph::monupdate, nullptr},
    {"LimitDataEvent", "fixlimit", &SpecGraph::fixlimit, nullptr},
    {"ResetLimitDataEvent", "resetlimit", nullptr, &SpecGraph::resetlimit},
    {"AskActiveElemEvent", "ask_active_el", nullptr, &SpecGraph::ask_active_el},
    {"MapY1", "mapy1", &SpecGraph::mapy1, nullptr},
    {"MapY2", "mapy2", &SpecGraph::mapy2, nullptr},
};

// A limit of LimitDataEvent: a number, a text holding one, or the empty text (nullopt).
// Any other text counts as 0.
std::optional<double> limitValue(const Value& v) {
    if (v.is<double>()) return std::get<double>(v.variant());
    if (v.is<std::int64_t>()) return double(std::get<std::int64_t>(v.variant()));
    if (v.is<std::string>()) {
        const auto& s = std::get<std::string>(v.variant());
        if (s.empty()) return std::nullopt;
        const auto first = s.find_first_not_of(' ');
        const auto last = s.find_last_not_of(' ');
        if (first == std::string::npos) return 0.0;
        double d = 0;
        const auto [ptr, ec] = std::from_chars(s.data() + first, s.data() + last + 1, d);
        if (ec != std::errc() || ptr != s.data() + last + 1) return 0.0;
        return d;
    }
    return 0.0;
}

}  // namespace

SpecGraph::SpecGraph(const tk::Window& master, EventHandler& eventhandler, const tk::Options& options)
    : Zorvagraph(master, [this](const std::string& name) { new_active_element(name); }, options, &eventhandler),
      master_(master),
      eh_(eventhandler) {
    for (const auto& h : kHandlers) {
        if (h.onData)
            eh_.register_(h.event, Callback::onData(h.name, this, [this, f = h.onData](const Payload& d) { (this->*f)(d); }));
        else
            eh_.register_(h.event, Callback::onFire(h.name, this, [this, f = h.onFire] { (this->*f)(); }));
    }
}

SpecGraph::~SpecGraph() {
    for (const auto& h : kHandlers) eh_.unregister(h.event, Callback(h.name, this));
}

void SpecGraph::putXdata(const Payload& d) {
    const std::string name = d.text("xname");
    const auto values = d.reals("xdata");
    resetLookCounter();
    curves().setx(name, values);
}

void SpecGraph::putYdata(const Payload& d) {
    const std::string yname = d.text("yname"), xname = d.text("xname");
    const auto values = d.reals("ydata");
    std::optional<std::string> colour;
    if (d.has("color")) colour = d.text("color");
    curves().conf = getnewconf();
    curves().sety(yname, xname, values, colour);
}

void SpecGraph::putMondata(const Payload& d) { curves().setmon(d.textOrTexts("monname"), d.arrayOrArrays("mondata")); }

void SpecGraph::xremove(const Payload& d) { curves().removex(d.text("xname")); }

void SpecGraph::yremove(const Payload& d) {
    const std::string name = d.text("yname");
    curves().forget(name);
    curves().removey(name);
}

void SpecGraph::monremove() { curves().setmon({"none"}, {}); }

void SpecGraph::putxlabel(const Payload& d) { setXLabel(d.text("xlabel")); }

void SpecGraph::reset(const Payload& d) {
    const TextList keep = d.has("keep") ? d.textOrTexts("keep") : TextList{};
    curves().resetall(keep);
    reset_scale();
}

void SpecGraph::x_add(const Payload& d) { curves().addx(d.text("xname"), d.reals("xdata")); }
void SpecGraph::xmodify(const Payload& d) { curves().modify_x(d.text("xname"), d.reals("xdata")); }
void SpecGraph::ymodify(const Payload& d) { curves().modify_y(d.text("yname"), d.reals("ydata")); }
void SpecGraph::xupdate(const Payload& d) { curves().updatex(d.text("xname"), d.reals("xdata")); }
void SpecGraph::yupdate(const Payload& d) { curves().updatey(d.text("yname"), d.reals("ydata")); }

void SpecGraph::monupdate(const Payload& d) {
    curves().updatemon(d.textOrTexts("monname"), d.arrayOrArrays("mondata"));
}

void SpecGraph::fixlimit(const Payload& d) {
    const auto lo = limitValue(d.at("min"));
    const auto hi = limitValue(d.at("max"));
    auto& g = bgraph();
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

void SpecGraph::resetlimit() { bgraph().call("xaxis", "configure", "-min", "", "-max", ""); }

void SpecGraph::ask_active_el() { new_active_element(curves().activeelem()); }

void SpecGraph::mapy1(const Payload& d) { curves().mapCurve(d.text("yname"), "y"); }
void SpecGraph::mapy2(const Payload& d) { curves().mapCurve(d.text("yname"), "y2"); }

void SpecGraph::new_active_element(const std::optional<std::string>& name) {
    const EventHandle h = eh_.create("NewActiveElementEvent");
    eh_.event(h, Payload{{"name", name ? Value(*name) : Value()}});
}

std::optional<Value> SpecGraph::getactiveconf(const std::string& option) const {
    const Graphelement* e = curves().active();
    const auto limits = [&](const char* axis) {
        return Value(bgraph().call(axis, "limits").as_doubles());
    };
    if (option == "x_limits") return limits("xaxis");
    if (option == "y_limits") return limits("yaxis");
    if (option == "ydata") return Value(e ? e->getydata() : RealArray{});
    if (option == "xdata") return Value(e ? e->getxdata() : RealArray{});
    if (option == "yname") return e ? std::optional<Value>(e->name()) : std::nullopt;
    if (option == "xname") {
        if (!e) return Value("");
        const auto name = curves().xnameOf(*e);
        return name ? std::optional<Value>(*name) : std::nullopt;
    }
    if (option == "moncounter") return Value(e ? e->moncounter() : std::string("none"));
    if (option == "mondata") return Value(e ? e->mondata() : RealArray{});
    return std::nullopt;
}

}  // namespace quarvel::graph
