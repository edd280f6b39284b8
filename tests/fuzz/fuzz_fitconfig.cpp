// Fuzzes the fit configuration reader: whatever it accepts must write back to a text that
// reads to the same keys and kinds of value, and a second write must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fit/FitConfig.hpp"

using namespace quarvel::fit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FitConfig config;
    try {
        config = parse_config(text, "fuzz.cfg");
    } catch (const ConfigError& e) {
        if (e.file != "fuzz.cfg" || e.reason.empty()) std::abort();
        return 0;
    }
    const std::string written = format_config(config);
    FitConfig again;
    try {
        again = parse_config(written, "written.cfg");
    } catch (const ConfigError&) {
        std::abort();  // the writer produced a file its own reader rejects
    }
    if (again.size() != config.size()) std::abort();
    for (const auto& [key, value] : config) {
        const auto it = again.find(key);
        if (it == again.end() || it->second.index() != value.index()) std::abort();
        if (const auto* s = std::get_if<std::string>(&value); s && std::get<std::string>(it->second) != *s) std::abort();
        if (const auto* i = std::get_if<long long>(&value); i && std::get<long long>(it->second) != *i) std::abort();
    }
    if (format_config(again) != written) std::abort();
    for (const auto& [key, value] : config) {
        try {
            config_flag(config, key);
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
