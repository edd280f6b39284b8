/*
 * The subcommand registry, option parsing, input-file checks and output text filters that every
 * subcommand shares. Each Registrar constructor adds one command to a function-local map, which
 * commands() exposes read-only. Args splits a command line once into flags, option values and
 * positional words, and its accessors then only look those up. The input-file helpers turn the
 * library's InputFileError into InputError, so a bad file exits with the bad-input status. Text on
 * its way out passes through valid_utf8 and terminal_safe: print_json mends every string of a JSON
 * tree, error_line flattens a message into one bounded line, and SafeBuffer filters a stream line
 * by line before passing it to its target.
 */
#include "cli.hpp"

#include "base/InputFile.hpp"
#include "base/Utf8.hpp"

#include <algorithm>
#include <vector>
#include <type_traits>
#include <unordered_map>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace cli {

namespace {
// A function-local static is built on first use, so Registrar objects in other files can register
// from their static initialisers whatever order those files initialise in.
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> r;
    return r;
}
}  // namespace

Registrar::Registrar(std::string name, std::string summary, Handler run) {
    auto key = name;
    // The key is copied before name is moved into the Command. Registering a name a second time
    // replaces the earlier command.
    registry()[key] = Command{std::move(name), std::move(summary), std::move(run)};
}

const std::map<std::string, Command>& commands() { return registry(); }

Args::Args(std::span<const std::string> args, std::vector<Spec> specs) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // "--" alone, "-x" and any word not starting with "--" are positional, because an option
        // needs at least one character after the dashes.
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            positional_.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inline_value;
        // The split is at the first '=': "--out=a=b" gives the name "out" and the value "a=b", and
        // "--out=" gives an empty value.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name.resize(eq);
        }
        auto spec = std::find_if(specs.begin(), specs.end(), [&](const Spec& s) { return s.name == name; });
        if (spec == specs.end()) throw InputError("unknown option --" + name);
        // A repeated flag is appended each time, but flag() only tests whether it is present.
        if (!spec->takes_value) {
            if (inline_value) throw InputError("option --" + name + " takes no value");
            flags_.push_back(name);
            continue;
        }
        if (inline_value) {
            // A repeated option keeps its last value, because the assignment overwrites the
            // earlier one.
            values_[name] = *inline_value;
        } else if (i + 1 < args.size()) {
            // The next word is taken as the value even when it starts with "--", so "--output
            // --json" sets output to "--json".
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

// errno is cleared first because strtol sets it only on a range error. An empty value, trailing
// characters ("12x" stops at 'x') or a value outside long's range is an error, while leading
// blanks and a sign are accepted.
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

// These are the same checks with strtod, which also accepts exponents and words such as "inf" and
// "nan".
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

const char* const kStatusHelp =
    "Exit status:\n"
    "  0  success\n"
    "  1  the input is right but the data could not be read or written now: a shared array\n"
    "     kept busy by its writer, a write that failed (disk full, file-size limit)\n"
    "  2  bad input: command line, file, label, scan, SPEC version or array not there or not valid\n"
    "  3  the fit failed (estimation or fit)\n"
    "A table over --scans (stats, fit) exits with the status of its failed rows: 2 when any\n"
    "row failed for bad input (no such scan, a missing counter), else theirs (3: a fit failed).\n";

namespace {

// Replaces every string in the tree, object keys included, by its valid_utf8 form, and recurses
// through arrays and objects. Numbers, booleans and null are left as they are.
template <class Json>
void make_valid(Json& j) {
    if (j.is_string()) {
        j = valid_utf8(j.template get_ref<const std::string&>());
    } else if (j.is_array()) {
        for (auto& e : j) make_valid(e);
    } else if (j.is_object()) {
        // Linear: an object is rebuilt only when a key needs mending, and then without looking
        // keys up one by one in an ordered object (which would be quadratic).
        auto& members = j.template get_ref<typename Json::object_t&>();
        bool keys_valid = true;
        for (auto& [k, v] : members) {
            make_valid(v);
            keys_valid = keys_valid && valid_utf8(k) == k;
        }
        if (keys_valid) return;
        std::vector<std::pair<std::string, Json>> mended;
        std::unordered_map<std::string, std::size_t> at;  // two keys may mend to one: the last value wins
        for (auto& [k, v] : members) {
            // at maps each mended key to its slot in mended, so keys keep the order in which they
            // first appear and a later key that mends to the same text overwrites that slot's
            // value.
            auto [it, fresh] = at.try_emplace(valid_utf8(k), mended.size());
            if (fresh) mended.emplace_back(it->first, std::move(v));
            else mended[it->second].second = std::move(v);
        }
        Json fixed = Json::object();
        auto& out = fixed.template get_ref<typename Json::object_t&>();
        for (auto& [k, v] : mended) {
            // ordered_json keeps insertion order, so members are appended to it. The map behind
            // plain json sorts keys itself, so there the hint only helps insertion.
            if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) out.emplace_back(std::move(k), std::move(v));
            else out.emplace_hint(out.end(), std::move(k), std::move(v));
        }
        j = std::move(fixed);
    }
}

}  // namespace

