#include "fit/DravikConfCore.hpp"

#include <algorithm>
#include <iterator>

namespace quarvel::fit {

ConfigValue config_value(const Value& value) {
    const auto& v = value.variant();
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    if (std::holds_alternative<std::int64_t>(v)) return static_cast<long long>(std::get<std::int64_t>(v));
    if (std::holds_alternative<double>(v)) return std::get<double>(v);
    return std::monostate{};
}

namespace {
// The keys the dialog refuses unless they are numbers, with the labels of their fields.
// The factors are stored as numbers; the peak-search entries as typed, which the estimators
// convert (a text that does not convert would only fail the next Estimate).
struct NumberKey {
    const char* key;
    const char* label;
    bool convert;
};
constexpr NumberKey kNumberKeys[] = {
    {"Xscaling", "X factor", true},
    {"Yscaling", "Y factor", true},
    {"FwhmPoints", "FWHM Points", false},
    {"Sensitivity", "Sensitivity", false},
};
}  // namespace

std::vector<std::string> store_answer(FitConfig& config, const scriptoption::Values& answer) {
    std::vector<std::string> refused;
    for (const auto& entry : answer) {
        const std::string& key = entry.first;  // a named reference: clang 14 cannot capture a binding
        const auto& value = entry.second;
        const auto* number = std::find_if(std::begin(kNumberKeys), std::end(kNumberKeys),
                                          [&](const NumberKey& k) { return key == k.key; });
        if (number == std::end(kNumberKeys)) {
            config[key] = config_value(value);
            continue;
        }
        const auto d = value.isNone() ? std::nullopt : scriptoption::to_number(value);
        if (!d)
            refused.push_back(std::string(number->label) + ": " + key + " must be a number");
        else
            config[key] = number->convert ? ConfigValue(*d) : config_value(value);
    }
    return refused;
}

std::string proposed_file(const FitConfig& config, const FitConfig& defaults, const std::string& key) {
    for (const FitConfig* c : {&config, &defaults}) {
        auto it = c->find(key);
        if (it != c->end() && std::holds_alternative<std::string>(it->second) && !std::get<std::string>(it->second).empty())
            return std::get<std::string>(it->second);
    }
    return "";
}

}  // namespace quarvel::fit
