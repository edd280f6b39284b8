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
    "named on standard error as warnings (with --json also in \"warnings\").\n"
    "A scan that cannot be read (a #S line longer than the reader's limit) is listed\n"
    "with ? counts and the reason (with --json an \"error\"), the reason also on\n"
    "standard error; the others are listed all the same and the exit status is 2.\n";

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
    // A scan that cannot be read (a #S line longer than the reader's limit) is reported in its
    // row, as `stats` reports it, and the others are listed all the same.
    constexpr std::size_t kBatch = 4096;
    std::vector<std::string> commands, problems;  // per scan of the batch: command, or why not
    nlohmann::json list = nlohmann::json::array();
    std::string text;
    std::size_t failed = 0;
    const std::size_t count = std::size_t(file->scanno());
    for (std::size_t i = 0; i < count; ++i) {
        const int pos = int(i + 1);
        if (i % kBatch == 0) {
            const std::size_t last = std::min(count, i + kBatch);
            problems.assign(last - i, std::string());
            try {
                commands = file->commands(pos, int(last));
            } catch (const std::runtime_error&) {  // the reader's error: find the scans it names
                commands.assign(last - i, std::string());
                for (std::size_t j = i; j < last; ++j) try {
                        commands[j - i] = file->command(int(j + 1));
                    } catch (const std::runtime_error& e) {
                        problems[j - i] = e.what();
                    }
            }
        }
        const quarvel::ScanKey key = file->key(pos);
        std::string problem = problems[i % kBatch];
        std::size_t lines = 0, columns = 0;
        if (problem.empty()) try {
                lines = std::size_t(file->lines(pos));
                columns = std::size_t(file->columns(pos));
            } catch (const std::runtime_error& e) {
                problem = e.what();
            }
        if (!problem.empty()) {
            ++failed;
            std::cerr << "quarvel-cli scans: " << cli::error_line(problem) << "\n";
        }
        if (args.flag("json")) {
            nlohmann::json row = {{"key", key.text()}, {"number", key.number}, {"order", key.order}};
            if (problem.empty()) {
                row["lines"] = lines;
                row["columns"] = columns;
                row["command"] = commands[i % kBatch];
            } else {
                row["error"] = cli::error_line(problem);
            }
            list.push_back(std::move(row));
        } else {
            text += key.text() + '\t' +
                    (problem.empty() ? std::to_string(lines) + '\t' + std::to_string(columns) + '\t' + commands[i % kBatch]
                                     : "?\t?\t(not readable: " + cli::error_line(problem) + ")") +
                    '\n';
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
    if (failed > 0) {
        std::cerr << "quarvel-cli scans: " << failed << " of " << file->scanno() << " scans could not be read\n";
        return cli::kBadInput;
    }
    return 0;
}

const cli::Registrar reg("scans", "list the scans of a SPEC data file or a NeXus/HDF5 file", run);

}  // namespace
