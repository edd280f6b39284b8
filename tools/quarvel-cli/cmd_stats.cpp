// quarvel-cli stats FILE: the statistics panel's values for one counter of one scan.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "sources/ScanBrowser.hpp"
#include "analysis/SpecArithmetic.hpp"
#include "cli.hpp"
#include "specfile/specfile.hpp"

namespace {

constexpr const char* kHelp =
    "Usage: quarvel-cli stats FILE [--scan KEY] [--x LABEL] [--y LABEL] [--mon LABEL] [--json]\n"
    "Prints the statistics of one curve of a SPEC data file as name=value lines:\n"
    "scan x y points peak peakpos fwhm cfwhm com ymin ymax ymean ystd.\n"
    "  --scan KEY   scan \"number.order\", or \"number\" for order 1 (as in the application);\n"
    "               default the last scan of the file\n"
    "  --x LABEL    X counter (default the first column)\n"
    "  --y LABEL    Y counter (default the last column)\n"
    "  --mon LABEL  divide Y by this monitor counter first\n"
    "  --json       print one JSON document instead\n";

std::size_t column_of(const specfile::Scan& scan, const std::vector<std::string>& labels, const std::string& label) {
    auto it = std::find(labels.begin(), labels.end(), label);
    if (it != labels.end()) return static_cast<std::size_t>(it - labels.begin());
    std::string all;
    for (const auto& l : labels) all += (all.empty() ? "" : ", ") + l;
    throw cli::InputError("label '" + label + "' is not in scan " + scan.key() + " (its labels: " + all + ")");
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}

int run(std::span<const std::string> argv, std::ostream& out) {
    cli::Args args(argv, {{"scan", true}, {"x", true}, {"y", true}, {"mon", true}, {"json", false}, {"help", false}});
    if (args.flag("help")) {
        out << kHelp;
        return 0;
    }
    if (args.positional().size() != 1) throw cli::InputError("expected one FILE (see --help)");
    specfile::File file(args.positional()[0]);
    const specfile::Scan scan = args.value("scan") ? file.select(quarvel::scanKey(*args.value("scan"))) : file[file.scanno() - 1];
    const auto labels = scan.alllabels();
    if (labels.empty()) throw cli::InputError("scan " + scan.key() + " of " + file.path().string() + " has no columns");
    const std::size_t xc = args.value("x") ? column_of(scan, labels, *args.value("x")) : 0;
    const std::size_t yc = args.value("y") ? column_of(scan, labels, *args.value("y")) : labels.size() - 1;
    const auto x = scan.column(xc);
    auto y = scan.column(yc);
    if (auto mon = args.value("mon")) {
        const auto m = scan.column(column_of(scan, labels, *mon));
        if (std::find(m.begin(), m.end(), 0.0) != m.end())
            throw cli::InputError("monitor '" + *mon + "' of scan " + scan.key() + " has zero values");
        for (std::size_t i = 0; i < y.size(); ++i) y[i] /= m[i];
    }
    const auto s = quarvel::analysis::curve_statistics(std::span<const double>(x), std::span<const double>(y));
    const std::vector<std::pair<const char*, double>> values = {
        {"peak", s.peak}, {"peakpos", s.peakpos}, {"fwhm", s.fwhm}, {"cfwhm", s.cfwhm}, {"com", s.com},
        {"ymin", s.ymin}, {"ymax", s.ymax},       {"ymean", s.ymean}, {"ystd", s.ystd}};
    if (args.flag("json")) {
        nlohmann::json j = {{"file", args.positional()[0]}, {"scan", scan.key()}, {"x", labels[xc]},
                            {"y", labels[yc]}, {"points", s.points}};
        if (auto mon = args.value("mon")) j["mon"] = *mon;
        for (const auto& [name, v] : values) j[name] = v;  // NaN and infinities become null
        cli::print_json(out, j);
        return 0;
    }
    out << "scan=" << scan.key() << "\nx=" << labels[xc] << "\ny=" << labels[yc] << "\npoints=" << s.points << '\n';
    for (const auto& [name, v] : values) out << name << '=' << number(v) << '\n';
    return 0;
}

const cli::Registrar reg("stats", "peak, FWHM, centre of mass and statistics of a scan's counter", run);

}  // namespace
