#pragma once
// The one payload type carried by every event of the application: a mapping from text keys to
// texts, numbers, numeric arrays and lists.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quarvel {

using RealArray = std::vector<double>;
using IntArray = std::vector<std::int64_t>;
using TextList = std::vector<std::string>;
using ArrayList = std::vector<RealArray>;

// The shortest text that reads back as exactly this double ("1", "0.1", "1e+20", "nan", "inf").
std::string shortestText(double d);

// A real in its shortest exact text, kept recognisable as a real: 1 -> "1.0", 0.1 -> "0.1";
// nan, inf and exponent forms as they come.
std::string realText(double d);

// Raised by the typed getters: names the key and what was wrong with it.
class PayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value of a payload. "None" (an absent value that is still present as a key) is the
// default-constructed value.
class Value {
public:
    using Absent = std::monostate;  // "none" (X11 headers make None a macro)
    using Variant = std::variant<Absent, std::string, double, std::int64_t, RealArray, IntArray,
                                 TextList, ArrayList>;

    Value() = default;
    Value(Absent) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Value(I i) : v_(static_cast<std::int64_t>(i)) {}
    Value(RealArray a) : v_(std::move(a)) {}
    Value(IntArray a) : v_(std::move(a)) {}
    Value(TextList l) : v_(std::move(l)) {}
    Value(ArrayList l) : v_(std::move(l)) {}

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }
    bool isNone() const { return is<Absent>(); }
    bool isNumber() const { return is<double>() || is<std::int64_t>(); }
    bool isArray() const { return is<RealArray>() || is<IntArray>(); }

    const Variant& variant() const { return v_; }

    // Short name of the held kind ("text", "real", "integer", "real array", ...).
    std::string_view kind() const;
    // Printable form, in the style of a literal: 'abc', 1.5, 3, [1, 2], None.
    std::string str() const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    Variant v_;
};

class Payload {
public:
    Payload() = default;
    Payload(std::initializer_list<std::pair<const std::string, Value>> init) : map_(init) {}

    Payload& set(std::string key, Value v) {
        map_.insert_or_assign(std::move(key), std::move(v));
        return *this;
    }
    bool has(std::string_view key) const { return map_.find(key) != map_.end(); }
    bool empty() const { return map_.empty(); }
    std::size_t size() const { return map_.size(); }
    void erase(std::string_view key);

    // The raw value; throws PayloadError when the key is missing.
    const Value& at(std::string_view key) const;

    // Typed getters: each throws PayloadError naming the key when it is missing or holds
    // another kind of value.
    const std::string& text(std::string_view key) const;
    double number(std::string_view key) const;             // real or integer
    std::int64_t integer(std::string_view key) const;      // integer only
    RealArray reals(std::string_view key) const;           // real or integer array, as reals
    const RealArray& realArray(std::string_view key) const;  // real array only
    const IntArray& intArray(std::string_view key) const;    // integer array only
    const TextList& texts(std::string_view key) const;
    const ArrayList& arrays(std::string_view key) const;
    // A text or a list of texts, as a list (payloads that accept one label or several).
    TextList textOrTexts(std::string_view key) const;
    // An array or a list of arrays, as a list of real arrays.
    ArrayList arrayOrArrays(std::string_view key) const;

    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

    // {'key': value, ...} in key order.
    std::string str() const;

    friend bool operator==(const Payload&, const Payload&) = default;

private:
    template <typename T>
    const T& strict(std::string_view key, std::string_view want) const;
    [[noreturn]] void wrongKind(std::string_view key, const Value& v, std::string_view want) const;
    std::map<std::string, Value, std::less<>> map_;
};

}  // namespace quarvel
