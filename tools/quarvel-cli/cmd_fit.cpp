// quarvel-cli fit: the fit window's pretreatment, estimation and fit, run on a file.
#include "sources/ScanBrowser.hpp"
#include "cli.hpp"
#include "base/Text.hpp"
#include "scan_table.hpp"

#include "fit/DravikCore.hpp"
#include "fit/FitConfig.hpp"
#include "fit/FitReport.hpp"
#include "base/Output.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

namespace {

namespace fit = quarvel::fit;
using quarvel::fit::BatchRequest;

// Lines the fit writes for the user (a theory file's warnings) go to standard error, since
// standard output holds the result.
struct NotesToStderr {
    quarvel::OutputCapture capture;
    // Prints each distinct captured line once, in the order first seen; the set only records what
    // was already said. Lines are printed when the object is destroyed, so its scope decides when
    // the notes appear.
    ~NotesToStderr() {
        std::set<std::string> said;
        for (const std::string& line : capture.lines())
            if (said.insert(line).second) std::cerr << "quarvel-cli fit: " << line << "\n";
    }
};

const char* const kUsage =
    "Usage: quarvel-cli fit (FILE [--scan KEY] [--x LABEL] [--y LABEL] [--mon LABEL] | --xy DATAFILE)\n"
    "                       [--theory NAME] [--background NAME] [--theory-file PATH]\n"
    "                       [--weight none|statistical] [--config FILE] [--start V,V,...]\n"
    "                       [--maxiter N] [--deltachi D] [--converge] [--json]\n"
    "       quarvel-cli fit FILE --scans TEXT [--chain] [--jobs N] [--csv] [same options]\n"
    "Fits a curve as the fit window does: x ascending, y divided by the monitor, start values\n"
    "estimated (or given with --start: background values first, then the theory's values\n"
    "peak after peak, every parameter free), then the constrained Levenberg-Marquardt fit.\n"
    "--xy reads whitespace-separated columns x, y and optionally sigma; lines that are not\n"
    "numbers are skipped. Defaults come from ~/.dravikdefaults when it exists, else the\n"
    "built-in ones; --config FILE overrides them.\n"
    "--maxiter and --deltachi are the engine's budget of trials (default 100) and its stop\n"
    "rule (default 0.01: the fit ends after a step lowering chi-square by less than that\n"
    "fraction). --converge instead fits until no step lowers chi-square (deltachi 0,\n"
    "budget 30000; it also ends once a step moves no parameter by 1e-9 of its sigma): use\n"
    "it when the result must be the minimum, not just near it.\n"
    "Built-in theories are fitted with exact derivatives, theory files with numerical ones.\n"
    "Prints theory=, background=, chisq= (reduced), points=, then how the fit ended:\n"
    "evaluations= (curvature evaluations), lastdeltachi= (last relative chi-square\n"
    "decrease), stop= (\"chi-square decrease below deltachi\", \"iteration budget used\",\n"
    "\"lambda above 1000\", \"parameters left the finite range\" or, with --converge,\n"
    "\"parameters settled\"), allpoints= (yes, or no with the points the chi-square counts:\n"
    "the first two evaluations use every second point), predicted_decrease= (the relative\n"
    "chi-square decrease a Gauss-Newton step from the result would still give: near 0 at\n"
    "the minimum; over 0.01, or over 1 in chi-square for a weighted fit, standard error\n"
    "says \"the fit stopped before its minimum: run with --converge\"), then one line per\n"
    "parameter: name,\n"
    "value, sigma, sigma*sqrt(chisq) and constraint separated by tabs.\n"
    "sigma is the square root of the diagonal of the inverse curvature matrix of the\n"
    "weighted chi-square, not scaled: right when the weights are 1/sigma^2 of true point\n"
    "errors (--weight statistical with counts, or a sigma column). With no weights every\n"
    "point counts as an error of 1; then sigma*sqrt(chisq), which takes the data's own\n"
    "scatter as the error, is the uncertainty to quote. A fixed parameter (or one held at a\n"
    "bound) reports its value in both columns. A failed fit exits with status 3.\n"
    "--scans TEXT fits many scans of FILE with the same settings and prints one table, a\n"
    "row per scan: numbers separated by \",\", \"a:b\" for a to b (e.g. 3:5,9,12:20), a\n"
    "number standing for every scan of that number. Columns: scan, status (\"ok\" or why\n"
    "the scan failed; the others go on), x, y, chisq, points, evaluations, lastdeltachi,\n"
    "stop, allpoints, chisq_points, predicted_decrease, short_of_minimum, then per\n"
    "parameter P: P, P_sigma, P_sigma_scaled;\n"
    "tab-separated with a header line, --csv comma-separated, --json one document.\n"
    "--jobs N fits N scans at once (default: the number of processors); the rows keep the\n"
    "order of TEXT. --chain starts each fit from the table of the previous scan's fit\n"
    "(fitted values, same constraints), the first from the estimate or --start; the scans\n"
    "then run one after another. A failed row makes the exit status 2 (bad input: no such\n"
    "scan or counter) or 3 (fit failed), 2 first.\n";

// Strict parsing: the whole word must be a number within double's range. out is written even when
// false is returned.
bool parse_number(const std::string& s, double& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == '\0' && errno != ERANGE;
}

// Bounds on what an input file may hold: far above any real one, far below the memory.
constexpr std::size_t kDataLimit = std::size_t{256} << 20;
constexpr std::size_t kConfigLimit = std::size_t{16} << 20;

// A line with any word that is not a number, or with no words at all, is skipped. The first
// numeric line fixes the column count for every later one: "1 2" followed by "3 4 0.5" fails with
// "3 columns, the lines before have 2". lineno counts skipped lines too, so messages name the real
// line of the file. sigma is filled only with 3 columns, so it is either empty or as long as x.
void read_xy(const std::string& path, BatchRequest& req) {
    const std::string text = cli::read_input(path, "data file", kDataLimit);
    std::size_t lineno = 0, columns = 0;
    quarvel::forEachLine(text, [&](std::string_view line) {
        ++lineno;
        std::istringstream words{std::string(line)};
        std::vector<double> v;
        bool numeric = true;
        for (std::string w; words >> w;) {
            double d = 0;
            if (!parse_number(w, d)) {
                numeric = false;
                break;
            }
            v.push_back(d);
        }
        if (!numeric || v.empty()) return;
        const std::string where = path + " line " + std::to_string(lineno) + ": ";
        if (v.size() < 2 || v.size() > 3)
            throw cli::InputError(where + std::to_string(v.size()) + " numbers; expected x y or x y sigma");
        if (columns == 0) columns = v.size();
        if (v.size() != columns)
            throw cli::InputError(where + std::to_string(v.size()) + " columns, the lines before have " +
                                  std::to_string(columns));
        req.x.push_back(v[0]);
        req.y.push_back(v[1]);
        if (columns == 3) req.sigma.push_back(v[2]);
    });
    if (req.x.empty()) throw cli::InputError(path + ": no lines of numbers x y [sigma]");
}

// The curve of a scan of a file: by default the first column as x and the last as y, as a
// file page first shows it. Reads nothing but `data`. Returns the labels of x and y.
std::pair<std::string, std::string> read_scan(const cli::Args& a, const std::string& path, const cli::ScanData& data, const std::string& key,
               BatchRequest& req) {
    const auto& labels = data.labels();
    // This check also keeps columns() - 1 below from wrapping round.
    if (data.columns() == 0 || data.lines() == 0) throw cli::InputError(path + ": scan " + key + " has no data");
    // A missing option gives the fallback column. A label is matched exactly and the first match
    // wins; an unknown label fails, listing every known label.
    const auto column = [&](const std::string& option, std::size_t fallback) -> std::span<const double> {
        const auto label = a.value(option);
        if (!label) return data.column(fallback);
        for (std::size_t c = 0; c < labels.size(); ++c)
            if (labels[c] == *label) return data.column(c);
        std::string known;
        for (const auto& l : labels) known += (known.empty() ? "'" : ", '") + l + "'";
        throw cli::InputError(path + ": scan " + key + " has no counter '" + *label + "' (" + known + ")");
    };
    const auto x = column("x", 0);
    const auto y = column("y", data.columns() - 1);
    req.x.assign(x.begin(), x.end());
    req.y.assign(y.begin(), y.end());
    // The monitor is read only when --mon is given, so its fallback of 0 is never used.
    if (a.value("mon")) {
        const auto m = column("mon", 0);
        req.monitor.assign(m.begin(), m.end());
    }
    // Columns beyond the labels are named "colN", counted from 1. The returned names are the
    // option text when given, otherwise these labels; with a single column, x and y are both
    // column 0.
    const auto label = [&](std::size_t c) { return c < labels.size() ? labels[c] : "col" + std::to_string(c + 1); };
    return {a.value_or("x", label(0)), a.value_or("y", label(data.columns() - 1))};
}

std::vector<double> parse_start(const std::string& text) {
    std::vector<double> v;
    std::stringstream in(text);
    // getline drops an empty field at the end, so "1,2," would pass the loop; the trailing-comma
    // check below catches it. "1,,2" fails on its empty middle item.
    for (std::string item; std::getline(in, item, ',');) {
        double d = 0;
        const auto b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
        const std::string t = b == std::string::npos ? "" : item.substr(b, e - b + 1);
        if (!parse_number(t, d) || !std::isfinite(d))
            throw cli::InputError("option --start: '" + item + "' is not a number");
        v.push_back(d);
    }
    // The empty check comes first, so back() is never called on an empty text.
    if (v.empty() || text.back() == ',') throw cli::InputError("option --start: give values separated by commas");
    return v;
}

std::shared_ptr<quarvel::fit::FitConfig> load_config(const std::optional<std::string>& file) {
    try {
        std::string warning;
        // A non-empty warning is printed, and the returned configuration is used as it is.
        auto config = fit::batch_config(file, &warning);
        if (!warning.empty()) std::cerr << "quarvel-cli fit: warning: " << warning << "; using the built-in defaults\n";
        return config;
    } catch (const fit::ConfigError& e) {
        throw cli::InputError(e.what());
    }
}

// Only '\n' is replaced; other control characters are left for the output filters.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// batch_fit with its failures as the command reports them: a failed estimate or fit exits
// with status 3, a bad setting is bad input.
fit::BatchResult fit_one(const BatchRequest& req, std::shared_ptr<fit::FitConfig> config,
                         quarvel::fit::DravikCore::ErrorBox box) {
    // An estimate or fit failure becomes status 3; a theory-file error or an invalid argument
    // becomes bad input, status 2.
    try {
        return fit::batch_fit(req, std::move(config), std::move(box));
    } catch (const fit::EstimateError& e) {
        throw cli::ExitError(cli::kFitFailed, std::string("Estimate error : ") + e.what());
    } catch (const fit::FitError& e) {
        throw cli::ExitError(cli::kFitFailed, std::string("Fit error : ") + e.what());
    } catch (const fit::TheoryFileError& e) {
        throw cli::InputError(one_line(e.what()));
    } catch (const std::invalid_argument& e) {
        throw cli::InputError(e.what());
    }
}

// What a bad theory, background, theory file, --start or configuration value does to any
// curve, found once on a made-up peak so that it fails the command instead of every row.
// Other failures belong to that curve and are not reported.
void check_settings(BatchRequest req, const std::shared_ptr<fit::FitConfig>& config) {
    // The made-up curve has 41 points: x = 0..40 and y = 10 + 0.1x plus a Gaussian of height 100
    // at x = 20 with variance 9. At x = 20, y = 112; at x = 23, y ≈ 10 + 2.3 + 60.7 = 73.0. The
    // points are appended to the copy's x and y, which are still empty when called from fit_scans.
    for (int i = 0; i < 41; ++i) {
        req.x.push_back(i);
        req.y.push_back(10.0 + 0.1 * i + 100.0 * std::exp(-0.5 * (i - 20.0) * (i - 20.0) / 9.0));
    }
    // Any monitor or sigma would not match the 41 made-up points, so both are cleared.
    req.monitor.clear();
    req.sigma.clear();
    try {
        // The configuration is copied so that this trial fit writes nothing into the shared one.
        // ExitError, a failed estimate or fit of this curve, is swallowed; InputError escapes and
        // fails the command before any row runs.
        fit_one(req, std::make_shared<fit::FitConfig>(*config), {});
    } catch (const cli::ExitError&) {
    }
}

nlohmann::ordered_json fit_json(const fit::BatchResult& r) {
    const auto& f = r.fit;
    const auto& c = f.convergence;
    nlohmann::ordered_json j;
    j["theory"] = r.theory;
    j["background"] = r.background;
    j["chisq"] = f.chisq;
    j["points"] = f.points;
    j["convergence"] = {{"evaluations", c.evaluations},
                        {"lastdeltachi", c.lastdeltachi},
                        {"stop", fit::stop_reason_text(c.reason)},
                        {"allpoints", c.all_points},
                        {"chisq_points", c.points},
                        {"predicted_decrease", c.predicted_decrease},
                        {"short_of_minimum", c.short_of_minimum}};
    j["parameters"] = nlohmann::ordered_json::array();
    // "start" is the value the parameter table started from; "value" is the fitted result.
    for (std::size_t i = 0; i < f.names.size(); ++i)
        j["parameters"].push_back({{"name", f.names[i]},
                                   {"start", f.rows[i].value},
                                   {"value", f.values[i]},
                                   {"sigma", f.sigma[i]},
                                   {"sigma_scaled", f.sigma_scaled[i]},
                                   {"constraint", f.rows[i].constraint}});
    return j;
}

// The columns of a fit in the table over many scans.
nlohmann::ordered_json fit_cells(const fit::BatchResult& r) {
    const auto& f = r.fit;
    const auto& c = f.convergence;
    nlohmann::ordered_json cells = {{"chisq", f.chisq},
                                    {"points", f.points},
                                    {"evaluations", c.evaluations},
                                    {"lastdeltachi", c.lastdeltachi},
                                    {"stop", fit::stop_reason_text(c.reason)},
                                    {"allpoints", c.all_points},
                                    {"chisq_points", c.points},
                                    {"predicted_decrease", c.predicted_decrease},
                                    {"short_of_minimum", c.short_of_minimum}};
    // Parameter columns are keyed by name, so two parameters with the same name would share one
    // set of cells, the later one winning.
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        cells[f.names[i]] = f.values[i];
        cells[f.names[i] + "_sigma"] = f.sigma[i];
        cells[f.names[i] + "_sigma_scaled"] = f.sigma_scaled[i];
    }
    return cells;
}

