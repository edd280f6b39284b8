// quarvel-cli scans FILE: one line per scan with its key, data lines, columns and command.
#include <nlohmann/json.hpp>

#include <iostream>

#include "cli.hpp"
#include "specfile/specfile.hpp"

namespace {

constexpr const char* kHelp =
    "Usage: quarvel-cli scans FILE [--json]\n"
    "Lists the scans of a SPEC data file in file order, one line each:\n"
    "key (number.order) TAB data lines TAB columns TAB scan command.\n"
    "  --json   print one JSON document instead\n"
    "Lines the reader left out (a #S line without a plain scan number, ...) are\n"
    "named on standard error as warnings (with --json also in \"warnings\").\n";

int run(std::span<const std::string> argv, std::ostream& out) {
    cli::Args args(argv, {{"json", false}, {"help", false}});
    if (args.flag("help")) {
        out << kHelp;
        return 0;
    }
    if (args.positional().size() != 1) throw cli::InputError("expected one FILE (see --help)");
    specfile::File file(args.positional()[0]);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& scan : file) {
        if (args.flag("json")) {
            list.push_back({{"key", scan.key()},
                            {"number", scan.number()},
                            {"order", scan.order()},
                            {"lines", scan.lines()},
                            {"columns", scan.columns()},
                            {"command", scan.command()}});
        } else {
            out << scan.key() << '\t' << scan.lines() << '\t' << scan.columns() << '\t' << scan.command() << '\n';
        }
    }
    const std::vector<std::string> warnings = file.warnings();
    for (const std::string& w : warnings) std::cerr << "quarvel-cli scans: warning: " << args.positional()[0] << ": " << w << "\n";
    if (args.flag("json"))
        cli::print_json(out, nlohmann::json{{"file", args.positional()[0]}, {"scans", list}, {"warnings", warnings}});
    return 0;
}

const cli::Registrar reg("scans", "list the scans of a SPEC data file", run);

}  // namespace
