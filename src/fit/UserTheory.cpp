/*
 * Turns a user theory file of KEY = value lines into a UserTheoryDef, and runs its FUNCTION and
 * ESTIMATE expressions through muparser. parse_theory gathers the lines, checks the parameter
 * names, resolves each CONSTRAINT line to a parameter and group, and refuses bad references. It
 * then builds a UserFunction and a UserEstimator once and throws them away, so that expression
 * errors are raised at load time. UserFunction adds the model into an output buffer one point at a
 * time. UserEstimator evaluates ESTIMATE and the constraint arguments over a Scope of curve
 * statistics and peak values. It makes one parameter group per found peak when any compiled
 * expression reads a peak variable.
 */
#include "fit/UserTheory.hpp"
#include "fit/FitConfig.hpp"

#include "analysis/SpecArithmetic.hpp"
#include "base/InputFile.hpp"
#include "base/Output.hpp"
#include "base/Text.hpp"
#include "base/UserError.hpp"

#include <dravikfuns/dravikfuns.hpp>
#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <tuple>

namespace quarvel::fit {

namespace {

// std::erf and std::erfc are overloaded, so these wrappers give DefineFun one plain double(double)
// signature to bind.
double erf1(double v) { return std::erf(v); }
double erfc1(double v) { return std::erfc(v); }

// The library's peak shapes at one x: shape(x, parameters of one group).
template <void (*Shape)(dravikfuns::Pars, dravikfuns::Xs, dravikfuns::Out), class... P>
double shape_at(double x, P... group) {
    // The group's values go into a local array that the shape reads through a span, with x as a
    // one-element span; out starts at 0, so the result is the same whether the shape writes into
    // it or adds to it.
    const double pars[] = {group...};
    double out = 0.0;
    Shape(std::span<const double>(pars, sizeof...(P)), std::span<const double>(&x, 1), std::span<double>(&out, 1));
    return out;
}
// Each wrapper fixes the argument count muparser sees: x plus four values for voigt, avoigt and
// pearson7, and x plus five for spvoigt.
double voigt1(double x, double h, double p, double g, double l) { return shape_at<dravikfuns::voigt>(x, h, p, g, l); }
double avoigt1(double x, double a, double p, double g, double l) { return shape_at<dravikfuns::avoigt>(x, a, p, g, l); }
double pearson71(double x, double h, double p, double f, double m) {
    return shape_at<dravikfuns::pearson7>(x, h, p, f, m);
}
double spvoigt1(double x, double h, double p, double l, double r, double e) {
    return shape_at<dravikfuns::spvoigt>(x, h, p, l, r, e);
}

// Every parser gets the same functions. pi becomes a constant only when no parameter has that
// name, which leaves the name free for the parameter's variable.
void add_common(mu::Parser& p, const std::vector<std::string>& names) {
    p.DefineFun("erf", erf1);
    p.DefineFun("erfc", erfc1);
    p.DefineFun("voigt", voigt1);
    p.DefineFun("avoigt", avoigt1);
    p.DefineFun("pearson7", pearson71);
    p.DefineFun("spvoigt", spvoigt1);
    if (std::find(names.begin(), names.end(), "pi") == names.end()) p.DefineConst("pi", 3.14159265358979323846);
}

// The first character must be a letter or '_', and the rest letters, digits or '_': "a1" and "_w"
// pass, while "1a" and "" fail.
bool is_identifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Strips only spaces, tabs and carriage returns; an all-blank string gives "".
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Splits at the commas outside parentheses, or at the blanks outside parentheses when there
// is no such comma.
std::vector<std::string> split_arguments(const std::string& s) {
    // depth counts open parentheses, so a comma or blank inside f(a, b) never cuts. In comma mode
    // every comma cuts, and empty pieces are kept so that the caller can report them. In blank
    // mode, runs of blanks produce no empty pieces.
    const auto split = [&s](bool at_comma) {
        std::vector<std::string> out;
        std::string cur;
        int depth = 0;
        for (char c : s) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            const bool cut = depth == 0 && (at_comma ? c == ',' : (c == ' ' || c == '\t'));
            if (!cut) cur += c;
            if (cut && (at_comma || !trim(cur).empty())) out.push_back(trim(cur)), cur.clear();
        }
        if (at_comma || !trim(cur).empty()) out.push_back(trim(cur));
        return out;
    };
    // "a, f(b c)" gives "a" and "f(b c)" here. A text with no top-level comma comes back as one
    // piece, so it is split again at blanks: "a f(b c)" gives "a" and "f(b c)". An empty text
    // gives no pieces at all.
    std::vector<std::string> commas = split(true);
    if (commas.size() > 1) return commas;
    return split(false);
}

// Variables every estimate expression may use; the first ones mean "one group per peak".
struct Scope {
    EstimateStats stats;
    // Set by UserEstimator::evaluate for each group before the expressions run; they stay 0 when
    // the theory is not per peak.
    double peak_number = 0, peak_height = 0, peak_position = 0, peak_fwhm = 0, peak_bkg = 0, npeaks = 0;
    double yscaling = 1, bkg_mean = 0;

