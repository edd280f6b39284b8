#pragma once
// The data events of the scan graph, one C++ type each: the only place their names and fields
// are written. Producers fill a type and `fire` it; consumers `listen` with a function of the
// type. A misspelt event or field therefore does not compile, and the bus with its `Payload`
// stays what dumps and dynamic consumers see.
//
// Rules:
// - `E::name` is the bus name; `std::move(e).payload()` is the `data` keyword of the firing
//   (none for the events fired without argument); `E::from(payload)` reads it back and throws
//   PayloadError naming the key that is missing or of the wrong kind.
// - Arrays travel without copies: a producer's arrays are moved into the payload, and a
//   consumer sees the payload's real arrays in place (integer arrays are converted to reals
//   once). Such a view lives as long as the firing; copying an event (or a Samples) makes it
//   own its values, so a consumer that keeps an event copies it.
// - Toolkit-free; like the bus, for the GUI thread only.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "events/EventHandler.hpp"
#include "events/Payload.hpp"

namespace quarvel::dataevents {

// The numbers of one array field: owned by a producer, or seen in place in a payload.
class Samples {
public:
    Samples() = default;
    Samples(RealArray values) : data_(std::move(values)) {}
    Samples(IntArray values) : data_(std::move(values)) {}  // integer shared-memory arrays
    Samples(std::initializer_list<double> values) : data_(RealArray(values)) {}
    // A copy owns its values, whatever the original did.
    Samples(const Samples& other);
    Samples& operator=(const Samples& other);
    Samples(Samples&&) noexcept = default;
    Samples& operator=(Samples&&) noexcept = default;

    // The payload's array under `key`, seen in place (real) or converted (integer). Throws
    // PayloadError when the key is missing or holds no numeric array.
    static Samples view(const Payload& data, std::string_view key);
    static Samples view(const Payload&& data, std::string_view key) = delete;
    static Samples view(const Value& value);  // precondition: value.isArray()
    static Samples view(std::span<const double> values);  // the caller keeps them alive

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    bool isInteger() const { return std::holds_alternative<IntArray>(data_); }
    // The values as reals; for owned integers converted at the first call.
    std::span<const double> reals() const;
    RealArray toReals() const { return {reals().begin(), reals().end()}; }
    // The payload value: owned arrays are moved (integers stay integers), views copied.
    Value value() &&;
    // The values as an owned real array: moved when owned reals, else converted or copied.
    RealArray takeReals() &&;

