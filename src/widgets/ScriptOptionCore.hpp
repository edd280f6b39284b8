#pragma once
// The toolkit-free half of the option-sheet toolkit: field values, validators and the rule of
// linked check buttons. The widgets over them are in widgets/ScriptOption.hpp.
//
// A field's value is a `Value` of the event bus (the same one its change event carries): none
// for an empty entry, an integer for check and radio fields, a text, or a list of texts.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "events/Payload.hpp"

namespace quarvel::scriptoption {

inline constexpr int MAXCOL = 40;   // columns a full-width element spans
inline constexpr int COLWIDTH = 4;  // columns reserved per field on a line

// What a validator raises; what() is the message.
struct InvalidField : std::runtime_error {
    explicit InvalidField(const std::string& text) : std::runtime_error(text), text(text) {}
    std::string text;
};

// The value as a number: a number as it is, a text that converts in full (blanks around it
// allowed). None for anything else.
std::optional<double> to_number(const Value& value);
// The value as the text a message shows: texts as typed, numbers in short form, none as "None".
std::string to_text(const Value& value);

class Validate {
public:
    virtual ~Validate() = default;
    // Throws InvalidField when `value` is refused; the base accepts everything.
    virtual void check(const std::string& name, const Value& value) const;
    // Throws InvalidField with "%s: <%s> %s." filled with name, value and message.
    [[noreturn]] static void senderror(const std::string& name, const Value& value, const std::string& message);
};
using Validator = std::shared_ptr<const Validate>;

struct IsFloat : Validate {
    void check(const std::string& name, const Value& value) const override;
};
struct IsPositive : Validate {  // not below 0.0
    void check(const std::string& name, const Value& value) const override;
};
struct IsNegative : Validate {  // not above 0.0
    void check(const std::string& name, const Value& value) const override;
};
struct MinMax : Validate {  // a bound that is none is not tested
    MinMax(std::optional<double> min, std::optional<double> max) : min(min), max(max) {}
    void check(const std::string& name, const Value& value) const override;
    std::optional<double> min, max;
};
struct NonBlank : Validate {
    void check(const std::string& name, const Value& value) const override;
};

// Runs every validator on the value, or on each element when it is a list; throws the first
// InvalidField.
void check_value(const std::vector<Validator>& validators, const std::string& name, const Value& value);

// Linked check buttons: checking item k checks every item before it, unchecking it unchecks
// every item after it. Returns the new states.
std::vector<bool> link_checks(std::vector<bool> states, std::size_t k);
// The states that show `n` checked items: the first n.
std::vector<bool> first_checked(std::size_t count, std::size_t n);

// Field name -> value, and field name -> validation message.
using Values = std::map<std::string, Value>;
using Errors = std::map<std::string, std::string>;

// The text of the box that lists validation errors: one message per line, by field name.
std::string error_text(const Errors& errors);

}  // namespace quarvel::scriptoption