    // Parsers keep these addresses, so a Scope must stay at one address while its parsers live;
    // here it sits inside the heap-held UserEstimator::Impl. The first kPeakNames entries must
    // stay the peak variables, because compile tests exactly those.
    std::vector<std::pair<const char*, double*>> table() {
        EstimateStats& s = stats;
        return {{"peak_number", &peak_number}, {"peak_height", &peak_height}, {"peak_position", &peak_position},
                {"peak_fwhm", &peak_fwhm},     {"peak_bkg", &peak_bkg},       {"npeaks", &npeaks},
                {"yscaling", &yscaling},       {"bkg_mean", &bkg_mean},       {"peak", &s.peak},
                {"peakpos", &s.peakpos},       {"fwhm", &s.fwhm},             {"cfwhm", &s.cfwhm},
                {"com", &s.com},               {"xmin", &s.xmin},             {"xmax", &s.xmax},
                {"ymin", &s.ymin},             {"ymax", &s.ymax},             {"ymean", &s.ymean},
                {"ystd", &s.ystd},             {"npoints", &s.npoints}};
    }
    static constexpr std::size_t kPeakNames = 6;
};

std::string line_prefix(int line) { return "line " + std::to_string(line) + ": "; }

// Every load failure leaves as TheoryFileError::Load, with the module path and the reason.
[[noreturn]] void load_error(const std::string& path, const std::string& why) {
    throw TheoryFileError(TheoryFileError::Load, quarvel::withReason("Error importing module " + path, why));
}

[[noreturn]] void load_error(const std::string& path, int line, const std::string& why) {
    load_error(path, line_prefix(line) + why);
}

// Used in estimate messages, so that a NaN prints the same on every platform.
std::string number_text(double v) {
    if (std::isnan(v)) return "nan";  // whatever its sign bit
    std::ostringstream s;
    s << v;
    return s.str();
}

const char* const kConstraintCodes = "FREE, POSITIVE, QUOTED, FIXED, FACTOR, DELTA, SUM or IGNORE";

// The three tie codes point at another parameter and carry one value expression.
bool is_tie(int code) { return code == CFACTOR || code == CDELTA || code == CSUM; }

// A parameter as the table names it in group g (g = 0: in every group, the plain name).
std::string table_name(const std::string& name, std::size_t group) {
    // For example, "w" in group 2 is "w2", and in group 0 it is "w".
    return group == 0 ? name : name + std::to_string(group);
}

}  // namespace

// Evaluated point by point: muparser's bulk mode hands the points to OpenMP threads, whose
// waiting costs far more than the few operations of a theory on a busy machine.
struct UserFunction::Impl {
    mu::Parser parser;
    std::vector<double> pars;
    double x = 0.0;
};

// Binds parameters and x to the parser by address, so the expression reads whatever add last
// copied into them.
UserFunction::UserFunction(const std::string& expression, const std::vector<std::string>& parameters)
    : impl_(std::make_unique<Impl>()) {
    // pars gets its size once, before it is bound; resizing it later would leave the parser
    // pointing at freed storage. The 1.0 start values give the load-time Eval something to read.
    impl_->pars.assign(parameters.size(), 1.0);
    add_common(impl_->parser, parameters);
    for (std::size_t i = 0; i < parameters.size(); ++i) impl_->parser.DefineVar(parameters[i], &impl_->pars[i]);
    impl_->parser.DefineVar("x", &impl_->x);
    impl_->parser.SetExpr(expression);
    impl_->parser.Eval();  // compiles now, so that errors surface at load time
}