std::string read_input(const std::string& path, const std::string& what, std::size_t limit) {
    try {
        return quarvel::read_input_file(path, what, limit);
    } catch (const quarvel::InputFileError& e) {
        throw InputError(e.what());
    }
}

// Opening the file runs the same checks as read_input, and the descriptor is then closed at once.
// The size it reports is not used.
void check_input(const std::string& path, const std::string& what, std::size_t limit) {
    std::size_t size = 0;
    try {
        ::close(quarvel::open_input_file(path, what, limit, size));
    } catch (const quarvel::InputFileError& e) {
        throw InputError(e.what());
    }
}

// "%.12g" keeps 12 significant digits and switches to exponent form for very large or small
// values: 0.1+0.2 prints "0.3" and 1e20 prints "1e+20".
std::string number_text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}

std::string valid_utf8(std::string_view text) { return quarvel::valid_utf8(text); }

std::string terminal_safe(std::string_view text) {
    // Printable ASCII, tabs and line ends, nearly all text, pass as they are.
    if (std::all_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u >= 0x20 && u < 0x7F) || c == '\t' || c == '\n';
        }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    quarvel::each_char(text, [&](char32_t cp) {
        if ((cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp < 0xA0)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
            out += buf;
        } else {
            quarvel::encode_utf8(cp, out);
        }
    });
    return out;
}

std::string error_line(std::string_view message, std::size_t limit) {
    std::string flat(message);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::string safe = terminal_safe(flat);
    if (safe.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        const std::size_t rest = safe.size() - cut;
        safe.resize(cut);
        safe += "... (" + std::to_string(rest) + " more bytes)";
    }
    return safe;
}

// dump() throws on invalid UTF-8 with its default error handling, and make_valid rules that out
// first. doc is a copy, so the caller's document is not changed.
void print_json(std::ostream& out, nlohmann::json doc) {
    make_valid(doc);
    out << doc.dump(2) << "\n";
}

void print_json(std::ostream& out, nlohmann::ordered_json doc) {
    make_valid(doc);
    out << doc.dump(2) << "\n";
}

// Handles one character. An EOF argument is answered with a value that is not EOF, as success. A
// newline completes the line, and once any earlier write to the target has failed, every call
// returns EOF.
SafeBuffer::int_type SafeBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_ += traits_type::to_char_type(c);
    if (c == '\n') emit_line();
    return failed_ ? traits_type::eof() : c;
}

// "a\nb" emits "a\n" and holds "b" until a later newline, sync or destruction. After a failed
// write this returns 0, so the stream reports an error.
std::streamsize SafeBuffer::xsputn(const char* s, std::streamsize n) {
    std::string_view text(s, static_cast<std::size_t>(n));
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        line_.append(text.substr(0, end + 1));
        emit_line();
        text.remove_prefix(end + 1);
    }
    line_.append(text);
    return failed_ ? 0 : n;
}

// A partial line is emitted here as well, so text without a final newline still reaches the
// target. The result is -1 if the target's sync fails or any write has ever failed.
int SafeBuffer::sync() {
    if (!line_.empty()) emit_line();
    return target_->pubsync() == 0 && !failed_ ? 0 : -1;
}

// Because whole lines are filtered, a UTF-8 sequence split across two writes reaches terminal_safe
// in one piece. A short write sets failed_, which is never cleared.
void SafeBuffer::emit_line() {
    const std::string safe = terminal_safe(line_);
    const auto n = static_cast<std::streamsize>(safe.size());
    if (target_->sputn(safe.data(), n) != n) failed_ = true;
    line_.clear();
}

}  // namespace cli