// The table a chained fit starts from: the fit's rows with its fitted values.
fit::EstimateResult fitted_table(const fit::FitOutcome& f) {
    fit::EstimateResult t{f.names, f.rows};
    // The names and constraints stay as they were and only the values change; there must be at
    // least as many fitted values as rows.
    for (std::size_t i = 0; i < t.rows.size(); ++i) t.rows[i].value = f.values[i];
    return t;
}

// The table over --scans. Each fit gets its own copy of the configuration record, which
// batch_fit writes into, so that the fits share nothing they change.
int fit_scans(const cli::Args& a, const std::string& path, const BatchRequest& req,
              const std::shared_ptr<fit::FitConfig>& config, std::ostream& out) {
    const bool chain = a.flag("chain");
    // jobs_option runs even with --chain, so an invalid --jobs is still rejected before being
    // ignored. --chain forces one job, so rows run one after another and each row sees the
    // previous row's fit.
    const unsigned asked = cli::jobs_option(a.integer("jobs"));  // checked with --chain too
    const unsigned jobs = chain ? 1 : asked;
    const auto format = cli::table_format(a.flag("json"), a.flag("csv"));
    const auto file = quarvel::open_scan_file(path);
    const auto refs = cli::select_scans(*file, *a.value("scans"));

    // Declared before the rows run, notes catches the output of every fit and prints it when the
    // function returns, after the table and the error-box lines.
    const NotesToStderr notes;  // one capture for every thread; lines said twice are shown once
    // A setting that would fail every curve stops the command here, before any scan is fitted.
    check_settings(req, config);
    std::optional<fit::EstimateResult> previous;  // --chain: the last fit that succeeded
    std::mutex boxes_lock;
    std::vector<std::pair<std::string, std::string>> boxes;  // (scan, text)
    const auto rows = cli::run_rows(*file, refs, jobs, "fit", [&](const cli::ScanData& data, const std::string& key) {
        BatchRequest r = req;
        const auto [x, y] = read_scan(a, path, data, key, r);
        // previous is set only after a fit succeeds, because a throwing fit_one skips the
        // assignment below, so a failed row leaves the last successful table in place. Without
        // --chain it stays empty, and each fit starts from the estimate or --start.
        if (previous) r.table = previous;
        const auto res = fit_one(r, std::make_shared<fit::FitConfig>(*config), [&](const std::string&, const std::string& text) {
            // Rows may run on several threads, so the error-box messages are collected under a
            // lock and printed after the table, in the order they arrived.
            std::lock_guard lock(boxes_lock);
            boxes.emplace_back(key, one_line(text));
        });
        if (chain) previous = fitted_table(res.fit);
        cli::Row row;
        row.cells = {{"x", x}, {"y", y}};
        row.cells.update(fit_cells(res));
        row.doc = {{"x", x}, {"y", y}};
        row.doc.update(fit_json(res));
        return row;
    });
    nlohmann::ordered_json top = {{"file", path}, {"scans", *a.value("scans")}};
    if (const auto mon = a.value("mon")) top["mon"] = *mon;
    cli::print_table(out, format, rows, std::move(top));
    for (const auto& [key, text] : boxes) std::cerr << "quarvel-cli fit: scan " << key << ": " << text << "\n";
    // The status comes from the failed rows as described in kStatusHelp: 2 when any row failed for
    // bad input, otherwise the failed rows' own status.
    return cli::exit_status(rows, "fit", std::cerr);
}

