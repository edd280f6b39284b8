/*
 * Flattens an AnyDataEvent into a FlatEvent by visiting the active alternative and copying
 * whichever of the known members it has, found with requires-expressions, so one function serves
 * every event type. text builds a one-line summary from the event's name plus the names or counts
 * its type calls for. shape then lists the payload's keys with their value kinds.
 */
#pragma once
// A data event flattened into one record whose fields the checks read by name, its arrays
// owned: for tests and benchmarks of producers whose expectations compare many kinds of event
// at once (the shared-memory page). Header-only; needs quarvel_events.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "events/DataEvents.hpp"

namespace quarvel::testing {

struct FlatEvent {
    std::string name{};
    std::string xlabel{}, xname{}, yname{};
    std::vector<double> xdata{}, ydata{};
    std::vector<std::string> monname{};
    std::vector<std::vector<double>> mondata{};
    std::optional<std::pair<double, double>> limits{};
    std::string text{};   // "YNewDataEvent Det <- Theta", "XUpdateDataEvent Theta +2", "LimitDataEvent 10 20"
    std::string shape{};  // the name and the kinds of the payload's values, by key
    const std::string& describe() const { return text; }
};

inline FlatEvent flatten(const dataevents::AnyDataEvent& any) {
    namespace de = dataevents;
    // Copies the samples' real values into an owned vector, so the record does not depend on the
    // event's storage.
    const auto owned = [](const de::Samples& s) {
        const auto r = s.reals();
        return std::vector<double>(r.begin(), r.end());
    };
    FlatEvent f;
    f.name = std::string(de::nameOf(any));
    // text starts as the event's name, and each branch below appends to it.
    f.text = f.name;
    std::visit(
        [&](const auto& x) {
            using E = std::decay_t<decltype(x)>;
            if constexpr (requires { x.xlabel; }) f.xlabel = x.xlabel;
            if constexpr (requires { x.xname; }) f.xname = x.xname;
            if constexpr (requires { x.yname; }) f.yname = x.yname;
            if constexpr (requires { x.xdata; }) f.xdata = owned(x.xdata);
            if constexpr (requires { x.ydata; }) f.ydata = owned(x.ydata);
            if constexpr (requires { x.monname; }) {
                f.monname = x.monname;
                for (const auto& m : x.mondata) f.mondata.push_back(owned(m));
                // Monitor events list every monitor name in text.
                for (const auto& m : x.monname) f.text += " " + m;
            }
            if constexpr (std::is_same_v<E, de::LimitDataEvent>) {
                // Limits are kept only when both min and max are set; otherwise the text ends in "
                // none".
                if (x.min && x.max) f.limits = std::pair(*x.min, *x.max);
                f.text += f.limits ? " " + shortestText(f.limits->first) + " " + shortestText(f.limits->second)
                                   : std::string(" none");
            } else if constexpr (std::is_same_v<E, de::XLabelDataEvent>) {
                f.text += " " + x.xlabel;
            } else if constexpr (std::is_same_v<E, de::YNewDataEvent>) {
                f.text += " " + x.yname + " <- " + x.xname;
            } else if constexpr (std::is_same_v<E, de::XUpdateDataEvent>) {
                // Update events show the name and how many samples were appended, as in "Theta
                // +2".
                f.text += " " + x.xname + " +" + std::to_string(x.xdata.size());
            } else if constexpr (std::is_same_v<E, de::YUpdateDataEvent>) {
                f.text += " " + x.yname + " +" + std::to_string(x.ydata.size());
            } else if constexpr (requires { x.monname; }) {
            } else if constexpr (requires { x.xname; }) {
                f.text += " " + x.xname;
            } else if constexpr (requires { x.yname; }) {
                f.text += " " + x.yname;
            }
            // payload() is called on an rvalue, so it works on a copy and leaves the visited event
            // untouched.
            E copy = x;
            f.shape = f.name;
            // With no payload, shape is just the name.
            if (auto p = std::move(copy).payload())
                for (const auto& [key, value] : *p) f.shape += " " + key + ":" + std::string(value.kind());
        },
        any);
    return f;
}

}  // namespace quarvel::testing
