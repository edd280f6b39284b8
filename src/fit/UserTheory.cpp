#include "fit/UserTheory.hpp"

#include "analysis/SpecArithmetic.hpp"
#include "tk/UserError.hpp"

#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace quarvel::fit {

namespace {

double erf1(double v) { return std::erf(v); }
double erfc1(double v) { return std::erfc(v); }

void add_common(mu::Parser& p, const std::vector<std::string>& names) {
    p.DefineFun("erf", erf1);
    p.DefineFun("erfc", erfc1);
    if (std::find(names.begin(), names.end(), "pi") == names.end()) p.DefineConst("pi", 3.14159265358979323846);
}

bool is_identifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

const char* const kStatNames[] = {"peak", "peakpos", "fwhm",  "cfwhm", "com",  "xmin",
                                  "xmax", "ymin",    "ymax",  "ymean", "ystd", "npoints"};

double* stat_slot(EstimateStats& s, std::size_t i) {
    double* slots[] = {&s.peak, &s.peakpos, &s.fwhm, &s.cfwhm, &s.com,  &s.xmin,
                       &s.xmax, &s.ymin,    &s.ymax, &s.ymean, &s.ystd, &s.npoints};
    return slots[i];
}

[[noreturn]] void load_error(const std::string& path, const std::string& why) {
    throw TheoryFileError(TheoryFileError::Load, quarvel::withReason("Error importing module " + path, why));
}

}  // namespace

// Evaluated point by point: muparser's bulk mode hands the points to OpenMP threads, whose
// waiting costs far more than the few operations of a theory on a busy machine.
struct UserFunction::Impl {
    mu::Parser parser;
    std::vector<double> pars;
    double x = 0.0;
};

UserFunction::UserFunction(const std::string& expression, const std::vector<std::string>& parameters)
    : impl_(std::make_unique<Impl>()) {
    impl_->pars.assign(parameters.size(), 1.0);
    add_common(impl_->parser, parameters);
    for (std::size_t i = 0; i < parameters.size(); ++i) impl_->parser.DefineVar(parameters[i], &impl_->pars[i]);
    impl_->parser.DefineVar("x", &impl_->x);
    impl_->parser.SetExpr(expression);
    impl_->parser.Eval();  // compiles now, so that errors surface at load time
}

UserFunction::~UserFunction() = default;

std::size_t UserFunction::parameter_count() const { return impl_->pars.size(); }

void UserFunction::add(std::span<const double> group, std::span<const double> x, std::span<double> out) {
    Impl& d = *impl_;
    std::copy_n(group.begin(), d.pars.size(), d.pars.begin());
    for (std::size_t k = 0; k < x.size(); ++k) {
        d.x = x[k];
        out[k] += d.parser.Eval();
    }
}

EstimateStats estimate_stats(std::span<const double> x, std::span<const double> y) {
    const auto s = analysis::curve_statistics<double, double>(x, y);
    EstimateStats e;
    e.peak = s.peak;
    e.peakpos = s.peakpos;
    e.fwhm = s.fwhm;
    e.cfwhm = s.cfwhm;
    e.com = s.com;
    e.ymin = s.ymin;
    e.ymax = s.ymax;
    e.ymean = s.ymean;
    e.ystd = s.ystd;
    e.npoints = static_cast<double>(s.points);
    if (!x.empty()) {
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        e.xmin = *lo;
        e.xmax = *hi;
    }
    return e;
}

std::vector<double> evaluate_estimate(const std::string& expression, const EstimateStats& stats, std::size_t count) {
    mu::Parser p;
    EstimateStats s = stats;
    add_common(p, {});
    for (std::size_t i = 0; i < std::size(kStatNames); ++i) p.DefineVar(kStatNames[i], stat_slot(s, i));
    p.SetExpr(expression);
    int n = 0;
    const double* v = p.Eval(n);
    if (static_cast<std::size_t>(n) != count)
        throw std::runtime_error("ESTIMATE gives " + std::to_string(n) + " values for " + std::to_string(count) +
                                 " parameters");
    return std::vector<double>(v, v + n);
}

UserTheoryDef parse_theory(const std::string& text, const std::string& path) {
    UserTheoryDef def;
    def.path = path;
    std::map<std::string, std::string> entries;
    std::istringstream in(text);
    std::string line, pending;
    int lineno = 0, start = 0;
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (pending.empty()) start = lineno;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line + " ";
            continue;
        }
        line = pending + line;
        pending.clear();
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const auto eq = t.find('=');
        const std::string where = "line " + std::to_string(start) + ": ";
        if (eq == std::string::npos) load_error(path, where + "expected KEY = value");
        const std::string key = trim(t.substr(0, eq));
        if (key != "THEORY" && key != "PARAMETERS" && key != "FUNCTION" && key != "ESTIMATE")
            load_error(path, where + "unknown key '" + key + "' (THEORY, PARAMETERS, FUNCTION or ESTIMATE)");
        if (entries.count(key)) load_error(path, where + key + " given twice");
        entries[key] = trim(t.substr(eq + 1));
    }
    if (!pending.empty()) load_error(path, "line " + std::to_string(start) + ": continued past the end of the file");

    if (!entries.count("PARAMETERS")) throw TheoryFileError(TheoryFileError::MissingParameters, "Missing PARAMETERS list");
    if (!entries.count("FUNCTION")) throw TheoryFileError(TheoryFileError::MissingFunction, "Missing FUNCTION");

    def.name = entries.count("THEORY") && !entries["THEORY"].empty() ? entries["THEORY"] : path;
    std::istringstream names(entries["PARAMETERS"]);
    for (std::string n; names >> n;) {
        if (!is_identifier(n)) load_error(path, "PARAMETERS: '" + n + "' is not a name (letters, digits, _)");
        if (n == "x") load_error(path, "PARAMETERS: 'x' is the variable, not a parameter");
        if (std::find(def.parameters.begin(), def.parameters.end(), n) != def.parameters.end())
            load_error(path, "PARAMETERS: '" + n + "' given twice");
        def.parameters.push_back(n);
    }
    if (def.parameters.empty()) throw TheoryFileError(TheoryFileError::MissingParameters, "Missing PARAMETERS list");
    def.function = entries["FUNCTION"];
    if (def.function.empty()) throw TheoryFileError(TheoryFileError::MissingFunction, "Missing FUNCTION");
    def.estimate = entries.count("ESTIMATE") ? entries["ESTIMATE"] : "";

    try {
        UserFunction check(def.function, def.parameters);
    } catch (const mu::Parser::exception_type& e) {
        load_error(path, "FUNCTION: " + e.GetMsg());
    }
    if (!def.estimate.empty()) {
        try {
            evaluate_estimate(def.estimate, EstimateStats{}, def.parameters.size());
        } catch (const mu::Parser::exception_type& e) {
            load_error(path, "ESTIMATE: " + e.GetMsg());
        } catch (const std::runtime_error& e) {
            load_error(path, std::string("ESTIMATE: ") + e.what());
        }
    }
    return def;
}

UserTheoryDef read_theory_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) load_error(path, "cannot open the file");
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) load_error(path, "cannot read the file");
    return parse_theory(buf.str(), path);
}

}  // namespace quarvel::fit