UserFunction::~UserFunction() = default;

std::size_t UserFunction::parameter_count() const { return impl_->pars.size(); }

// group must hold at least parameter_count values; the first parameter_count are copied in. The
// model is added into out[k], so out must be as long as x, and components can be summed into one
// buffer. For example, "a*x+b" with group {2, 3}, x {0, 1} and out {1, 1} leaves out {4, 6}.
void UserFunction::add(std::span<const double> group, std::span<const double> x, std::span<double> out) {
    Impl& d = *impl_;
    std::copy_n(group.begin(), d.pars.size(), d.pars.begin());
    for (std::size_t k = 0; k < x.size(); ++k) {
        d.x = x[k];
        out[k] += d.parser.Eval();
    }
}

// Copies the statistics into the names ESTIMATE can read. xmin and xmax come from the x values
// themselves and keep their defaults when x is empty. npoints becomes a double so that expressions
// can use it.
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

// --- estimator --------------------------------------------------------------------------

struct UserEstimator::Impl {
    std::string path;
    std::vector<std::string> parameters;
    Scope scope;
    std::unique_ptr<mu::Parser> estimate;
    int estimate_line = 0;
    // One CONSTRAINT line with its compiled arguments: two bounds for QUOTED, one value for a tie,
    // none otherwise.
    struct Row {
        UserConstraint def;
        std::vector<std::unique_ptr<mu::Parser>> arguments;
    };
    std::vector<Row> rows;
    // Raised by compile as soon as any expression, estimate or constraint, reads a peak variable.
    // It is never lowered, so one such expression makes every group per peak.
    bool per_peak = false;

    // Compiles one expression over the scope's variables and notes whether it reads a peak.
    std::unique_ptr<mu::Parser> compile(const std::string& expr, int line, const std::string& what) {
        auto p = std::make_unique<mu::Parser>();
        add_common(*p, {});
        for (const auto& [name, slot] : scope.table()) p->DefineVar(name, slot);
        try {
            p->SetExpr(expr);
            p->Eval();  // before GetUsedVar, which passes over names that are not defined
            const auto& used = p->GetUsedVar();
            const auto table = scope.table();
            // Only the first kPeakNames entries of the table, which are the peak variables, are
            // tested.
            for (std::size_t i = 0; i < Scope::kPeakNames; ++i) per_peak = per_peak || used.count(table[i].first) > 0;
        } catch (const mu::Parser::exception_type& e) {
            load_error(path, line, what + ": " + e.GetMsg());
        }
        return p;
    }

    // The values of one expression list; TheoryEstimateError unless every one is a number.
    std::vector<double> values(mu::Parser& p, int line, const std::string& what, std::size_t group) const {
        int n = 0;
        const double* v = nullptr;
        try {
            // Eval(n) returns the n values of a comma-separated list. Failures here are
            // TheoryEstimateError rather than load errors, because they happen when an estimate
            // runs.
            v = p.Eval(n);
        } catch (const mu::Parser::exception_type& e) {
            throw TheoryEstimateError(path + ", " + line_prefix(line) + what + ": " + e.GetMsg());
        }
        // Any infinite or NaN value is refused. The message names the parameter when the list has
        // more than one value, and the peak when the theory is per peak, for example "gives nan
        // for w at peak 2".
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(v[i]))
                throw TheoryEstimateError(path + ", " + line_prefix(line) + what + " gives " + number_text(v[i]) +
                                          (n > 1 ? " for " + parameters[static_cast<std::size_t>(i)] : "") +
                                          (per_peak ? " at peak " + std::to_string(group + 1) : ""));
        return std::vector<double>(v, v + n);
    }
};

