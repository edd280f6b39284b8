// quarvel-cli scans FILE: one line per scan with its key, data lines, columns and command.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

#include "cli.hpp"
#include "sources/ScanFile.hpp"

namespace {

constexpr const char* kHelp =
    "Usage: quarvel-cli scans FILE [--json]\n"
    "Lists the scans of a SPEC data file or a NeXus/HDF5 file in file order, one line each:\n"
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
    const auto file = quarvel::open_scan_file(args.positional()[0]);
    // Counts and commands of a SPEC file come from the index and one read of the `#S` lines:
    // no scan is parsed unless the index could not count it. Commands are taken a batch at a
    // time, so that a file of many scans never holds them all as strings at once.
    constexpr std::size_t kBatch = 4096;
    std::vector<std::string> commands;
    nlohmann::json list = nlohmann::json::array();
    std::string text;
    const std::size_t count = std::size_t(file->scanno());
    for (std::size_t i = 0; i < count; ++i) {
        const int pos = int(i + 1);
        if (i % kBatch == 0) commands = file->commands(pos, int(std::min(count, i + kBatch)));
        const quarvel::ScanKey key = file->key(pos);
        const std::size_t lines = std::size_t(file->lines(pos));
        const std::size_t columns = std::size_t(file->columns(pos));
        if (args.flag("json")) {
            list.push_back({{"key", key.text()},
                            {"number", key.number},
                            {"order", key.order},
                            {"lines", lines},
                            {"columns", columns},
                            {"command", commands[i % kBatch]}});
        } else {
            text += key.text() + '\t' + std::to_string(lines) + '\t' + std::to_string(columns) + '\t' + commands[i % kBatch] + '\n';
            if (text.size() > (1u << 16)) {
                out << text;
                text.clear();
            }
        }
    }
    out << text;
    const std::vector<std::string> warnings = file->warnings();
    for (const std::string& w : warnings) std::cerr << "quarvel-cli scans: warning: " << args.positional()[0] << ": " << w << "\n";
    if (args.flag("json"))
        cli::print_json(out, nlohmann::json{{"file", args.positional()[0]}, {"scans", list}, {"warnings", warnings}});
    return 0;
}

const cli::Registrar reg("scans", "list the scans of a SPEC data file or a NeXus/HDF5 file", run);

}  // namespace
