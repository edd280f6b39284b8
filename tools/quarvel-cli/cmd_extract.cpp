// quarvel-cli extract FILE --scans TEXT --output OUT: append scans to a SPEC data file.
#include <nlohmann/json.hpp>

#include "cli.hpp"
#include "scan_table.hpp"
#include "sources/ExtractCore.hpp"
#include "sources/ScanFile.hpp"

namespace {

constexpr const char* kHelp =
    "Usage: quarvel-cli extract FILE --scans TEXT --output OUT [--json]\n"
    "Appends the file header and the chosen scans of FILE to OUT (created when missing),\n"
    "as the application's extraction window does. FILE is a SPEC data file or a NeXus/HDF5\n"
    "file; OUT is always written as a SPEC data file (#S, #L and data lines).\n"
    "  --scans TEXT   scan numbers separated by \",\"; \"a:b\" for a to b (e.g. 3:5,9,3)\n"
    "  --output OUT   target file, a regular file; it is left as it was when a scan is\n"
    "                 missing or the writing fails\n"
    "  --json         report the result as one JSON document\n";

// All option checks come before the file is opened, so a missing FILE, missing --scans or empty
// --output is reported without touching any file.
int run(std::span<const std::string> argv, std::ostream& out) {
    cli::Args args(argv, {{"scans", true}, {"output", true}, {"json", false}, {"help", false}});
    if (args.flag("help")) {
        out << kHelp;
        return 0;
    }
    if (args.positional().size() != 1) throw cli::InputError("expected one FILE (see --help)");
    const auto text = args.value("scans");
    const auto target = args.value("output");
    if (!text) throw cli::InputError("--scans is required (see --help)");
    if (!target || target->empty()) throw cli::InputError("--output is required (see --help)");
    const auto file = quarvel::open_scan_file(args.positional()[0]);
    const std::vector<int> numbers = cli::scan_numbers(*text);
    try {
        // A write failure becomes status 1 and any other extraction failure status 2. The
        // ExtractWriteError handler comes first, so it takes precedence should that type be a kind
        // of ExtractError.
        quarvel::extract_scans(*file, numbers, *target);
    } catch (const quarvel::ExtractWriteError& e) {
        throw cli::Unavailable(e.what());
    } catch (const quarvel::ExtractError& e) {
        throw cli::InputError(e.what());
    }
    // With --json only the JSON document is printed; otherwise one summary line is printed,
    // counting the numbers returned by scan_numbers.
    if (args.flag("json")) {
        cli::print_json(out, nlohmann::json{{"file", args.positional()[0]}, {"output", *target}, {"scans", numbers}});
    } else {
        out << "extracted " << numbers.size() << " scan(s) of " << args.positional()[0] << " into " << *target << '\n';
    }
    return 0;
}

// This static object registers "extract" while the program initialises, before the registry is
// read.
const cli::Registrar reg("extract", "append chosen scans of a SPEC or NeXus/HDF5 file to a SPEC data file", run);

}  // namespace
