/*
 * Implements the text forms and the checked getters of Value and Payload. Values print in literal
 * style, and reals always carry a decimal point, an exponent or a nan/inf spelling, so they stay
 * apart from integers. Each typed getter of Payload first goes through at(), which throws
 * PayloadError for a missing key. It then checks the held alternative and throws through
 * wrongKind, naming the key, the held kind and the wanted kind, when that does not match. The
 * widening getters convert integers or a single item instead of failing.
 */
#include "events/Payload.hpp"

#include <charconv>
#include <cmath>

namespace quarvel {

// When to_chars fails the result is empty, because the end pointer falls back to the start of the
// buffer.
std::string shortestText(double d) {
    if (std::isnan(d)) return "nan";  // whatever its sign bit
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, ec == std::errc{} ? end : buf);
}

std::string realText(double d) {
    std::string s = shortestText(d);
    // Keep reals recognisable as reals: 1 -> 1.0 (but leave nan, inf and 1e+20 alone).
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

namespace {

// Joins the text of each element with ", " inside brackets; an empty sequence gives "[]".
template <typename Seq, typename F>
std::string listText(const Seq& seq, F&& one) {
    std::string out = "[";
    bool first = true;
    for (const auto& x : seq) {
        if (!first) out += ", ";
        first = false;
        out += one(x);
    }
    return out + "]";
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string_view Value::kind() const {
    // Indexed by v_.index(), so this order must follow the alternatives of Variant exactly; adding
    // or moving an alternative without this table gives wrong names or reads past its end.
    static constexpr std::string_view names[] = {"none",       "text",          "real",
                                                 "integer",    "real array",    "integer array",
                                                 "text list", "list of arrays"};
    return names[v_.index()];
}

std::string Value::str() const {
    struct V {
        std::string operator()(Absent) const { return "None"; }
        std::string operator()(const std::string& s) const { return quoted(s); }
        std::string operator()(double d) const { return realText(d); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        // Real arrays print through realText and integer arrays without it, so [1.0, 2.0] and [1,
        // 2] show which kind a value holds.
        std::string operator()(const RealArray& a) const { return listText(a, realText); }
        std::string operator()(const IntArray& a) const {
            return listText(a, [](std::int64_t i) { return std::to_string(i); });
        }
        std::string operator()(const TextList& l) const { return listText(l, quoted); }
        // Nested lists: {{1, 2.5}, {3}} prints as [[1.0, 2.5], [3.0]].
        std::string operator()(const ArrayList& l) const {
            return listText(l, [](const RealArray& a) { return listText(a, realText); });
        }
    };
    return std::visit(V{}, v_);
}

// A missing key is ignored.
void Payload::erase(std::string_view key) {
    auto it = map_.find(key);
    if (it != map_.end()) map_.erase(it);
}

const Value& Payload::at(std::string_view key) const {
    auto it = map_.find(key);
    if (it == map_.end()) throw PayloadError("payload has no key '" + std::string(key) + "'");
    return it->second;
}

void Payload::wrongKind(std::string_view key, const Value& v, std::string_view want) const {
    throw PayloadError("payload key '" + std::string(key) + "' holds " + std::string(v.kind()) +
                       ", expected " + std::string(want));
}

template <typename T>
const T& Payload::strict(std::string_view key, std::string_view want) const {
    const Value& v = at(key);
    // Only the exact alternative is accepted; wrongKind never returns, so nothing is needed after
    // it.
    if (auto p = std::get_if<T>(&v.variant())) return *p;
    wrongKind(key, v, want);
}

const std::string& Payload::text(std::string_view key) const { return strict<std::string>(key, "text"); }

double Payload::number(std::string_view key) const {
    const Value& v = at(key);
    if (auto p = std::get_if<double>(&v.variant())) return *p;
    // Integers widen to double; magnitudes above 2^53 round to the nearest representable double.
    if (auto p = std::get_if<std::int64_t>(&v.variant())) return static_cast<double>(*p);
    wrongKind(key, v, "number");
}

std::int64_t Payload::integer(std::string_view key) const {
    return strict<std::int64_t>(key, "integer");
}

RealArray Payload::reals(std::string_view key) const {
    const Value& v = at(key);
    if (auto p = std::get_if<RealArray>(&v.variant())) return *p;
    // An integer array is copied element by element into a new real array, e.g. [1, 2] gives [1.0,
    // 2.0].
    if (auto p = std::get_if<IntArray>(&v.variant())) return RealArray(p->begin(), p->end());
    wrongKind(key, v, "numeric array");
}

const RealArray& Payload::realArray(std::string_view key) const { return strict<RealArray>(key, "real array"); }

const IntArray& Payload::intArray(std::string_view key) const { return strict<IntArray>(key, "integer array"); }

const TextList& Payload::texts(std::string_view key) const { return strict<TextList>(key, "text list"); }

const ArrayList& Payload::arrays(std::string_view key) const { return strict<ArrayList>(key, "list of arrays"); }

TextList Payload::textOrTexts(std::string_view key) const {
    const Value& v = at(key);
    // A single text becomes a one-element list: 'a' gives ['a'].
    if (auto p = std::get_if<std::string>(&v.variant())) return {*p};
    if (auto p = std::get_if<TextList>(&v.variant())) return *p;
    wrongKind(key, v, "text or text list");
}

ArrayList Payload::arrayOrArrays(std::string_view key) const {
    const Value& v = at(key);
    // Either array kind becomes a one-element list of reals through reals(), which looks the key
    // up again.
    if (v.isArray()) return {reals(key)};
    if (auto p = std::get_if<ArrayList>(&v.variant())) return *p;
    wrongKind(key, v, "array or list of arrays");
}

std::string Payload::str() const {
    std::string out = "{";
    bool first = true;
    // map_ is ordered, so keys come out sorted: {'a': 1, 'b': 'x'}.
    for (const auto& [k, v] : map_) {
        if (!first) out += ", ";
        first = false;
        out += quoted(k) + ": " + v.str();
    }
    return out + "}";
}

}  // namespace quarvel
