// quarvel-cli stats FILE: the statistics panel's values for one counter of one scan, or a
// table of them over many scans.
#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "sources/ScanBrowser.hpp"
#include "analysis/SpecArithmetic.hpp"
#include "cli.hpp"
#include "scan_table.hpp"

namespace {

constexpr const char* kHelp =
    "Usage: quarvel-cli stats FILE [--scan KEY | --scans TEXT [--csv]] [--x LABEL] [--y LABEL]\n"
    "                         [--mon LABEL] [--json]\n"
    "Prints the statistics of one curve of a SPEC data file or a NeXus/HDF5 file as\n"
    "name=value lines:\n"
    "scan x y points peak peakpos fwhm cfwhm com ymin ymax ymean ystd.\n"
    "  --scan KEY   scan \"number.order\", or \"number\" for order 1 (as in the application);\n"
    "               default the last scan of the file\n"
    "  --scans TEXT a table over many scans instead, one row per scan: numbers separated by\n"
    "               \",\", \"a:b\" for a to b (e.g. 3:5,9,12:20); a number stands for every scan\n"
    "               of that number. Tab-separated with a header line (--csv: comma-separated);\n"
    "               a scan that fails gives its reason in the status column, the others go on\n"
    "  --x LABEL    X counter (default the first column)\n"
    "  --y LABEL    Y counter (default the last column)\n"
    "  --mon LABEL  divide Y by this monitor counter first\n"
    "  --json       print one JSON document instead\n";

// Returns the index of the first column with this label; when there is none, the error names every
// label of the scan, joined by ", ".
std::size_t column_of(const std::string& key, const std::vector<std::string>& labels, const std::string& label) {
    auto it = std::find(labels.begin(), labels.end(), label);
    if (it != labels.end()) return static_cast<std::size_t>(it - labels.begin());
    std::string all;
    for (const auto& l : labels) all += (all.empty() ? "" : ", ") + l;
    throw cli::InputError("label '" + label + "' is not in scan " + key + " (its labels: " + all + ")");
}

// The statistics of the chosen curve of a scan. InputError for a missing label or a zero in
// the monitor. Reads nothing but `data`, so rows of different scans may be made at once.
cli::Row stats_row(const cli::ScanData& data, const std::string& key, const cli::Args& args) {
    const auto& labels = data.labels();
    if (labels.empty()) throw cli::InputError("scan " + key + " has no columns");
    // With no --x or --y the curve is column 0 against the last column; a one-column scan uses the
    // same column for both.
    const std::size_t xc = args.value("x") ? column_of(key, labels, *args.value("x")) : 0;
    const std::size_t yc = args.value("y") ? column_of(key, labels, *args.value("y")) : labels.size() - 1;
    const auto x = data.column(xc);
    const auto ys = data.column(yc);
    // Y is copied because the monitor division below changes it in place.
    std::vector<double> y(ys.begin(), ys.end());
    const auto mon = args.value("mon");
    if (mon) {
        const auto m = data.column(column_of(key, labels, *mon));
        // Any zero monitor value refuses the whole scan rather than leaving infinities or NaN in
        // Y. For example, m = {2,0} fails, while m = {2,4} turns y = {10,8} into {5,2}.
        if (std::find(m.begin(), m.end(), 0.0) != m.end())
            throw cli::InputError("monitor '" + *mon + "' of scan " + key + " has zero values");
        // m comes from the same scan as y, so both columns have the same length.
        for (std::size_t i = 0; i < y.size(); ++i) y[i] /= m[i];
    }
    const auto s = quarvel::analysis::curve_statistics(x, std::span<const double>(y));
    cli::Row row;
    row.cells = {{"x", labels[xc]}, {"y", labels[yc]}, {"points", s.points}};
    for (const auto& [name, v] : {std::pair<const char*, double>{"peak", s.peak}, {"peakpos", s.peakpos},
                                  {"fwhm", s.fwhm}, {"cfwhm", s.cfwhm}, {"com", s.com}, {"ymin", s.ymin},
                                  {"ymax", s.ymax}, {"ymean", s.ymean}, {"ystd", s.ystd}})
        row.cells[name] = v;  // NaN and infinities become null in JSON
    // The JSON form starts from the text cells and only then adds the monitor label, so the
    // name=value output has no mon line.
    row.doc = row.cells;
    if (mon) row.doc["mon"] = *mon;
    return row;
}

int run(std::span<const std::string> argv, std::ostream& out) {
    cli::Args args(argv, {{"scan", true}, {"scans", true}, {"x", true}, {"y", true}, {"mon", true},
                          {"json", false}, {"csv", false}, {"help", false}});
    if (args.flag("help")) {
        out << kHelp;
        return 0;
    }
    if (args.positional().size() != 1) throw cli::InputError("expected one FILE (see --help)");
    const auto scans = args.value("scans");
    // The two selectors are exclusive, and --csv is allowed only with --scans, because a single
    // scan prints name=value lines.
    if (scans && args.value("scan")) throw cli::InputError("give --scan KEY or --scans TEXT, not both");
    if (!scans && args.flag("csv")) throw cli::InputError("--csv applies to a table over --scans");
    const auto format = cli::table_format(args.flag("json"), args.flag("csv"));
    const std::string& path = args.positional()[0];
    const auto file = quarvel::open_scan_file(path);

    if (scans) {
        const auto refs = cli::select_scans(*file, *scans);
        // One thread: a curve's statistics cost less than handing it to another.
        const auto rows = cli::run_rows(*file, refs, 1, "stats", [&](const cli::ScanData& data, const std::string& key) {
            return stats_row(data, key, args);
        });
        nlohmann::ordered_json top = {{"file", path}, {"scans", *scans}};
        if (auto mon = args.value("mon")) top["mon"] = *mon;
        cli::print_table(out, format, rows, std::move(top));
        // The table is printed in full first; the exit status then reflects any row that failed.
        return cli::exit_status(rows, "stats", std::cerr);
    }

    // With no --scan, position scanno() is the file's last scan, since positions run from 1 to
    // scanno().
    const int pos = args.value("scan") ? file->select(quarvel::scanKey(*args.value("scan"))) : file->scanno();
    const std::string key = file->key(pos).text();
    const cli::Row row = stats_row(cli::read_data(*file, pos), key, args);
    if (format == cli::TableFormat::json) {
        nlohmann::ordered_json j = {{"file", path}, {"scan", key}};
        // "file" and "scan" come first, then the row's keys in their insertion order, which
        // ordered_json keeps.
        for (const auto& [k, v] : row.doc.items()) j[k] = v;
        cli::print_json(out, std::move(j));
        return 0;
    }
    // Text output puts scan= first, then each cell through cell_text, which is also how table
    // cells are written.
    out << "scan=" << key << '\n';
    for (const auto& [k, v] : row.cells.items())
        out << k << '=' << cli::cell_text(v) << '\n';
    return 0;
}

const cli::Registrar reg("stats", "peak, FWHM, centre of mass and statistics of a scan's counter", run);

}  // namespace