UserEstimator::UserEstimator(const UserTheoryDef& def) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.path = def.path;
    d.parameters = def.parameters;
    d.estimate_line = def.estimate_line;
    // Compiling first sets per_peak for the estimate expression.
    d.estimate = d.compile(def.estimate, def.estimate_line, "ESTIMATE");
    int n = 0;
    try {
        // Evaluated with the scope at its defaults only to count the values. An ESTIMATE of "peak,
        // fwhm" for three parameters fails here with "gives 2 values for 3 parameters".
        d.estimate->Eval(n);
    } catch (const mu::Parser::exception_type& e) {
        load_error(d.path, def.estimate_line, "ESTIMATE: " + e.GetMsg());
    }
    if (static_cast<std::size_t>(n) != def.parameters.size())
        load_error(d.path, def.estimate_line,
                   "ESTIMATE gives " + std::to_string(n) + " values for " + std::to_string(def.parameters.size()) +
                       " parameters");
    for (const UserConstraint& c : def.constraints) {
        Impl::Row row{c, {}};
        const std::string what = "CONSTRAINT " + table_name(def.parameters.at(c.parameter), c.group);
        // Tie rows hold only their value expression here, since parse_constraint already removed
        // the reference.
        for (const std::string& a : c.arguments) row.arguments.push_back(d.compile(a, c.line, what));
        d.rows.push_back(std::move(row));
    }
    // Lines for every group first, so that a line for one group overrides them.
    std::stable_partition(d.rows.begin(), d.rows.end(), [](const Impl::Row& r) { return r.def.group == 0; });
}

UserEstimator::~UserEstimator() = default;

bool UserEstimator::per_peak() const { return impl_->per_peak; }

std::pair<std::vector<double>, Constraints> UserEstimator::evaluate(const EstimateInputs& in) {
    Impl& d = *impl_;
    Scope& s = d.scope;
    const std::size_t nu = d.parameters.size();
    // Per peak, there is one group per found peak, so a per-peak theory with no peaks cannot be
    // estimated.
    const std::size_t groups = d.per_peak ? in.peaks.size() : 1;
    if (groups == 0) throw TheoryEstimateError(d.path + ": no peak to estimate from");
    s.stats = estimate_stats(in.x, in.y);
    s.yscaling = in.yscaling;
    // bkg_mean is the mean of the strip, or 0 when there is no strip.
    s.bkg_mean = in.strip.empty() ? 0.0
                                  : std::accumulate(in.strip.begin(), in.strip.end(), 0.0) /
                                        static_cast<double>(in.strip.size());
    s.npeaks = static_cast<double>(groups);

    std::vector<double> values;
    // Indexed like values: parameter i of group g sits at g * nu + i.
    Constraints cons(groups * nu);
    for (std::size_t g = 0; g < groups; ++g) {
        if (d.per_peak) {
            const FoundPeak& p = in.peaks[g];
            s.peak_number = static_cast<double>(g + 1);
            s.peak_height = p.height;
            s.peak_position = p.position;
            s.peak_fwhm = p.fwhm;
            s.peak_bkg = 0.0;
            // peak_bkg is the strip value at the x closest to the peak position, and only when the
            // strip has one value per x. With equal distances, the strict < keeps the first point.
            if (!in.x.empty() && in.strip.size() == in.x.size()) {
                std::size_t best = 0;
                for (std::size_t k = 1; k < in.x.size(); ++k)
                    if (std::abs(in.x[k] - p.position) < std::abs(in.x[best] - p.position)) best = k;
                s.peak_bkg = in.strip[best];
            }
        }
        const std::vector<double> v = d.values(*d.estimate, d.estimate_line, "ESTIMATE", g);
        values.insert(values.end(), v.begin(), v.end());
        // Unconstrained estimates return default constraints, with only the values filled in.
        if (!in.constrained) continue;
        for (const Impl::Row& row : d.rows) {
            const UserConstraint& c = row.def;
            // A row applies to every group (group 0) or to its own group, which counts from 1.
            if (c.group != 0 && c.group != g + 1) continue;
            const std::string what = "CONSTRAINT " + table_name(d.parameters[c.parameter], c.group);
            Constraint& k = cons[g * nu + c.parameter];
            if (c.code == CQUOTED) {
                const double a = d.values(*row.arguments[0], c.line, what + " first bound", g)[0];
                const double b = d.values(*row.arguments[1], c.line, what + " second bound", g)[0];
                // The bounds are ordered, so "5, 1" and "1, 5" both give the range 1 to 5.
                k = Constraint{CQUOTED, std::min(a, b), std::max(a, b)};
            } else if (is_tie(c.code)) {
                // The reference group counts from 1, and 0 means this group. For example, a line
                // for every group, "w = FACTOR w1, 1", gives target 0 in group 3, and a stored
                // reference of 0 * nu plus w's index.
                const std::size_t target = c.reference_group == 0 ? g : c.reference_group - 1;
                // An anchor gets a default constraint. That is either a reference group beyond the
                // peaks found, or the parameter's own slot, as that same line reaches in group 1.
                if (target >= groups || (target == g && c.reference == c.parameter)) {  // an anchor
                    k = Constraint{};
                    continue;
                }
                const double v2 = d.values(*row.arguments[0], c.line, what, g)[0];
                // The reference is stored as the flat index into values, held as a double.
                k = Constraint{c.code, static_cast<double>(target * nu + c.reference), v2};
            } else {
                k = Constraint{c.code};
            }
        }
    }
    return {std::move(values), std::move(cons)};
}

