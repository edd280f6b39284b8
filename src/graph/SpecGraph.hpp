#pragma once
// The scan graph of the main window: the plot widget driven by the data events of the bus. It
// turns each event into curve-set operations, announces every new active curve with
// NewActiveElementEvent, and answers questions about the active curve.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/DataEvents.hpp"
#include "events/EventHandler.hpp"
#include "graph/MyZorvagraph.hpp"

namespace quarvel::graph {

// The active curve as the graph holds it: what the fit hand-over reads.
struct ActiveElement {
    std::string yname;
    // The name of the X vector it is drawn over; none when it is drawn over its own X.
    std::optional<std::string> xname;
    std::vector<double> xdata, ydata;  // ydata raw, not divided by the monitor
    std::string moncounter = "none";   // the monitor's label, "none" without one
    std::vector<double> mondata;
};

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

    // The active curve; none when no curve is active.
    std::optional<ActiveElement> activeElement() const;
    // The axes' limits now shown: min, max.
    std::pair<double, double> xlimits() const;
    std::pair<double, double> ylimits() const;

    // The same answers by option name, for callers that name them: x_limits, y_limits, ydata
    // (raw), xdata, yname, xname, moncounter, mondata; nullopt for an absent answer and for any
    // other option.
    std::optional<Value> getactiveconf(const std::string& option) const;

private:
    tk::Window master_;
    EventHandler& eh_;
};

}  // namespace quarvel::graph
