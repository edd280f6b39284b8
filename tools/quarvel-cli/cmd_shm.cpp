// quarvel-cli shm: what running SPEC versions publish in shared memory. It reads through the
// library's reader directly rather than the application's access layer, which turns every
// failure into an empty result: here each failure reaches the user with its reason.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.hpp"
#include "sps/layout.hpp"
#include "sps/reader.hpp"
#include "sps/types.hpp"

namespace {

constexpr const char* kUsage = R"(Usage: quarvel-cli shm list [--json]
       quarvel-cli shm show SPEC ARRAY [--env] [--rows N] [--json]

list   the SPEC versions running on this host and their shared arrays, with rows,
       columns and element type (environment arrays are marked).
show   the data of ARRAY of the SPEC version SPEC, one line per row, values separated
       by blanks (integer arrays print integers).
       --env     show the environment keys and values of ARRAY_ENV instead (or of
                 ARRAY itself when its name ends in _ENV), one "key = value" per line
       --rows N  only the first N rows
--json  the same as a JSON document.
An array that its writer keeps busy cannot be copied consistently: exit status 1.
)";

// std::to_chars with no format or precision writes the shortest text that reads back as the same
// double, so 0.1 prints as "0.1" and not as seventeen digits; 64 chars leaves room for any double.
std::string format_real(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An integer array prints through std::to_string and anything else through format_real; ints()
// being non-null is what picks the integer branch, and i must be below the row's size.
std::string format_value(const sps::Values& values, std::size_t i) {
    if (const auto* ints = values.ints()) return std::to_string((*ints)[i]);
    return format_real((*values.reals())[i]);
}

bool is_env(std::uint32_t flags) { return (flags & sps::layout::FLAG_ENV) != 0; }

// Runs one reader operation; a busy array is exit status 1, anything else the library
// refuses is bad input.
template <class F>
auto reading(F&& f) -> decltype(f()) {
    // Each reader call in this file that can fail mid-copy goes through here, so the exit status
    // depends only on the kind of library error.
    try {
        return f();
    } catch (const sps::busy& e) {
        throw cli::Unavailable(e.what());
    } catch (const sps::error& e) {
        throw cli::InputError(e.what());
    }
}

// One pass over the segments: linear in their number.
int list(sps::Reader& reader, const cli::Args& args, std::ostream& out) {
    // Because segments come sorted by version and then by array, each version's arrays are
    // consecutive, which lets one pass build the grouping.
    const auto segments = reading([&] { return reader.segments(); });  // sorted by version, array
    nlohmann::json doc = {{"specs", nlohmann::json::array()}};
    std::ostringstream text;
    for (const auto& s : segments) {
        auto& specs = doc["specs"];
        // A new "specs" entry starts only when the version changes. For example (fourc,A),
        // (fourc,B), (psic,C) gives two entries, with two arrays and one.
        if (specs.empty() || specs.back()["name"] != s.spec)
            specs.push_back({{"name", s.spec}, {"arrays", nlohmann::json::array()}});
        const char* type = sps::type_name(s.info.type);
        specs.back()["arrays"].push_back({{"name", s.array},
                                          {"rows", s.info.rows},
                                          {"cols", s.info.cols},
                                          {"type", type},
                                          {"environment", is_env(s.info.flags)}});
        // The text table is built even when --json is chosen; the widths 16, 24, 8 and 8 must
        // match the header written below.
        text << std::left << std::setw(16) << s.spec << ' ' << std::setw(24) << s.array << ' ' << std::right
             << std::setw(8) << s.info.rows << ' ' << std::setw(8) << s.info.cols << "  " << type
             << (is_env(s.info.flags) ? "  (environment)" : "") << "\n";
    }
    // JSON is printed even with no segments, as {"specs": []}; only the text form has a sentence
    // for that case.
    if (args.flag("json")) {
        cli::print_json(out, doc);
    } else if (segments.empty()) {
        out << "No SPEC version is running on this host.\n";
    } else {
        out << std::left << std::setw(16) << "SPEC" << ' ' << std::setw(24) << "ARRAY" << ' ' << std::right
            << std::setw(8) << "ROWS" << ' ' << std::setw(8) << "COLS" << "  TYPE\n"
            << text.str();
    }
    return 0;
}

int show(sps::Reader& reader, const cli::Args& args, std::ostream& out) {
    const auto& pos = args.positional();
    // pos[0] is the word "show", so SPEC and ARRAY make three positionals.
    if (pos.size() != 3) throw cli::InputError("shm show needs SPEC and ARRAY (see quarvel-cli shm --help)");
    const std::string& spec = pos[1];
    const std::string& array = pos[2];
    const bool json = args.flag("json");
    const std::optional<long> max_rows = args.integer("rows");
    if (max_rows && *max_rows < 0) throw cli::InputError("option --rows: must not be negative");

    std::vector<std::string> arrays;
    // Any library error while listing the arrays is read as "not running", since getarraylist is
    // the first call that names the version.
    try {
        arrays = reader.getarraylist(spec);
    } catch (const sps::error&) {
        throw cli::InputError("SPEC version '" + spec + "' is not running");
    }
    // Linear search over the array names; it runs at most twice per command.
    const auto has = [&](const std::string& name) { return std::find(arrays.begin(), arrays.end(), name) != arrays.end(); };

    if (args.flag("env")) {
        std::string env = array;
        // The suffix is added unless the name already ends in _ENV: "DATA" becomes "DATA_ENV",
        // "DATA_ENV" stays, and names shorter than four characters always get it.
        if (env.size() < 4 || env.compare(env.size() - 4, 4, "_ENV") != 0) env += "_ENV";
        if (!has(env)) throw cli::InputError("SPEC version '" + spec + "' has no environment array '" + env + "'");
        const auto entries = reading([&] { return reader.getenvall(spec, env); });
        if (json) {
            // The reader gives each key once: appended in row order, without a lookup per key.
            nlohmann::ordered_json keys = nlohmann::ordered_json::object();
            // Writing into the underlying vector keeps row order and skips ordered_json's search
            // for an existing key; a repeated key would therefore appear twice.
            auto& members = keys.get_ref<nlohmann::ordered_json::object_t&>();
            for (const auto& [key, value] : entries) members.emplace_back(key, value);
            cli::print_json(out, nlohmann::ordered_json{{"spec", spec}, {"array", env}, {"env", std::move(keys)}});
        } else {
            for (const auto& [key, value] : entries) out << key << " = " << value << "\n";
        }
        return 0;
    }

    if (!has(array)) throw cli::InputError("SPEC version '" + spec + "' has no array '" + array + "'");
    const auto info = reading([&] { return reader.getarrayinfo(spec, array); });
    // Without --rows, SIZE_MAX asks for every row; --rows 0 asks for none, and the reader may
    // return fewer rows than asked.
    const std::size_t rows = max_rows ? static_cast<std::size_t>(*max_rows) : SIZE_MAX;
    const auto data = reading([&] { return reader.getdata(spec, array, rows); });
    if (json) {
        nlohmann::json rows_json = nlohmann::json::array();
        for (std::size_t r = 0; r < data.rows; ++r) {
            const sps::Values row = data.row(r);
            if (const auto* ints = row.ints()) rows_json.push_back(*ints);
            else rows_json.push_back(*row.reals());
        }
        // rows and cols come from getarrayinfo, so they give the whole array's size even when
        // --rows cut the data.
        cli::print_json(out, nlohmann::json{{"spec", spec},
                                            {"array", array},
                                            {"rows", info.rows},
                                            {"cols", info.cols},
                                            {"type", sps::type_name(info.type)},
                                            {"data", std::move(rows_json)}});
        return 0;
    }
    for (std::size_t r = 0; r < data.rows; ++r) {
        const sps::Values row = data.row(r);
        // A blank is written only before the second and later values, so a line has no leading or
        // trailing separator.
        for (std::size_t c = 0; c < row.size(); ++c) out << (c ? " " : "") << format_value(row, c);
        out << "\n";
    }
    return 0;
}

int run(std::span<const std::string> words, std::ostream& out) {
    // Only "rows" takes a value; the other options are flags.
    cli::Args args(words, {{"help", false}, {"json", false}, {"env", false}, {"rows", true}});
    if (args.flag("help")) {
        out << kUsage;
        return 0;
    }
    const auto& pos = args.positional();
    if (pos.empty()) throw cli::InputError("shm needs 'list' or 'show' (see quarvel-cli shm --help)");
    // The reader is made only after the action word is known to be present.
    sps::Reader reader;
    if (pos[0] == "list") {
        if (pos.size() != 1) throw cli::InputError("shm list takes no arguments");
        // show's options are refused for list instead of being ignored.
        if (args.flag("env") || args.value("rows")) throw cli::InputError("--env and --rows belong to shm show");
        return list(reader, args, out);
    }
    if (pos[0] == "show") return show(reader, args, out);
    throw cli::InputError("unknown shm action '" + pos[0] + "' (list or show)");
}

const cli::Registrar registrar("shm", "list SPEC shared-memory arrays, show one array or its environment", run);

}  // namespace