// --- reading ----------------------------------------------------------------------------

namespace {

// value is the text after '='; line is the first line of a continued entry.
struct Entry {
    std::string value;
    int line = 0;
};

// The parameter a tie refers to: a name of one function (the same group), or such a name
// with a group number appended. Returns (parameter, group or 0).
std::pair<std::size_t, std::size_t> resolve_reference(const std::string& ref, const std::vector<std::string>& names,
                                                      const std::string& path, int line, const std::string& what) {
    const auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n); };
    // An exact parameter name always wins and means the tie's own group.
    if (auto it = at(ref); it != names.end()) return {static_cast<std::size_t>(it - names.begin()), 0};
    std::optional<std::pair<std::size_t, std::size_t>> found;
    // Tries every split of trailing digits into a name and a group. Digits may not start with 0 or
    // run past six, and a non-digit ends the search. With parameters "a" and "a1", "a12" splits
    // both as a1 in group 2 and as a in group 12, so it is refused.
    for (std::size_t cut = ref.size(); cut-- > 1;) {
        const std::string digits = ref.substr(cut);
        if (!std::isdigit(static_cast<unsigned char>(digits[0]))) break;
        if (digits[0] == '0' || digits.size() > 6) continue;
        if (auto it = at(ref.substr(0, cut)); it != names.end()) {
            if (found) load_error(path, line, what + ": '" + ref + "' may name two parameters");
            found = std::pair{static_cast<std::size_t>(it - names.begin()), std::stoul(digits)};
        }
    }
    if (!found)
        load_error(path, line,
                   what + ": '" + ref + "' is no parameter (a name of PARAMETERS, or that name with a group number, as " +
                       names[0] + "1)");
    return *found;
}

UserConstraint parse_constraint(const std::string& value, std::size_t parameter, std::size_t group, int line,
                                const std::vector<std::string>& names, const std::string& path) {
    const std::string what = "CONSTRAINT " + table_name(names[parameter], group);
    UserConstraint c;
    c.parameter = parameter;
    c.group = group;
    c.line = line;
    const std::string t = trim(value);
    // The constraint code is the first word of the value; everything after it is arguments.
    const auto cut = std::min(t.find_first_of(" \t"), t.size());
    const std::string code = t.substr(0, cut);
    int k = -1;
    for (int i = CFREE; i <= CIGNORED; ++i)
        if (code == constraint_name(i)) k = i;
    if (k < 0) load_error(path, line, what + ": unknown constraint '" + code + "' (" + kConstraintCodes + ")");
    c.code = k;
    std::vector<std::string> args = split_arguments(t.substr(cut));
    for (const std::string& a : args)
        if (a.empty()) load_error(path, line, what + ": an empty value");
    // QUOTED and the ties need exactly two arguments, and every other code needs none. "FREE"
    // splits to no arguments, so it passes.
    const std::size_t want = c.code == CQUOTED || is_tie(c.code) ? 2 : 0;
    if (args.size() != want) {
        const std::string form = c.code == CQUOTED ? "two bounds" : is_tie(c.code) ? "a parameter and a value" : "no value";
        load_error(path, line,
                   what + ": " + code + " takes " + form + ", not " + std::to_string(args.size()) +
                       (want ? " (separate them with commas when one has blanks)" : ""));
    }
    if (is_tie(c.code)) {
        std::tie(c.reference, c.reference_group) = resolve_reference(args[0], names, path, line, what);
        // Reference group 0 means the tie's own group, so "w = FACTOR w, 1" and "w2 = FACTOR w2,
        // 1" both point at themselves. A line for every group may still point at w1, which becomes
        // the anchor.
        if (c.reference == parameter && (c.reference_group == 0 || c.reference_group == group))
            load_error(path, line, what + ": " + code + " refers to its own parameter");
        // The reference is removed, so arguments holds only the value expression.
        args.erase(args.begin());
    }
    c.arguments = std::move(args);
    return c;
}

