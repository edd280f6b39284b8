#include "cli.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace cli {

namespace {
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> r;
    return r;
}
}  // namespace

Registrar::Registrar(std::string name, std::string summary, Handler run) {
    auto key = name;
    registry()[key] = Command{std::move(name), std::move(summary), std::move(run)};
}

const std::map<std::string, Command>& commands() { return registry(); }

Args::Args(std::span<const std::string> args, std::vector<Spec> specs) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            positional_.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inline_value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name.resize(eq);
        }
        auto spec = std::find_if(specs.begin(), specs.end(), [&](const Spec& s) { return s.name == name; });
        if (spec == specs.end()) throw InputError("unknown option --" + name);
        if (!spec->takes_value) {
            if (inline_value) throw InputError("option --" + name + " takes no value");
            flags_.push_back(name);
            continue;
        }
        if (inline_value) {
            values_[name] = *inline_value;
        } else if (i + 1 < args.size()) {
            values_[name] = args[++i];
        } else {
            throw InputError("option --" + name + " needs a value");
        }
    }
}

bool Args::flag(const std::string& name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

std::optional<std::string> Args::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string Args::value_or(const std::string& name, const std::string& fallback) const {
    return value(name).value_or(fallback);
}

std::optional<long> Args::integer(const std::string& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end != '\0' || errno == ERANGE)
        throw InputError("option --" + name + ": '" + *v + "' is not an integer");
    return n;
}

std::optional<double> Args::real(const std::string& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    if (v->empty() || *end != '\0' || errno == ERANGE)
        throw InputError("option --" + name + ": '" + *v + "' is not a number");
    return d;
}

}  // namespace cli
