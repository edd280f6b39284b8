// quarvel-cli shm: what running SPEC versions publish in shared memory, through the same
// access layer as the application.
#include <algorithm>
#include <charconv>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.hpp"
#include "sources/spswrap.hpp"
#include "sps/layout.hpp"
#include "sps/types.hpp"

namespace {

using quarvel::spswrap::Values;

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
)";

std::string format_real(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string format_value(const Values& values, std::size_t i) {
    if (const auto* ints = values.ints()) return std::to_string((*ints)[i]);
    return format_real((*values.reals())[i]);
}

bool is_env(std::int64_t flags) { return (flags & sps::layout::FLAG_ENV) != 0; }

void require_running(const std::string& spec, const std::vector<std::string>& arrays) {
    if (arrays.empty()) throw cli::InputError("SPEC version '" + spec + "' is not running");
}

void require_array(const std::string& spec, const std::string& array, const std::vector<std::string>& arrays) {
    if (std::find(arrays.begin(), arrays.end(), array) == arrays.end())
        throw cli::InputError("SPEC version '" + spec + "' has no array '" + array + "'");
}

int list(const cli::Args& args, std::ostream& out) {
    namespace shm = quarvel::spswrap;
    const bool json = args.flag("json");
    nlohmann::json doc = {{"specs", nlohmann::json::array()}};
    std::ostringstream text;
    for (const auto& spec : shm::getspeclist()) {
        nlohmann::json arrays = nlohmann::json::array();
        for (const auto& array : shm::getarraylist(spec)) {
            auto info = shm::getarrayinfo(spec, array);
            if (info[0] == 0) continue;  // vanished while we looked
            arrays.push_back({{"name", array},
                              {"rows", info[0]},
                              {"cols", info[1]},
                              {"type", sps::type_name(static_cast<int>(info[2]))},
                              {"environment", is_env(info[3])}});
            text << std::left << std::setw(16) << spec << ' ' << std::setw(24) << array << ' ' << std::right
                 << std::setw(8) << info[0] << ' ' << std::setw(8) << info[1] << "  "
                 << sps::type_name(static_cast<int>(info[2])) << (is_env(info[3]) ? "  (environment)" : "") << "\n";
        }
        doc["specs"].push_back({{"name", spec}, {"arrays", arrays}});
    }
    if (json) {
        out << doc.dump(2) << "\n";
    } else if (doc["specs"].empty()) {
        out << "No SPEC version is running on this host.\n";
    } else {
        out << std::left << std::setw(16) << "SPEC" << ' ' << std::setw(24) << "ARRAY" << ' ' << std::right
            << std::setw(8) << "ROWS" << ' ' << std::setw(8) << "COLS" << "  TYPE\n"
            << text.str();
    }
    return 0;
}

int show(const cli::Args& args, std::ostream& out) {
    namespace shm = quarvel::spswrap;
    const auto& pos = args.positional();
    if (pos.size() != 3) throw cli::InputError("shm show needs SPEC and ARRAY (see quarvel-cli shm --help)");
    const std::string& spec = pos[1];
    std::string array = pos[2];
    const bool json = args.flag("json");
    std::optional<long> max_rows = args.integer("rows");
    if (max_rows && *max_rows < 0) throw cli::InputError("option --rows: must not be negative");

    const auto arrays = shm::getarraylist(spec);
    require_running(spec, arrays);

    if (args.flag("env")) {
        std::string env = array;
        if (env.size() < 4 || env.compare(env.size() - 4, 4, "_ENV") != 0) env += "_ENV";
        if (std::find(arrays.begin(), arrays.end(), env) == arrays.end())
            throw cli::InputError("SPEC version '" + spec + "' has no environment array '" + env + "'");
        nlohmann::ordered_json keys = nlohmann::ordered_json::object();
        for (const auto& key : shm::getkeylist(spec, env)) keys[key] = shm::getenv(spec, env, key);
        if (json) {
            nlohmann::ordered_json doc = {{"spec", spec}, {"array", env}, {"env", keys}};
            out << doc.dump(2) << "\n";
        } else {
            for (const auto& [key, value] : keys.items()) out << key << " = " << value.get<std::string>() << "\n";
        }
        return 0;
    }

    require_array(spec, array, arrays);
    const auto data = shm::getdata(spec, array);
    const auto info = shm::getarrayinfo(spec, array);
    if (data.empty()) throw cli::ExitError(1, "quarvel-cli shm: could not read array '" + array + "' of '" + spec + "'");
    std::size_t rows = data.rows;
    if (max_rows) rows = std::min(rows, static_cast<std::size_t>(*max_rows));
    if (json) {
        nlohmann::json rows_json = nlohmann::json::array();
        for (std::size_t r = 0; r < rows; ++r) {
            const Values row = data.row(r);
            if (const auto* ints = row.ints()) rows_json.push_back(*ints);
            else rows_json.push_back(*row.reals());
        }
        nlohmann::json doc = {{"spec", spec},
                              {"array", array},
                              {"rows", data.rows},
                              {"cols", data.cols},
                              {"type", sps::type_name(static_cast<int>(info[2]))},
                              {"data", rows_json}};
        out << doc.dump(2) << "\n";
        return 0;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const Values row = data.row(r);
        for (std::size_t c = 0; c < row.size(); ++c) out << (c ? " " : "") << format_value(row, c);
        out << "\n";
    }
    return 0;
}

int run(std::span<const std::string> words, std::ostream& out) {
    cli::Args args(words, {{"help", false}, {"json", false}, {"env", false}, {"rows", true}});
    if (args.flag("help")) {
        out << kUsage;
        return 0;
    }
    const auto& pos = args.positional();
    if (pos.empty()) throw cli::InputError("shm needs 'list' or 'show' (see quarvel-cli shm --help)");
    if (pos[0] == "list") {
        if (pos.size() != 1) throw cli::InputError("shm list takes no arguments");
        if (args.flag("env") || args.value("rows")) throw cli::InputError("--env and --rows belong to shm show");
        return list(args, out);
    }
    if (pos[0] == "show") return show(args, out);
    throw cli::InputError("unknown shm action '" + pos[0] + "' (list or show)");
}

const cli::Registrar registrar("shm", "list SPEC shared-memory arrays, show one array or its environment", run);

}  // namespace
