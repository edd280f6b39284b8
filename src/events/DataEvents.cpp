/*
 * Implements the conversions between typed data events and bus payloads. Samples holds an array
 * field in one of three forms: owned reals, owned integers, or a span into reals that someone else
 * keeps alive. Every path that copies or hands over its values goes through reals, toReals, value
 * or takeReals. Each event type's payload moves its fields into a Payload through carry, and from
 * reads them back. read and allNames walk AnyDataEvent at compile time, so a bus name maps to the
 * alternative of that name.
 */
#include "events/DataEvents.hpp"

#include "base/Overloaded.hpp"

#include <charconv>

namespace quarvel::dataevents {

namespace {


RealArray intsToReals(std::span<const std::int64_t> ints) { return RealArray(ints.begin(), ints.end()); }

// A limit as the payload carries it: a number, a text holding one, or the empty text (none).
std::optional<double> limitValue(const Value& v) {
    if (v.is<double>()) return std::get<double>(v.variant());
    if (v.is<std::int64_t>()) return double(std::get<std::int64_t>(v.variant()));
    if (v.is<std::string>()) {
        const auto& s = std::get<std::string>(v.variant());
        // The empty text is how payload writes a missing limit, so only it reads back as none.
        if (s.empty()) return std::nullopt;
        const auto first = s.find_first_not_of(' ');
        const auto last = s.find_last_not_of(' ');
        // A text of spaces only gives 0 rather than none.
        if (first == std::string::npos) return 0.0;
        double d = 0;
        const auto [ptr, ec] = std::from_chars(s.data() + first, s.data() + last + 1, d);
        // The trimmed text must parse in full: " 3.5 " gives 3.5, while "3.5x" stops early and
        // gives 0.
        if (ec != std::errc() || ptr != s.data() + last + 1) return 0.0;
        return d;
    }
    // Any other kind of value also reads as 0.
    return 0.0;
}

}  // namespace

// ---- Samples ---------------------------------------------------------------------------------

Samples::Samples(const Samples& other) {
    // Only owned integers stay integers. An owned real array is copied, and a span view becomes an
    // owned copy of its reals, so the copy never refers to the original's storage. The cached
    // conversion is not copied; it is redone on first use.
    if (other.isInteger()) data_ = std::get<IntArray>(other.data_);
    else data_ = other.toReals();
}

Samples& Samples::operator=(const Samples& other) {
    // Builds the owning copy first and then move-assigns it, so a view is never copied as a view.
    if (this != &other) *this = Samples(other);
    return *this;
}

Samples Samples::view(const Value& v) {
    Samples s;
    if (auto* r = std::get_if<RealArray>(&v.variant())) s.data_ = std::span<const double>(*r);
    else if (auto* i = std::get_if<IntArray>(&v.variant())) s.data_ = intsToReals(*i);
    // Any other value leaves the default empty real array.
    return s;
}

Samples Samples::view(std::span<const double> values) {
    Samples s;
    s.data_ = values;
    return s;
}

Samples Samples::view(const Payload& data, std::string_view key) {
    const Value& v = data.at(key);
    if (!v.isArray()) data.reals(key);  // throws the PayloadError that names the key
    return view(v);
}

std::size_t Samples::size() const {
    return std::visit([](const auto& a) { return a.size(); }, data_);
}

std::span<const double> Samples::reals() const {
    return std::visit(Overloaded{[](const RealArray& a) { return std::span<const double>(a); },
                                 [](std::span<const double> a) { return a; },
                                 [this](const IntArray& a) {
                                     // Converted once and kept in the mutable cache. Later calls
                                     // return a span into that cache, valid while this Samples is
                                     // neither changed nor destroyed.
                                     if (!hasConverted_) {
                                         converted_ = intsToReals(a);
                                         hasConverted_ = true;
                                     }
                                     return std::span<const double>(converted_);
                                 }},
                      data_);
}

Value Samples::value() && {
    if (auto* r = std::get_if<RealArray>(&data_)) return Value(std::move(*r));
    if (auto* i = std::get_if<IntArray>(&data_)) return Value(std::move(*i));
    // A span view is copied into a new real array, since the payload must own its values.
    return Value(toReals());
}

RealArray Samples::takeReals() && {
    if (auto* r = std::get_if<RealArray>(&data_)) return std::move(*r);
    // Owned integers are converted and a view is copied; neither is moved.
    return toReals();
}

std::vector<Samples> monitorArrays(const Payload& d, std::string_view key) {
    const Value& v = d.at(key);
    // A single array counts as one monitor. An ArrayList gives one span view per array, so the
    // list's arrays must outlive the result.
    if (v.isArray()) return {Samples::view(v)};
    if (auto* list = std::get_if<ArrayList>(&v.variant())) {
        std::vector<Samples> out;
        out.reserve(list->size());
        for (const auto& a : *list) out.push_back(Samples::view(std::span<const double>(a)));
        return out;
    }
    d.arrayOrArrays(key);  // throws the PayloadError that names the key
    return {};
}

// ---- events with their own shape ---------------------------------------------------------

std::optional<Payload> YNewDataEvent::payload() && {
    Payload p = carry("yname", std::move(yname), "xname", std::move(xname), "ydata", std::move(ydata).value());
    // The colour key is written only when set, matching from, which reads it only when present.
    if (color) p.set("color", std::move(*color));
    return p;
}

YNewDataEvent YNewDataEvent::from(const Payload& d) {
    YNewDataEvent e{d.text("yname"), d.text("xname"), Samples::view(d, "ydata")};
    if (d.has("color")) e.color = d.text("color");
    return e;
}

std::optional<Payload> ResetEvent::payload() && {
    // An empty keep list fires without payload. from then gets the shared empty payload that
    // onData passes for such firings and reads an empty keep.
    if (keep.empty()) return std::nullopt;
    return carry("keep", std::move(keep));
}

ResetEvent ResetEvent::from(const Payload& d) {
    return {d.has("keep") ? d.textOrTexts("keep") : TextList{}};
}

std::optional<Payload> LimitDataEvent::payload() && {
    // A missing limit becomes the empty text, which limitValue reads back as none.
    auto limit = [](std::optional<double> v) { return v ? Value(*v) : Value(""); };
    return carry("min", limit(min), "max", limit(max));
}

LimitDataEvent LimitDataEvent::from(const Payload& d) {
    // Both keys are read with at, so a payload must carry both even when both limits are none.
    return {limitValue(d.at("min")), limitValue(d.at("max"))};
}

std::optional<Payload> NewActiveElementEvent::payload() && {
    // No element travels as a default Value, which from turns back into no element when isNone
    // holds.
    return carry("name", element ? Value(std::move(*element)) : Value());
}

NewActiveElementEvent NewActiveElementEvent::from(const Payload& d) {
    if (d.at("name").isNone()) return {};
    return {d.text("name")};
}

// ---- the whole vocabulary ------------------------------------------------------------------

namespace {
template <std::size_t... I>
std::vector<std::string_view> namesOf(std::index_sequence<I...>) {
    // Expands to each alternative's name in variant index order, one element per alternative.
    return {std::variant_alternative_t<I, AnyDataEvent>::name...};
}

template <std::size_t I = 0>
std::optional<AnyDataEvent> readAs(std::string_view name, const Payload& data) {
    // Past the last alternative no name has matched, so the name is outside the vocabulary.
    if constexpr (I == std::variant_size_v<AnyDataEvent>) {
        return std::nullopt;
    } else {
        using E = std::variant_alternative_t<I, AnyDataEvent>;
        // The first alternative whose name equals `name` is read. For "XAddDataEvent" the
        // recursion tests indices 0 to 8 and builds index 8, which in_place_index selects exactly.
        if (name == E::name) return AnyDataEvent(std::in_place_index<I>, E::from(data));
        return readAs<I + 1>(name, data);
    }
}
}  // namespace

const std::vector<std::string_view>& allNames() {
    // Built on the first call and shared by every later call.
    static const auto names = namesOf(std::make_index_sequence<std::variant_size_v<AnyDataEvent>>());
    return names;
}

std::string_view nameOf(const AnyDataEvent& e) {
    return std::visit([](const auto& x) { return std::string_view(std::decay_t<decltype(x)>::name); }, e);
}

void fire(EventHandler& eh, AnyDataEvent e, EventHandler::Id myid) {
    // Each held event is moved into the template fire. That template is an exact match for the
    // concrete type and is chosen over this overload, so there is no recursion.
    std::visit([&](auto&& x) { fire(eh, std::move(x), std::move(myid)); }, std::move(e));
}

std::optional<AnyDataEvent> read(std::string_view name, const Payload& data) { return readAs(name, data); }

}  // namespace quarvel::dataevents
