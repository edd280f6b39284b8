#pragma once
// The scan graph of the main window: the plot widget driven by the data events of the bus. It
// turns each event into curve-set operations, announces every new active curve with
// NewActiveElementEvent, and answers questions about the active curve.

#include <optional>
#include <string>

#include "events/EventHandler.hpp"
#include "graph/MyZorvagraph.hpp"

namespace quarvel::graph {

class SpecGraph : public Zorvagraph {
public:
    SpecGraph(const tk::Window& master, EventHandler& eventhandler, const tk::Options& options = {});
    ~SpecGraph() override;

    // Handlers of the data events, in the order they are registered.
    void putXdata(const Payload& data);
    void putYdata(const Payload& data);
    void putMondata(const Payload& data);
    void xremove(const Payload& data);
    void yremove(const Payload& data);
    void monremove();
    void putxlabel(const Payload& data);
    void reset(const Payload& data);
    void x_add(const Payload& data);
    void xmodify(const Payload& data);
    void ymodify(const Payload& data);
    void xupdate(const Payload& data);
    void yupdate(const Payload& data);
    void monupdate(const Payload& data);
    void fixlimit(const Payload& data);
    void resetlimit();
    void ask_active_el();
    void mapy1(const Payload& data);
    void mapy2(const Payload& data);

    // Fires NewActiveElementEvent with `name` (None when absent).
    void new_active_element(const std::optional<std::string>& name);

    // x_limits, y_limits, ydata (raw), xdata, yname, xname, moncounter, mondata; nullopt for
    // an absent answer and for any other option.
    std::optional<Value> getactiveconf(const std::string& option) const;

private:
    tk::Window master_;
    EventHandler& eh_;
};

}  // namespace quarvel::graph
