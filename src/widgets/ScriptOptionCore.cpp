/*
 * Converts field values to numbers or message text, checks them with validators that refuse by
 * throwing InvalidField, and computes the states of linked check buttons. Every numeric validator
 * reads its value through number_or_fail, and so through to_number, and builds its message through
 * senderror. As a result, one conversion rule and one message shape hold for all of them.
 * check_value applies a list of validators to a single value, or to each text of a list.
 */
#include "widgets/ScriptOptionCore.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quarvel::scriptoption {

// Integers widen to double. A text is first trimmed of spaces, tabs and newlines, so " 2.5\n"
// gives 2.5, while "2.5x" or an all-blank text gives none.
std::optional<double> to_number(const Value& value) {
    if (value.is<double>()) return std::get<double>(value.variant());
    if (value.is<std::int64_t>()) return double(std::get<std::int64_t>(value.variant()));
    if (!value.is<std::string>()) return std::nullopt;
    const std::string& s = std::get<std::string>(value.variant());
    const auto b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos) return std::nullopt;
    const auto e = s.find_last_not_of(" \t\n");
    const std::string t = s.substr(b, e - b + 1);
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // strtod must consume the whole trimmed text and must not report ERANGE. strtod also accepts
    // forms such as "inf" and hexadecimal numbers.
    if (end != t.c_str() + t.size() || errno == ERANGE) return std::nullopt;
    return d;
}

std::string to_text(const Value& value) {
    if (value.is<std::string>()) return std::get<std::string>(value.variant());
    if (value.isNone()) return "None";
    if (value.is<std::int64_t>()) return std::to_string(std::get<std::int64_t>(value.variant()));
    if (value.is<double>()) {
        char buf[32];
        // %.12g keeps at most 12 significant digits and drops trailing zeros, so 2.50 shows as 2.5
        // and 1e20 as 1e+20.
        std::snprintf(buf, sizeof buf, "%.12g", std::get<double>(value.variant()));
        return buf;
    }
    return value.str();
}

void Validate::check(const std::string&, const Value&) const {}

void Validate::senderror(const std::string& name, const Value& value, const std::string& message) {
    throw InvalidField(name + ": <" + to_text(value) + "> " + message + ".");
}

namespace {
double number_or_fail(const std::string& name, const Value& value) {
    const auto d = to_number(value);
    // senderror never returns, so *d below is reached only when d holds a number.
    if (!d) Validate::senderror(name, value, "should be a number");
    return *d;
}
std::string fixed(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}
}  // namespace

void IsFloat::check(const std::string& name, const Value& value) const { number_or_fail(name, value); }

void IsPositive::check(const std::string& name, const Value& value) const {
    // Zero passes, because only values below 0.0 are refused; IsNegative likewise lets 0.0
    // through.
    if (number_or_fail(name, value) < 0.0) senderror(name, value, "should be a positive number");
}

void IsNegative::check(const std::string& name, const Value& value) const {
    if (number_or_fail(name, value) > 0.0) senderror(name, value, "should be a negative number");
}

void MinMax::check(const std::string& name, const Value& value) const {
    const double d = number_or_fail(name, value);
    if (min && d < *min) senderror(name, value, "should be greater than " + fixed(*min));
    if (max && d > *max) senderror(name, value, "should be lower than " + fixed(*max));
}

void NonBlank::check(const std::string& name, const Value& value) const {
    // Only none and the empty text count as blank, so a text of spaces passes.
    if (value.isNone() || (value.is<std::string>() && std::get<std::string>(value.variant()).empty()))
        senderror(name, value, "should be non-blank");
}

void check_value(const std::vector<Validator>& validators, const std::string& name, const Value& value) {
    for (const auto& v : validators) {
        // A list is checked item by item, each item as a text Value, so an empty list passes every
        // validator. The first refusal throws and ends the loop.
        if (value.is<TextList>()) {
            for (const auto& item : std::get<TextList>(value.variant())) v->check(name, Value(item));
        } else {
            v->check(name, value);
        }
    }
}

// Example: [T,F,F,F] with k=2 now checked gives [T,T,T,F], and unchecking k=1 then gives
// [T,F,F,F]. An out-of-range k returns the states unchanged.
std::vector<bool> link_checks(std::vector<bool> states, std::size_t k) {
    if (k >= states.size()) return states;
    if (states[k]) {
        for (std::size_t i = 0; i < k; ++i) states[i] = true;
    } else {
        for (std::size_t i = k + 1; i < states.size(); ++i) states[i] = false;
    }
    return states;
}

std::vector<bool> first_checked(std::size_t count, std::size_t n) {
    std::vector<bool> s(count, false);
    // An n above count is clamped, so first_checked(3, 5) gives three checked items.
    for (std::size_t i = 0; i < count && i < n; ++i) s[i] = true;
    return s;
}

std::string error_text(const Errors& errors) {
    std::string text;
    for (const auto& [name, message] : errors) {
        // The map orders messages by field name, and the newline goes only between messages, so
        // the text has no trailing line break.
        if (!text.empty()) text += "\n";
        text += message;
    }
    return text;
}

}  // namespace quarvel::scriptoption