// Refuses a tie whose reference may be tied or ignored in a group where the tie points at it.
void check_references(const UserTheoryDef& def) {
    // Finds the line for exactly this parameter and group, or null.
    const auto line_for = [&](std::size_t parameter, std::size_t group) -> const UserConstraint* {
        for (const UserConstraint& c : def.constraints)
            if (c.parameter == parameter && c.group == group) return &c;
        return nullptr;
    };
    for (const UserConstraint& c : def.constraints) {
        if (!is_tie(c.code)) continue;
        // A specific group is checked against that group's line, or else the line for every group.
        // Group 0 means the reference in any group, so every line for that parameter counts.
        const std::size_t group = c.reference_group != 0 ? c.reference_group : c.group;  // 0: every group
        std::vector<const UserConstraint*> targets;
        if (group != 0) {
            const UserConstraint* r = line_for(c.reference, group);
            if (!r) r = line_for(c.reference, 0);
            // The line for every group leaves its own anchor free.
            if (r && r->group == 0 && is_tie(r->code) && r->reference == c.reference && r->reference_group == group)
                r = nullptr;
            targets.push_back(r);
        } else {
            for (const UserConstraint& r : def.constraints)
                if (r.parameter == c.reference) targets.push_back(&r);
        }
        // With "w = FACTOR w1, 1" as the line for every group, "h = DELTA w, 0" is refused,
        // because w is tied. "h = DELTA w1, 0" passes, because w1 is that line's anchor.
        for (const UserConstraint* r : targets)
            if (r && (is_tie(r->code) || r->code == CIGNORED))
                load_error(def.path, c.line,
                           "CONSTRAINT " + table_name(def.parameters[c.parameter], c.group) + ": its reference " +
                               table_name(def.parameters[c.reference], c.reference_group) + " is " +
                               (r->code == CIGNORED ? "ignored" : "tied itself") + " (line " +
                               std::to_string(r->line) + ")");
    }
}

}  // namespace