int run_fit(std::span<const std::string> args, std::ostream& out) {
    cli::Args a(args, {{"scan", true}, {"scans", true}, {"x", true}, {"y", true}, {"mon", true}, {"xy", true},
                       {"theory", true}, {"background", true}, {"theory-file", true}, {"weight", true},
                       {"config", true}, {"start", true}, {"maxiter", true}, {"deltachi", true},
                       {"converge", false}, {"chain", false}, {"jobs", true}, {"json", false}, {"csv", false},
                       {"help", false}});
    if (a.flag("help")) {
        out << kUsage;
        return 0;
    }
    const auto xy = a.value("xy");
    // These checks run before any file is read. Because FILE and --xy exclude each other and
    // --scans is refused with --xy, --scans always comes with exactly one FILE.
    if (xy && !a.positional().empty()) throw cli::InputError("give either FILE or --xy DATAFILE, not both");
    if (!xy && a.positional().size() != 1) throw cli::InputError("give one FILE or --xy DATAFILE (see --help)");
    if (xy && (a.value("scan") || a.value("scans") || a.value("x") || a.value("y") || a.value("mon")))
        throw cli::InputError("--scan, --scans, --x, --y and --mon apply to a SPEC FILE, not to --xy");
    const bool many = a.value("scans").has_value();
    if (many && a.value("scan")) throw cli::InputError("give --scan KEY or --scans TEXT, not both");
    if (!many && (a.flag("chain") || a.value("jobs") || a.flag("csv")))
        throw cli::InputError("--chain, --jobs and --csv apply to a table over --scans");

    BatchRequest req;
    req.theory = a.value("theory");
    req.background = a.value("background");
    req.theory_file = a.value("theory-file");
    if (const auto w = a.value("weight")) {
        // none selects weight 0 and statistical weight 1; with no --weight option, req.weight is
        // not set here.
        if (*w == "none") req.weight = 0;
        else if (*w == "statistical") req.weight = 1;
        else throw cli::InputError("option --weight: '" + *w + "' is neither none nor statistical");
    }
    if (const auto s = a.value("start")) req.start = parse_start(*s);
    if (const auto n = a.integer("maxiter")) {
        if (*n < 1 || *n > 1000000) throw cli::InputError("option --maxiter: give a count from 1 to 1000000");
        req.maxiter = static_cast<int>(*n);
    }
    if (const auto d = a.real("deltachi")) {
        // !(*d >= 0.0) rejects negative values and NaN, and isfinite rejects infinity.
        if (!(*d >= 0.0) || !std::isfinite(*d)) throw cli::InputError("option --deltachi: give a number >= 0");
        req.deltachi = *d;
    }
    if (a.flag("converge")) {
        if (a.value("maxiter") || a.value("deltachi"))
            throw cli::InputError("--converge sets the budget and deltachi itself; leave out --maxiter and --deltachi");
        req.converge = true;
    }
    // The configuration and theory files are checked before the library opens them by name, so a
    // missing, oversized or non-regular file is reported as bad input that names its kind.
    if (const auto f = a.value("config")) cli::check_input(*f, "configuration file", kConfigLimit);
    if (const auto f = a.value("theory-file")) cli::check_input(*f, "theory file", kConfigLimit);
    const auto config = load_config(a.value("config"));

    // This try also covers fit_scans, so ScanFileError from the table path becomes bad input too.
    try {
        if (many) return fit_scans(a, a.positional()[0], req, config, out);
        if (xy) {
            read_xy(*xy, req);
        } else {
            const std::string& path = a.positional()[0];
            const auto file = quarvel::open_scan_file(path);
            // --scan selects that key; otherwise the scan reported by scanno() is used.
            const int pos = a.value("scan") ? file->select(quarvel::scanKey(*a.value("scan"))) : file->scanno();
            read_scan(a, path, cli::read_data(*file, pos), file->key(pos).text(), req);
        }
    } catch (const quarvel::ScanFileError& e) {
        throw cli::InputError(e.what());
    }

    fit::BatchResult r;
    {
        // notes is destroyed at the closing brace, so the fit's captured lines reach standard
        // error before the result is printed.
        const NotesToStderr notes;
        r = fit_one(req, config, [](const std::string&, const std::string& text) {
            std::cerr << "quarvel-cli fit: " << one_line(text) << "\n";
        });
    }
    const auto& f = r.fit;
    const auto& c = f.convergence;
    // The advice to run with --converge is added only when the fit did not already use it.
    if (c.short_of_minimum && !req.converge)
        std::cerr << "quarvel-cli fit: " << fit::kShortOfMinimum << ": run with --converge\n";
    else if (c.short_of_minimum)
        std::cerr << "quarvel-cli fit: " << fit::kShortOfMinimum << "\n";
    if (a.flag("json")) {
        cli::print_json(out, fit_json(r));
        return 0;
    }
    // allpoints prints "yes", or for example "no (chi-square over 50 of 100 points)". The
    // parameter lines come from fit_table_text.
    out << "theory=" << r.theory << "\nbackground=" << r.background << "\nchisq=" << cli::number_text(f.chisq)
        << "\npoints=" << f.points << "\nevaluations=" << c.evaluations
        << "\nlastdeltachi=" << cli::number_text(c.lastdeltachi)
        << "\nstop=" << fit::stop_reason_text(c.reason)
        << "\nallpoints="
        << (c.all_points ? std::string("yes")
                         : "no (chi-square over " + std::to_string(c.points) + " of " + std::to_string(f.points) +
                               " points)")
        << "\npredicted_decrease=" << cli::number_text(c.predicted_decrease)
        << "\n" << fit::fit_table_text(f);
    return 0;
}

// This static object registers "fit" while the program initialises.
const cli::Registrar reg("fit", "fit a curve with peaks or steps over a background", run_fit);

}  // namespace