    friend bool operator==(const Samples& a, const Samples& b) {
        return std::ranges::equal(a.reals(), b.reals());
    }

private:
    std::variant<RealArray, IntArray, std::span<const double>> data_;
    mutable RealArray converted_;  // the reals of owned integers
    mutable bool hasConverted_ = false;
};

// A payload made by moving each value in (an initializer list would copy the arrays): keys and
// values alternate.
inline void carryInto(Payload&) {}
template <class... Rest>
void carryInto(Payload& p, const char* key, Value value, Rest&&... rest) {
    p.set(key, std::move(value));
    carryInto(p, std::forward<Rest>(rest)...);
}
template <class... KeysAndValues>
Payload carry(KeysAndValues&&... kv) {
    Payload p;
    carryInto(p, std::forward<KeysAndValues>(kv)...);
    return p;
}

// A text usable as a template argument: the name of an event type.
template <std::size_t N>
struct EventName {
    char text[N];
    constexpr EventName(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// Events carrying an X vector: {xname, xdata}.
template <EventName N>
struct XData {
    static constexpr std::string_view name = N.view();
    std::string xname;
    Samples xdata;
    std::optional<Payload> payload() && {
        return carry("xname", std::move(xname), "xdata", std::move(xdata).value());
    }
    static XData from(const Payload& d) { return {d.text("xname"), Samples::view(d, "xdata")}; }
    static XData from(const Payload&&) = delete;  // its arrays would be seen in a dead payload
};

// Events changing the values of a curve: {yname, ydata}.
template <EventName N>
struct YData {
    static constexpr std::string_view name = N.view();
    std::string yname;
    Samples ydata;
    std::optional<Payload> payload() && {
        return carry("yname", std::move(yname), "ydata", std::move(ydata).value());
    }
    static YData from(const Payload& d) { return {d.text("yname"), Samples::view(d, "ydata")}; }
    static YData from(const Payload&&) = delete;  // its arrays would be seen in a dead payload
};

// Events naming one X vector: {xname}.
template <EventName N>
struct XName {
    static constexpr std::string_view name = N.view();
    std::string xname;
    std::optional<Payload> payload() && { return carry("xname", std::move(xname)); }
    static XName from(const Payload& d) { return {d.text("xname")}; }
};

// Events naming one curve: {yname}.
template <EventName N>
struct YName {
    static constexpr std::string_view name = N.view();
    std::string yname;
    std::optional<Payload> payload() && { return carry("yname", std::move(yname)); }
    static YName from(const Payload& d) { return {d.text("yname")}; }
};

// Monitor events: one label and one array per scan in view. The payload holds a list of labels
// and a list of arrays; a single label with a single array is read as well.
template <EventName N>
struct MonData {
    static constexpr std::string_view name = N.view();
    TextList monname;
    std::vector<Samples> mondata;
    std::optional<Payload> payload() &&;
    static MonData from(const Payload& d);
    static MonData from(const Payload&&) = delete;  // its arrays would be seen in a dead payload
};

// Events fired without argument.
template <EventName N>
struct Bare {
    static constexpr std::string_view name = N.view();
    std::optional<Payload> payload() && { return std::nullopt; }
    static Bare from(const Payload&) { return {}; }
};

using XNewDataEvent = XData<"XNewDataEvent">;
using XAddDataEvent = XData<"XAddDataEvent">;
using XModifyDataEvent = XData<"XModifyDataEvent">;
using XUpdateDataEvent = XData<"XUpdateDataEvent">;  // the new points only
using YModifyDataEvent = YData<"YModifyDataEvent">;
using YUpdateDataEvent = YData<"YUpdateDataEvent">;  // the new points only
using XRemoveDataEvent = XName<"XRemoveDataEvent">;
using YRemoveDataEvent = YName<"YRemoveDataEvent">;
using MapY1 = YName<"MapY1">;
using MapY2 = YName<"MapY2">;
using MonNewDataEvent = MonData<"MonNewDataEvent">;
using MonUpdateDataEvent = MonData<"MonUpdateDataEvent">;  // the new points only
using MonRemoveDataEvent = Bare<"MonRemoveDataEvent">;
using ResetLimitDataEvent = Bare<"ResetLimitDataEvent">;
using AskActiveElemEvent = Bare<"AskActiveElemEvent">;

// A curve over the X vector `xname` ("none": over no X); `color` overrides the look's colour.
struct YNewDataEvent {
    static constexpr std::string_view name = "YNewDataEvent";
    std::string yname;
    std::string xname;
    Samples ydata;
    std::optional<std::string> color{};
    std::optional<Payload> payload() &&;
    static YNewDataEvent from(const Payload& d);
    static YNewDataEvent from(const Payload&&) = delete;  // its arrays would be seen in a dead payload
};

struct XLabelDataEvent {
    static constexpr std::string_view name = "XLabelDataEvent";
    std::string xlabel;
    std::optional<Payload> payload() && { return carry("xlabel", std::move(xlabel)); }
    static XLabelDataEvent from(const Payload& d) { return {d.text("xlabel")}; }
};

// Fired without argument when nothing is kept.
struct ResetEvent {
    static constexpr std::string_view name = "ResetEvent";
    TextList keep{};
    std::optional<Payload> payload() &&;
    static ResetEvent from(const Payload& d);
};

// The x axis range; no limits (both none) lets the axis scale itself. In the payload a missing
// limit is the empty text; reading accepts numbers and texts holding one, and any other text
// counts as 0.
struct LimitDataEvent {
    static constexpr std::string_view name = "LimitDataEvent";
    std::optional<double> min{}, max{};
    std::optional<Payload> payload() &&;
    static LimitDataEvent from(const Payload& d);
};

// The graph's announcement of its active curve (none when there is none).
struct NewActiveElementEvent {
    static constexpr std::string_view name = "NewActiveElementEvent";
    std::optional<std::string> element{};
    std::optional<Payload> payload() &&;
    static NewActiveElementEvent from(const Payload& d);
};

// Every data event, in the order of the scan graph's handler table, then its announcement.
using AnyDataEvent =
    std::variant<XNewDataEvent, YNewDataEvent, MonNewDataEvent, XRemoveDataEvent, YRemoveDataEvent,
                 MonRemoveDataEvent, XLabelDataEvent, ResetEvent, XAddDataEvent, XModifyDataEvent,
                 YModifyDataEvent, XUpdateDataEvent, YUpdateDataEvent, MonUpdateDataEvent,
                 LimitDataEvent, ResetLimitDataEvent, AskActiveElemEvent, MapY1, MapY2,
                 NewActiveElementEvent>;

template <class E>
concept DataEvent = requires(E e, const Payload& p) {
    { E::name } -> std::convertible_to<std::string_view>;
    { std::move(e).payload() } -> std::same_as<std::optional<Payload>>;
    { E::from(p) } -> std::same_as<E>;
};

// The names of every type of AnyDataEvent, in its order.
const std::vector<std::string_view>& allNames();
std::string_view nameOf(const AnyDataEvent& e);

// Creates the event on `eh` (as producers do right before each firing) and fires it.
// Side effects: every consumer of the event runs before this returns; their failures pass
// out of here, as from EventHandler::event.
template <DataEvent E>
void fire(EventHandler& eh, E e, EventHandler::Id myid = std::nullopt) {
    const EventHandle h = eh.create(E::name, std::move(myid));
    if (auto p = std::move(e).payload()) eh.event(h, std::move(*p));
    else eh.event(h);
}
void fire(EventHandler& eh, AnyDataEvent e, EventHandler::Id myid = std::nullopt);

// A bus callback that reads the payload as E. `cbname` and `owner` are the callback's
// identity (dumps, unregister).
template <DataEvent E>
Callback on(std::string cbname, const void* owner, std::function<void(const E&)> fn) {
    return Callback::onData(std::move(cbname), owner,
                            [fn = std::move(fn)](const Payload& d) { fn(E::from(d)); });
}

// Registers `fn` for E on `eh`; `unlisten` with the same name and owner removes it.
template <DataEvent E>
EventHandle listen(EventHandler& eh, std::string cbname, const void* owner,
                   std::function<void(const E&)> fn) {
    return eh.register_(E::name, on<E>(std::move(cbname), owner, std::move(fn)));
}
template <DataEvent E>
void unlisten(EventHandler& eh, const std::string& cbname, const void* owner) {
    eh.unregister(E::name, Callback(cbname, owner));
}

// Reads a payload fired under `name` as its type; none for a name outside the vocabulary.
std::optional<AnyDataEvent> read(std::string_view name, const Payload& data);
std::optional<AnyDataEvent> read(std::string_view name, const Payload&& data) = delete;

// --- templates' out-of-line members ---------------------------------------------------------

template <EventName N>
std::optional<Payload> MonData<N>::payload() && {
    ArrayList arrays;
    arrays.reserve(mondata.size());
    for (auto& s : mondata) arrays.push_back(std::move(s).takeReals());
    return carry("monname", std::move(monname), "mondata", std::move(arrays));
}

std::vector<Samples> monitorArrays(const Payload& d, std::string_view key);

template <EventName N>
MonData<N> MonData<N>::from(const Payload& d) {
    return {d.textOrTexts("monname"), monitorArrays(d, "mondata")};
}

}  // namespace quarvel::dataevents