UserTheoryDef parse_theory(const std::string& text, const std::string& path) {
    UserTheoryDef def;
    def.path = path;
    std::map<std::string, Entry> entries;
    std::vector<std::pair<std::string, Entry>> constraint_lines;
    // A NUL byte would cut every message quoting the line: binary data is refused at once.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        load_error(path, static_cast<int>(lineAt(text, nul)), "binary data (a NUL byte)");
    std::string pending;
    int lineno = 0, start = 0;
    forEachLine(text, [&](std::string_view l) {
        std::string line(l);
        ++lineno;
        if (pending.empty()) start = lineno;
        // The test is on the untrimmed line, so a blank after the backslash ends the continuation.
        // Joined pieces are separated by one space, and start keeps the first line number for
        // messages.
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line + " ";
            return;
        }
        line = pending + line;
        pending.clear();
        const std::string t = trim(line);
        // Comments are tested after joining, so a comment line ending in a backslash also swallows
        // the next line.
        if (t.empty() || t[0] == '#') return;
        // Only the first '=' separates the key, so values may contain '='.
        const auto eq = t.find('=');
        if (eq == std::string::npos) load_error(path, start, "expected KEY = value");
        const std::string key = trim(t.substr(0, eq));
        const Entry entry{trim(t.substr(eq + 1)), start};
        const std::vector<std::string> kw = words(key);
        if (!kw.empty() && kw[0] == "CONSTRAINT") {
            if (kw.size() != 2) load_error(path, start, "expected CONSTRAINT parameter = constraint");
            // Kept in file order and resolved later, because PARAMETERS may come after them in the
            // file.
            constraint_lines.emplace_back(kw[1], entry);
            return;
        }
        if (key != "THEORY" && key != "PARAMETERS" && key != "FUNCTION" && key != "ESTIMATE" && key != "INIT")
            load_error(path, start,
                       "unknown key '" + key + "' (THEORY, PARAMETERS, FUNCTION, ESTIMATE, CONSTRAINT or INIT)");
        if (entries.count(key)) load_error(path, start, key + " given twice");
        entries[key] = entry;
        if (key == "INIT")
            def.warnings.push_back("Warning: theory file " + path + ", " + line_prefix(start) +
                                   "INIT has no effect (a theory file runs no code) and is ignored");
    });
    // The last line ended with a backslash.
    if (!pending.empty()) load_error(path, start, "continued past the end of the file");

    if (!entries.count("PARAMETERS")) throw TheoryFileError(TheoryFileError::MissingParameters, "Missing PARAMETERS list");
    if (!entries.count("FUNCTION")) throw TheoryFileError(TheoryFileError::MissingFunction, "Missing FUNCTION");

    // A missing or empty THEORY names the theory after its path.
    def.name = entries.count("THEORY") && !entries["THEORY"].value.empty() ? entries["THEORY"].value : path;
    const Entry& params = entries["PARAMETERS"];
    // The names are blank-separated, must be identifiers, may not be x, and may not repeat.
    for (const std::string& n : words(params.value)) {
        if (!is_identifier(n)) load_error(path, params.line, "PARAMETERS: '" + n + "' is not a name (letters, digits, _)");
        if (n == "x") load_error(path, params.line, "PARAMETERS: 'x' is the variable, not a parameter");
        if (std::find(def.parameters.begin(), def.parameters.end(), n) != def.parameters.end())
            load_error(path, params.line, "PARAMETERS: '" + n + "' given twice");
        def.parameters.push_back(n);
    }
    if (def.parameters.empty()) throw TheoryFileError(TheoryFileError::MissingParameters, "Missing PARAMETERS list");
    def.function = entries["FUNCTION"].value;
    def.function_line = entries["FUNCTION"].line;
    if (def.function.empty()) throw TheoryFileError(TheoryFileError::MissingFunction, "Missing FUNCTION");
    if (entries.count("ESTIMATE")) {
        def.estimate = entries["ESTIMATE"].value;
        def.estimate_line = entries["ESTIMATE"].line;
    }

    // A constraint names its parameter the way a tie does, so "w2" is w in group 2. Only one line
    // is allowed per parameter and group.
    for (const auto& [name, e] : constraint_lines) {
        if (def.estimate.empty()) load_error(path, e.line, "CONSTRAINT lines need an ESTIMATE");
        const auto [parameter, group] = resolve_reference(name, def.parameters, path, e.line, "CONSTRAINT");
        for (const UserConstraint& c : def.constraints)
            if (c.parameter == parameter && c.group == group)
                load_error(path, e.line, "CONSTRAINT " + name + " given twice (line " + std::to_string(c.line) + ")");
        def.constraints.push_back(parse_constraint(e.value, parameter, group, e.line, def.parameters, path));
    }
    check_references(def);
    try {
        // Built only to compile FUNCTION; any muparser error is reported at the FUNCTION line.
        UserFunction check(def.function, def.parameters);
    } catch (const mu::Parser::exception_type& e) {
        load_error(path, def.function_line, "FUNCTION: " + e.GetMsg());
    }
    // The estimator's constructor raises its own load errors, including a wrong number of ESTIMATE
    // values.
    if (!def.estimate.empty()) UserEstimator check(def);
    return def;
}

UserTheoryDef read_theory_file(const std::string& path) {
    std::string text;
    try {
        // Read with the configuration file size limit. A missing file gets a plain message, and
        // other read failures pass on their reason.
        text = read_input_file(path, "theory file", kConfigFileLimit);
    } catch (const InputFileError& e) {
        load_error(path, e.missing() ? "cannot open the file" : e.reason());
    }
    UserTheoryDef def = parse_theory(text, path);
    // INIT warnings are printed only here; parse_theory just collects them.
    for (const std::string& w : def.warnings) say(w);
    return def;
}

}  // namespace quarvel::fit
