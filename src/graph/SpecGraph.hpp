#pragma once
// The scan graph of the main window: the plot widget driven by the data events of the bus. It
// turns each event into curve-set operations, announces every new active curve with
// NewActiveElementEvent, and answers questions about the active curve.

#include <optional>
#include <string>

#include "events/DataEvents.hpp"
#include "events/EventHandler.hpp"
#include "graph/MyZorvagraph.hpp"

namespace quarvel::graph {

class SpecGraph : public Zorvagraph {
public:
    SpecGraph(const tk::Window& master, EventHandler& eventhandler, const tk::Options& options = {});
    ~SpecGraph() override;

    // Handlers of the data events, in the order they are registered.
    void putXdata(const dataevents::XNewDataEvent& e);
    void putYdata(const dataevents::YNewDataEvent& e);
    void putMondata(const dataevents::MonNewDataEvent& e);
    void xremove(const dataevents::XRemoveDataEvent& e);
    void yremove(const dataevents::YRemoveDataEvent& e);
    void monremove(const dataevents::MonRemoveDataEvent&);
    void putxlabel(const dataevents::XLabelDataEvent& e);
    void reset(const dataevents::ResetEvent& e);
    void x_add(const dataevents::XAddDataEvent& e);
    void xmodify(const dataevents::XModifyDataEvent& e);
    void ymodify(const dataevents::YModifyDataEvent& e);
    void xupdate(const dataevents::XUpdateDataEvent& e);
    void yupdate(const dataevents::YUpdateDataEvent& e);
    void monupdate(const dataevents::MonUpdateDataEvent& e);
    void fixlimit(const dataevents::LimitDataEvent& e);
    void resetlimit(const dataevents::ResetLimitDataEvent&);
    void ask_active_el(const dataevents::AskActiveElemEvent&);
    void mapy1(const dataevents::MapY1& e);
    void mapy2(const dataevents::MapY2& e);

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
