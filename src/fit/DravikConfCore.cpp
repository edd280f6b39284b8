#include "fit/DravikConfCore.hpp"

namespace quarvel::fit {

ConfigValue config_value(const Value& value) {
    const auto& v = value.variant();
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    if (std::holds_alternative<std::int64_t>(v)) return static_cast<long long>(std::get<std::int64_t>(v));
    if (std::holds_alternative<double>(v)) return std::get<double>(v);
    return std::monostate{};
}

std::vector<std::string> store_answer(FitConfig& config, const scriptoption::Values& answer) {
    std::vector<std::string> refused;
    for (const auto& [key, value] : answer) {
        if (key == "Xscaling" || key == "Yscaling") {
            if (auto d = scriptoption::to_number(value))
                config[key] = *d;
            else
                refused.push_back(key + " must be a number");
            continue;
        }
        config[key] = config_value(value);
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
