/*
 * Reads, writes and supplies the fit configuration, a sorted map from key to a value that is
 * either absent, an integer, a double or a text. format_config turns the map into key=value lines
 * and parse_config turns such lines back into the map. The anonymous helpers handle numbers and
 * quoting so that a written value reads back with the same type. read_config and write_config wrap
 * whole-file input and output, and read failures become ConfigError. load_defaults overlays a file
 * on dravik_defaults, whose file paths come from home_directory through defaults_file.
 */
#include "fit/FitConfig.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/FileWrite.hpp"
#include "base/InputFile.hpp"
#include "base/Text.hpp"

namespace quarvel::fit {

namespace {

// "%.12g" drops a trailing point, so 1.0 prints as "1" and would read back as the integer 1;
// appending ".0" keeps the double type, while "3.25" and "1e+20" already hold a point or an
// exponent.
std::string format_double(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": inf and nan
    return s;
}

// Single quotes are read back with no escapes, so they serve every text without a single quote or
// line break (a path C:\data stays 'C:\data'); any other text goes between double quotes with the
// escapes unescape reverses.
std::string quote(const std::string& s) {
    if (s.find_first_of("'\n\r") == std::string::npos) return "'" + s + "'";
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// Parses an escaped text between double quotes; returns false when malformed.
bool unescape(const std::string& v, std::string& out) {
    // Only the characters between the opening and the closing quote are read; an unescaped double
    // quote inside them is refused.
    if (v.size() < 2 || v.back() != '"') return false;
    out.clear();
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash right before the closing quote has nothing to escape: for the four
        // characters "a\" the backslash at index 2 moves i to 3, the closing quote, and the test
        // fails.
        if (++i + 1 >= v.size()) return false;
        switch (v[i]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return false;
        }
    }
    return true;
}

// Accepts only an optional sign followed by digits, so "1.0" and "1e3" fall to parse_double; the
// caller never passes an empty text. A value too large for long long sets ERANGE, returns false
// and is then read as a double, e.g. 99999999999999999999.
bool parse_integer(const std::string& s, long long& out) {
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i >= s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    errno = 0;
    out = std::strtoll(s.c_str(), nullptr, 10);
    return errno != ERANGE;
}

// strtod skips leading whitespace itself, hence the explicit refusal; requiring the end at the
// terminator refuses trailing characters such as "3.25x".
bool parse_double(const std::string& s, double& out) {
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

// Carriage returns are trimmed along with blanks, so lines ending in CR LF read the same as lines
// ending in LF.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

ConfigError::ConfigError(std::string f, std::string r, bool m)
    : std::runtime_error("Error reading file " + f + ": " + r), file(std::move(f)), reason(std::move(r)), missing(m) {}

std::string home_directory() {
    // When HOME is unset it is set to "." for the whole process, so later reads of HOME agree with
    // the value returned here.
    if (const char* h = std::getenv("HOME")) return h;
    ::setenv("HOME", ".", 1);
    return ".";
}

std::string defaults_file() { return home_directory() + "/.dravikdefaults"; }

// Input and output file both default to the defaults file itself. The value types matter: integers
// are written bare and doubles with a point, as format_config shows.
FitConfig dravik_defaults() {
    const std::string dflt = defaults_file();
    return FitConfig{
        {"FileAction", 0LL},       {"infile", dflt},         {"outfile", dflt},
        {"Geometry", std::string("600x450+50+50")},          {"NoConstrainsFlag", 0LL},
        {"BackgroundIndex", 1LL},  {"TheoryIndex", 0LL},     {"PosFwhmFlag", 1LL},
        {"HeightAreaFlag", 0LL},   {"SameFwhmFlag", 1LL},    {"PositionFlag", 0LL},
        {"EtaFlag", 0LL},          {"WeightFlag", 0LL},      {"Yscaling", 1.0},
        {"Xscaling", 1.0},         {"FwhmPoints", 10LL},     {"Sensitivity", 3.25},
        {"McaMode", 0LL},          {"ConvergeFlag", 0LL},
    };
}

// Integers and doubles convert directly; a text is trimmed and must parse in full, so a value
// '3.25' gives 3.25 while 'abc' throws, and a key present with no value throws too.
double config_number(const FitConfig& config, const std::string& key) {
    const auto it = config.find(key);
    if (it == config.end()) throw std::invalid_argument("the fit configuration has no " + key);
    const ConfigValue& v = it->second;
    if (const auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) {
        double d = 0.0;
        if (parse_double(trim(*s), d)) return d;
        throw std::invalid_argument(key + " must be a number, not '" + *s + "'");
    }
    throw std::invalid_argument(key + " must be a number, it has no value");
}

// Any nonzero value, a negative one or a text such as '2' included, counts as set.
bool config_flag(const FitConfig& config, const std::string& key) { return config_number(config, key) != 0.0; }

std::string format_config(const FitConfig& config) {
    std::string out;
    // Keys come out in the map's sorted order; a key with no value writes just "key=", which
    // parse_config reads back as no value.
    for (const auto& [key, value] : config) {
        out += key + "=";
        if (const auto* i = std::get_if<long long>(&value)) out += std::to_string(*i);
        else if (const auto* d = std::get_if<double>(&value)) out += format_double(*d);
        else if (const auto* s = std::get_if<std::string>(&value)) out += quote(*s);
        out += "\n";
    }
    return out;
}

FitConfig parse_config(const std::string& text, const std::string& file) {
    FitConfig config;
    // A NUL byte would cut every message quoting the line: binary data is refused at once.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw ConfigError(file, "line " + std::to_string(lineAt(text, nul)) + ": binary data (a NUL byte)");
    int lineno = 0;
    forEachLine(text, [&](std::string_view l) {
        ++lineno;
        const std::string line(l);
        // Blank lines are skipped after lineno has counted them, so messages give the line number
        // as it is in the file.
        if (trim(line).empty()) return;
        // fail throws, so no later step runs for a line that failed a check.
        const auto fail = [&](const std::string& why) {
            throw ConfigError(file, "line " + std::to_string(lineno) + ": " + why);
        };
        const auto eq = line.find('=');
        if (eq == std::string::npos) fail("no '=' between key and value");
        const std::string key = trim(line.substr(0, eq));
        if (key.empty()) fail("no key before '='");
        // Only the first '=' splits the line, so a value may itself contain '='.
        const std::string raw = line.substr(eq + 1);
        const std::string v = trim(raw);
        ConfigValue value;
        if (v.empty()) {
            value = std::monostate{};
        } else if (v.front() == '\'') {
            // Literal text: everything between the first and the last quote of the line.
            if (v.size() < 2 || v.back() != '\'') fail("text value without its closing quote");
            value = v.substr(1, v.size() - 2);
        } else if (v.front() == '"') {
            std::string s;
            if (!unescape(v, s)) fail("malformed text value " + v);
            value = s;
        } else {
            long long i = 0;
            double d = 0.0;
            // The integer test comes first so that a bare 10 keeps the integer type, while 10.0 or
            // 1e1 becomes a double.
            if (parse_integer(v, i)) value = i;
            else if (parse_double(v, d)) value = d;
            else fail("value of " + key + " is neither a number nor a quoted text: " + v);
        }
        // A key that appears again replaces its earlier value.
        config[key] = std::move(value);
    });
    return config;
}

FitConfig read_config(const std::string& file) {
    try {
        return parse_config(read_input_file(file, "configuration file", kConfigFileLimit), file);
    } catch (const InputFileError& e) {
        // A missing file is reported with a fixed reason and the missing flag set; other read
        // failures keep the reason given by the input layer.
        throw ConfigError(file, e.missing() ? "cannot open it" : e.reason(), e.missing());
    }
}

void write_config(const std::string& file, const FitConfig& config) { write_whole(file, format_config(config)); }

FitConfig load_defaults(const std::string& file, std::optional<ConfigError>* error) {
    FitConfig config = dravik_defaults();
    // Cleared first so that a caller reusing the optional sees no earlier error after a good read.
    if (error) error->reset();
    try {
        // parse_config returns the whole map or throws, so a bad file leaves the defaults
        // untouched rather than half overlaid; keys the defaults lack are added.
        for (auto& [key, value] : read_config(file)) config[key] = std::move(value);
    } catch (const ConfigError& e) {
        if (error) *error = e;
    }
    return config;
}

}  // namespace quarvel::fit
