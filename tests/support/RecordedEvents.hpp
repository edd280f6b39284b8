#pragma once
// A recording consumer of the typed data events, for tests of their producers: the file page
// (through its event sink), the shared-memory page and the curve operations (through the bus).
// Every recorded event owns its arrays. Header-only; needs quarvel_events.
#include <string>
#include <variant>
#include <vector>

#include "events/DataEvents.hpp"

namespace quarvel::testing {

// One line per event: its name and the names it carries, as in
//   YNewDataEvent Det 12.1 <- Theta 12.1      XAddDataEvent Theta 13.1
//   MonNewDataEvent Mon 12.1 Mon 13.1         ResetEvent
inline std::string describe(const dataevents::AnyDataEvent& e) {
    namespace de = dataevents;
    std::string s(de::nameOf(e));
    std::visit(
        [&](const auto& x) {
            using E = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<E, de::XLabelDataEvent>) s += " " + x.xlabel;
            else if constexpr (std::is_same_v<E, de::YNewDataEvent>) s += " " + x.yname + " <- " + x.xname;
            else if constexpr (requires { x.monname; })
                for (const auto& m : x.monname) s += " " + m;
            else if constexpr (requires { x.xname; }) s += " " + x.xname;
            else if constexpr (requires { x.yname; }) s += " " + x.yname;
        },
        e);
    return s;
}

class EventRecorder {
public:
    EventRecorder() = default;
    // Records every data event fired on `eh` from now on, until the recorder goes.
    explicit EventRecorder(EventHandler& eh) : eh_(&eh) {
        for (auto name : dataevents::allNames())
            eh.register_(name, Callback("record", this, [this, name](const Args& a) {
                             const Payload none;
                             if (auto e = dataevents::read(name, a.data ? *a.data : none))
                                 events.push_back(*e);  // a copy owns its arrays
                         }));
    }
    ~EventRecorder() {
        if (eh_)
            for (auto name : dataevents::allNames()) eh_->unregister(name, Callback("record", this));
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // A sink for a producer that hands its events over directly (the file page's EventSink).
    auto sink() {
        return [this](dataevents::AnyDataEvent&& e) { events.push_back(std::move(e)); };
    }

    // describe() of each recorded event, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(describe(e));
        return out;
    }
    // names() and forget what was recorded.
    std::vector<std::string> take() {
        auto out = names();
        events.clear();
        return out;
    }
    // The last recorded event of type E; null when there is none.
    template <class E>
    const E* last() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (auto* e = std::get_if<E>(&*it)) return e;
        return nullptr;
    }

    std::vector<dataevents::AnyDataEvent> events;

private:
    EventHandler* eh_ = nullptr;
};

}  // namespace quarvel::testing
