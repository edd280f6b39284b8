#pragma once
// A scan graph in an 800x600 root window under Xvfb, with helpers to fire the data events, to
// read what BLT shows and to move the mouse over the plot.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/DataEvents.hpp"
#include "events/EventHandler.hpp"
#include "graph/SpecGraph.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel::graph::testing {

using V = std::vector<double>;
namespace de = quarvel::dataevents;

class GraphFixture : public quarvel::tk::testing::TkFixture {
protected:
    void SetUp() override {
        TkFixture::SetUp();
        if (IsSkipped()) return;
        interp().call("wm", "geometry", ".", "800x600");
        graph = std::make_unique<SpecGraph>(root(), eh);
        graph->pack({{"fill", "both"}, {"expand", 1}});
        de::listen<de::NewActiveElementEvent>(eh, "record", this, [this](const de::NewActiveElementEvent& e) {
            actives.push_back(e.element ? Value(*e.element) : Value());
        });
        interp().update();
    }
    void TearDown() override {
        graph.reset();
        TkFixture::TearDown();
    }

    template <de::DataEvent E>
    void fire(E e) {
        de::fire(eh, std::move(e));
    }
    // A payload as a dynamic producer may build it.
    void fireRaw(std::string_view name, Payload data) { eh.event(eh.create(name), std::move(data)); }
    void fire(const std::string& name) { eh.event(eh.create(name)); }  // events outside the vocabulary

    // One scan: X, then one curve per Y.
    void scan(const std::string& key, const V& x, const std::vector<std::pair<std::string, V>>& ys) {
        fire(de::XNewDataEvent{"X " + key, x});
        for (const auto& [label, y] : ys) fire(de::YNewDataEvent{label + " " + key, "X " + key, y});
    }

    tk::Widget& g() { return graph->bgraph(); }
    // An option of the curve `name`, asked of its BLT element.
    std::string elem(const std::string& name, const char* option) {
        return g().call("element", "cget", bltElementName(name), option).str();
    }
    V vectorValues(const std::string& vec) {
        if (interp().call(vec, "length").as_int() == 0) return {};
        return interp().call(vec, "range", 0, "end").as_doubles();
    }
    V shown(const std::string& name) { return vectorValues(elem(name, "-ydata")); }
    V xshown(const std::string& name) { return vectorValues(elem(name, "-xdata")); }
    std::vector<std::string> elementNames() { return g().call("element", "names").as_strings(); }
    std::string axis(const char* name, const char* option) {
        return g().call("axis", "cget", name, option).str();
    }

    // Window coordinates of a graph point.
    std::pair<int, int> px(double x, double y) {
        interp().update();
        const auto v = g().call("transform", x, y).as_doubles();
        return {int(v.at(0)), int(v.at(1))};
    }
    void mouse(const std::string& event, std::pair<int, int> at, int state = 0) {
        interp().call("event", "generate", g(), event, "-x", at.first, "-y", at.second, "-state", state);
    }
    void dragWith(int button, std::pair<int, int> from, std::pair<int, int> to) {
        const std::string b = std::to_string(button);
        mouse("<ButtonPress-" + b + ">", from);
        mouse("<Motion>", to, button == 1 ? 256 : 512);
        mouse("<ButtonRelease-" + b + ">", to, button == 1 ? 256 : 512);
    }

    EventHandler eh;
    std::unique_ptr<SpecGraph> graph;
    std::vector<Value> actives;
};

}  // namespace quarvel::graph::testing
