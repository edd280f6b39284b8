/*
 * Holds the state of one curve fit and the steps that act on it. The constructor registers the
 * built-in peak theories and reads the selected theory and background from the shared
 * configuration record. pretreat() fills the sorted, range-cut and monitor-normalised data that
 * every later step reads. estimate() turns that data into a table of start rows, and startfit()
 * turns such rows into constraints, a model closure and an optional analytic derivative for
 * LeastSquaresFit. select_theory(), set_background() and addtheory() write TheoryIndex and
 * BackgroundIndex back into the same record; batch_fit() runs the whole sequence once without a
 * window.
 */
#include "fit/DravikCore.hpp"

#include "analysis/SpecArithmetic.hpp"

#include <dravikfuns/dravikfuns.hpp>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace quarvel::fit {

namespace {

constexpr double kFwhmToSigma = 0.42466090014400953;  // 1 / (2 sqrt(2 ln 2))
// With kFwhmToSigma this turns a Gaussian's height and FWHM into its area, H * F * kFwhmToSigma *
// sqrt(2 pi); for H = 10 and F = 2 that gives about 21.29.
const double kSqrt2Pi = std::sqrt(2.0 * std::numbers::pi);

using Span = std::span<const double>;

// Wraps a library shape so that every value it writes is halved: a library value of 4.0 reaches
// the model as 2.0. The step and slit theories use it, and halved_deriv keeps their derivatives on
// the same scale.
DravikCore::TheoryFunction halved(void (*f)(dravikfuns::Pars, dravikfuns::Xs, dravikfuns::Out)) {
    return [f](Span p, Span x, std::span<double> out) {
        f(p, x, out);
        for (double& v : out) v *= 0.5;
    };
}

// Adapts a library function pointer to the TheoryFunction signature and passes its output through
// unchanged.
DravikCore::TheoryFunction plain(void (*f)(dravikfuns::Pars, dravikfuns::Xs, dravikfuns::Out)) {
    return [f](Span p, Span x, std::span<double> out) { f(p, x, out); };
}

using ShapeDeriv = void (*)(dravikfuns::Pars, std::size_t, dravikfuns::Xs, dravikfuns::Out);

// The derivative counterpart of halved(): scales d shape / d p[i] by the same half, so the
// analytic derivative matches the halved function.
DravikCore::TheoryDeriv halved_deriv(ShapeDeriv f) {
    return [f](Span p, std::size_t i, Span x, std::span<double> out) {
        f(p, i, x, out);
        for (double& v : out) v *= 0.5;
    };
}

DravikCore::TheoryDeriv plain_deriv(ShapeDeriv f) {
    return [f](Span p, std::size_t i, Span x, std::span<double> out) { f(p, i, x, out); };
}

// Least-squares straight line (intercept, slope); a flat line at the mean when all x agree.
std::pair<double, double> line_fit(Span x, Span z) {
    // Solves the normal equations of the least-squares line; z must hold at least as many values
    // as x. For x = {0, 1, 2} and z = {1, 3, 5}: sx = 3, sy = 9, sxx = 5, sxy = 13, d = 15 - 9 =
    // 6, which gives intercept (45 - 39) / 6 = 1 and slope (39 - 27) / 6 = 2.
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += z[i];
        sxx += x[i] * x[i];
        sxy += x[i] * z[i];
    }
    const double d = n * sxx - sx * sx;
    // d is zero when every x is equal and when there are no points; the second case returns {0,
    // 0}.
    if (d == 0.0 || !std::isfinite(d)) return {n > 0 ? sy / n : 0.0, 0.0};
    return {(sxx * sy - sx * sxy) / d, (n * sxy - sx * sy) / d};
}

// What each background of the table does, by BackgroundIndex.
struct BackgroundRule {
    // out += background at every t; `strip` is the Internal background's strip of the data.
    void (*add)(Span p, Span t, std::span<double> out, Span strip);
    // out = d background / d p[which]; nullptr when it has nothing to fit.
    void (*deriv)(Span p, std::size_t which, Span t, std::span<double> out);
    // Start values from the strip background z under the data (x, z).
    std::vector<double> (*estimate)(Span x, Span z);
    // The constraint code given to each start value this background estimates; Internal uses
    // CFIXED, so its Curvature and Iterations are never fitted.
    int constraint;   // of every start value
    // Only Internal sets this; add_background computes the strip only when it is true, because the
    // strip depends on ydata_.
    bool uses_strip;  // the value depends on the data, not on the parameters alone
};

// Repacks the (intercept, slope) pair as the Constant and Slope start values; Exponential also
// falls back to it.
std::vector<double> line_estimate(Span x, Span z) {
    const auto [a, b] = line_fit(x, z);
    return {a, b};
}

// Indexed by BackgroundIndex, in the same order as the names in backgrounds(): Constant, Linear,
// Exponential, Internal, No Background. The two tables must be kept in step, because background_
// indexes both.
const BackgroundRule kBackgroundRules[] = {
    // Constant
    {[](Span p, Span t, std::span<double> out, Span) {
         // Adds the same constant to every point; out is accumulated, not overwritten.
         for (std::size_t k = 0; k < t.size(); ++k) out[k] += p[0];
     },
     [](Span, std::size_t, Span, std::span<double> out) { std::fill(out.begin(), out.end(), 1.0); },
     [](Span, Span z) {
         // Starts the Constant at the mean of the strip, or at 0 for an empty strip.
         return std::vector<double>{z.empty() ? 0.0 : std::accumulate(z.begin(), z.end(), 0.0) /
                                                          static_cast<double>(z.size())};
     },
     CFREE, false},
    // Linear: Constant + Slope x
    {[](Span p, Span t, std::span<double> out, Span) {
         for (std::size_t k = 0; k < t.size(); ++k) out[k] += p[0] + p[1] * t[k];
     },
     [](Span, std::size_t which, Span t, std::span<double> out) {
         // The Linear background's derivative is 1 with respect to the Constant and t with respect
         // to the Slope.
         for (std::size_t k = 0; k < t.size(); ++k) out[k] = which == 0 ? 1.0 : t[k];
     },
     line_estimate, CFREE, false},
    // Exponential: Factor exp(Slope x)
    {[](Span p, Span t, std::span<double> out, Span) {
         for (std::size_t k = 0; k < t.size(); ++k) out[k] += p[0] * std::exp(p[1] * t[k]);
     },
     [](Span p, std::size_t which, Span t, std::span<double> out) {
         for (std::size_t k = 0; k < t.size(); ++k) {
             // d/dFactor = exp(Slope t) and d/dSlope = Factor t exp(Slope t); e is computed once
             // for both cases.
             const double e = std::exp(p[1] * t[k]);
             out[k] = which == 0 ? e : p[0] * t[k] * e;
         }
     },
     // A straight line through the logarithm of the positive part of the strip; the linear
     // estimate when that leaves fewer than two points.
     [](Span x, Span z) {
         // Fits ln z = a + b x through the positive strip values only, so the Factor is exp(a); a
         // strip of 2 e^x gives a = ln 2 and b = 1, and therefore {2, 1}.
         std::vector<double> xs, ls;
         for (std::size_t k = 0; k < z.size(); ++k)
             if (z[k] > 0.0) xs.push_back(x[k]), ls.push_back(std::log(z[k]));
         // A strip with fewer than two positive values cannot carry the logarithmic line.
         if (xs.size() < 2) return line_estimate(x, z);
         const auto [a, b] = line_fit(xs, ls);
         return std::vector<double>{std::exp(a), b};
     },
     CFREE, false},
    // Internal: the strip of the data, Curvature and Iterations held
    {[](Span, Span t, std::span<double> out, Span strip) {
         // strip is the Internal background of the data, with at least t.size() entries. Its
         // estimate is Curvature 1.0001 and Iterations 1000, the same values estimate_bkg passes
         // to subac.
         for (std::size_t k = 0; k < t.size(); ++k) out[k] += strip[k];
     },
     nullptr, [](Span, Span) { return std::vector<double>{1.0001, 1000.0}; }, CFIXED, true},
    // No Background
    {[](Span, Span, std::span<double>, Span) {}, nullptr, [](Span, Span) { return std::vector<double>{}; }, CFREE,
     false},
};

// The index is not checked here; set_background keeps background_ within the table, and every
// caller passes background_.
const BackgroundRule& background_rule(int index) { return kBackgroundRules[static_cast<std::size_t>(index)]; }

// The constraints the configuration flags give one estimated group: Height (or Area)
// POSITIVE with HeightAreaFlag, Position QUOTED [lo, hi] with PositionFlag, each width
// (group[2] onwards, `widths` of them) POSITIVE with PosFwhmFlag. Nothing with
// NoConstrainsFlag. Returns whether the widths were made POSITIVE.
bool flag_constraints(const FitConfig& cfg, Constraint* group, std::size_t widths, double lo, double hi) {
    // NoConstrainsFlag overrides all the other flags, and the group's constraints are left as they
    // were.
    if (config_flag(cfg, "NoConstrainsFlag")) return false;
    if (config_flag(cfg, "HeightAreaFlag")) group[0] = Constraint{CPOSITIVE};
    // Bounds the Position to [lo, hi], which callers pass as the range of x of the data being
    // estimated.
    if (config_flag(cfg, "PositionFlag")) group[1] = Constraint{CQUOTED, lo, hi};
    // The return value tells estimate_gauss whether a SameFwhmFlag tie may be added, so a tie is
    // only applied when the widths are POSITIVE.
    if (!config_flag(cfg, "PosFwhmFlag")) return false;
    for (std::size_t w = 0; w < widths; ++w) group[2 + w] = Constraint{CPOSITIVE};
    return true;
}

// Returns the group whose first entry (height or area) is largest; ties keep the earliest group
// and an empty span gives 0. For values {3, ., ., 7, ., .} and stride 3 the result is 1.
std::size_t largest(Span values, std::size_t stride) {
    std::size_t best = 0;
    for (std::size_t g = 0; g * stride < values.size(); ++g)
        if (values[g * stride] > values[best * stride]) best = g;
    return best;
}

// Truncates toward zero, so 2.9 becomes 2; updatefromconfig catches the std::invalid_argument that
// this can pass on from config_number.
double to_index_number(const FitConfig& c, const char* key) { return std::trunc(config_number(c, key)); }

// The estimator of a peak shape of `nu` parameters made from the Gaussian peak estimate:
// each group (H, P, F) becomes values(H, P, F), whose entries 2 .. 2 + widths - 1 are widths
// and take the Fwhm's constraint (a FACTOR tie to the largest peak's Fwhm goes to the same
// width of that peak); the rest are FREE, or an Eta bounded to [0, 1] by EtaFlag when `eta`.
DravikCore::Estimator reshaped_estimator(std::size_t nu, std::size_t widths,
                                         std::vector<double> (*values)(double, double, double), bool eta) {
    // Captures nu, widths, values and eta by copy, so the returned Estimator does not depend on
    // this call's frame.
    return [=](DravikCore& c, Span x, Span y, Span z, double ys) {
        const Estimate g = c.estimate_gauss(x, y, z, ys);
        const FitConfig& cfg = c.fitconfig();
        const Constraint extra = eta && !config_flag(cfg, "NoConstrainsFlag") && config_flag(cfg, "EtaFlag")
                                     ? Constraint{CQUOTED, 0.0, 1.0}
                                     : Constraint{};
        Estimate e;
        // Steps through the Gaussian estimate one (Height, Position, Fwhm) triple at a time; a
        // trailing partial triple is skipped.
        for (std::size_t p = 0; p + 2 < g.values.size(); p += 3) {
            const std::vector<double> v = values(g.values[p], g.values[p + 1], g.values[p + 2]);
            e.values.insert(e.values.end(), v.begin(), v.end());
            // Height and Position keep their Gaussian constraints, since they sit in the first two
            // slots of every reshaped group.
            e.constraints.push_back(g.constraints[p]);
            e.constraints.push_back(g.constraints[p + 1]);
            for (std::size_t w = 0; w < widths; ++w) {
                Constraint cw = g.constraints[p + 2];
                // A Fwhm tie names a Gaussian index 3 * big + 2; it is renumbered to the same
                // width of group big in the new stride. For nu = 4, big = 1 and w = 1, cons1 = 5
                // gives (5 - 2) / 3 = 1 and then 4 + 2 + 1 = 7.
                if (cw.code == CFACTOR) cw.cons1 = static_cast<double>(nu * ((static_cast<std::size_t>(cw.cons1) - 2) / 3) + 2 + w);
                e.constraints.push_back(cw);
            }
            // Fills the nu - 2 - widths slots after the widths: none for the Voigt shapes, the
            // Exponent for Pearson VII (FREE, because eta is false) and the Eta for Split
            // Pseudo-Voigt.
            e.constraints.insert(e.constraints.end(), nu - 2 - widths, extra);
        }
        return e;
    };
}

// What is wrong with a curve that cannot be fitted with `nfree` free parameters, said in
// terms of the data rather than of the matrix it would make singular; nullopt when nothing
// is. `shape`: the theory fits a peak or step to y, which a flat y cannot hold.
std::optional<std::string> curve_fault(Span x, Span y, std::size_t nfree, bool shape) {
    const std::size_t n = x.size();
    // Fewer points than free parameters is reported first, so with both n and nfree equal to zero
    // the next test gives the message.
    if (n < nfree) return too_few_points(n, nfree);
    if (n == 0) return std::string("no points to fit in the fit range");
    const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
    // A single point passes this test; two or more points at one x leave nothing to fit a line or
    // peak against.
    if (n > 1 && *xlo == *xhi) return std::string("X does not vary");
    if (!shape) return std::nullopt;
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    // minmax_element on an empty y is not reached, because n == 0 has already returned; the
    // caller's y is as long as x.
    if (*ylo == *yhi) return std::string(*yhi == 0.0 ? "Y is zero everywhere: no peak to fit" : "Y is flat: no peak to fit");
    return std::nullopt;
}

}  // namespace

// A menu entry, not a theory: it never has an entry in theories_, so find_theory returns nullptr
// for it, select_theory refuses it and addtheory will not take it as a name.
const char* const DravikCore::kAddUserTheory = "Add User Theory";

// The order fixes the built-in theories' positions in theory_list_ and therefore their TheoryIndex
// values; the constructor reads it as names[0] to names[12].
const std::vector<std::string>& DravikCore::builtin_theories() {
    static const std::vector<std::string> names = {
        "Background & Gaussians", "Background & Lorentz", "Back. Area Gaussians",
        "Back. Area Lorentz",     "Pseudo-Voigt Line",    "Area Pseudo-Voigt",
        "Back. & Step Down",      "Back. & Step Up",      "Back. & Slit",
        "Voigt Line",             "Area Voigt",           "Pearson VII",
        "Split Pseudo-Voigt"};
    return names;
}

// Same order as kBackgroundRules; a BackgroundIndex is a position in this table.
const std::vector<DravikCore::Background>& DravikCore::backgrounds() {
    static const std::vector<Background> table = {{"Constant", {"Constant"}},
                                                  {"Linear", {"Constant", "Slope"}},
                                                  {"Exponential", {"Factor", "Slope"}},
                                                  {"Internal", {"Curvature", "Iterations"}},
                                                  {"No Background", {}}};
    return table;
}

// A null config is replaced by a fresh record of dravik_defaults(), so config_ is never null
// afterwards. Theories are registered before updatefromconfig runs, because it validates
// TheoryIndex against theory_list_.
DravikCore::DravikCore(std::shared_ptr<FitConfig> config, ErrorBox errorbox, std::optional<InitialTheory> initial)
    : config_(config ? std::move(config) : std::make_shared<FitConfig>(dravik_defaults())),
      errorbox_(std::move(errorbox)) {
    const std::vector<std::string> hpf = {"Height", "Position", "Fwhm"};
    const std::vector<std::string> apf = {"Area", "Position", "Fwhm"};
    // Adapts an estimate member function to an Estimator. The step theories use their own lambdas
    // instead, because estimate_stepdown and estimate_stepup take a fifth, defaulted slit argument
    // and do not fit this pointer type.
    const auto est = [](Estimate (DravikCore::*f)(Span, Span, Span, double)) -> Estimator {
        return [f](DravikCore& c, Span x, Span y, Span z, double ys) { return (c.*f)(x, y, z, ys); };
    };
    const auto& names = builtin_theories();
    const Theory table[] = {
        {names[0], hpf, plain(dravikfuns::gauss), est(&DravikCore::estimate_gauss), false, true,
         plain_deriv(dravikfuns::gauss_deriv)},
        {names[1], hpf, plain(dravikfuns::lorentz), est(&DravikCore::estimate_lorentz), false, true,
         plain_deriv(dravikfuns::lorentz_deriv)},
        {names[2], apf, plain(dravikfuns::agauss), est(&DravikCore::estimate_agauss), false, true,
         plain_deriv(dravikfuns::agauss_deriv)},
        {names[3], apf, plain(dravikfuns::alorentz), est(&DravikCore::estimate_alorentz), false, true,
         plain_deriv(dravikfuns::alorentz_deriv)},
        {names[4], {"Height", "Position", "Fwhm", "Eta"}, plain(dravikfuns::pvoigt), est(&DravikCore::estimate_pvoigt),
         false, true, plain_deriv(dravikfuns::pvoigt_deriv)},
        {names[5], {"Area", "Position", "Fwhm", "Eta"}, plain(dravikfuns::apvoigt),
         est(&DravikCore::estimate_apvoigt), false, true, plain_deriv(dravikfuns::apvoigt_deriv)},
        {names[6], hpf, halved(dravikfuns::downstep),
         [](DravikCore& c, Span x, Span y, Span z, double ys) { return c.estimate_stepdown(x, y, z, ys); }, false,
         true, halved_deriv(dravikfuns::downstep_deriv)},
        {names[7], hpf, halved(dravikfuns::upstep),
         [](DravikCore& c, Span x, Span y, Span z, double ys) { return c.estimate_stepup(x, y, z, ys); }, false, true,
         halved_deriv(dravikfuns::upstep_deriv)},
        {names[8], {"Height", "Position", "Fwhm", "Beam Fwhm"}, halved(dravikfuns::slit),
         est(&DravikCore::estimate_slit), false, true, halved_deriv(dravikfuns::slit_deriv)},
        {names[9], {"Height", "Position", "Gauss Fwhm", "Lorentz Fwhm"}, plain(dravikfuns::voigt),
         reshaped_estimator(4, 2, [](double h, double p, double f) { return std::vector<double>{h, p, 0.6 * f, 0.6 * f}; },
                            false),
         false, true, plain_deriv(dravikfuns::voigt_deriv)},
        {names[10], {"Area", "Position", "Gauss Fwhm", "Lorentz Fwhm"}, plain(dravikfuns::avoigt),
         reshaped_estimator(4, 2,
                            [](double h, double p, double f) {
                                // avoigt with unit area at position 0, evaluated at x = 0, is the
                                // profile's height at its centre per unit area; dividing the
                                // Gaussian height by it gives the area that reaches that height.
                                const std::vector<double> unit = {1.0, 0.0, 0.6 * f, 0.6 * f}, zero = {0.0};
                                return std::vector<double>{h / dravikfuns::avoigt(unit, zero)[0], p, 0.6 * f, 0.6 * f};
                            },
                            false),
         false, true, plain_deriv(dravikfuns::avoigt_deriv)},
        {names[11], {"Height", "Position", "Fwhm", "Exponent"}, plain(dravikfuns::pearson7),
         reshaped_estimator(4, 1, [](double h, double p, double f) { return std::vector<double>{h, p, f, 2.0}; }, false),
         false, true, plain_deriv(dravikfuns::pearson7_deriv)},
        {names[12], {"Height", "Position", "Left Fwhm", "Right Fwhm", "Eta"}, plain(dravikfuns::spvoigt),
         reshaped_estimator(5, 2, [](double h, double p, double f) { return std::vector<double>{h, p, f, f, 0.5}; },
                            true),
         false, true, plain_deriv(dravikfuns::spvoigt_deriv)},
    };
    // Built-ins take the first thirteen places of theory_list_, in the order of
    // builtin_theories().
    for (const Theory& t : table) {
        theories_[t.name] = t;
        theory_list_.push_back(t.name);
    }
    // addtheory writes TheoryIndex to the new theory's position, so the updatefromconfig below
    // selects an initial theory that it accepts.
    if (initial && initial->function && !initial->parameters.empty())
        addtheory(initial->name, initial->function, initial->parameters, initial->estimate);
    // At construction the menu entry comes last; later addtheory calls append user theories after
    // it.
    theory_list_.push_back(kAddUserTheory);
    updatefromconfig();
}

void DravikCore::error(const std::string& text) {
    // Without an error box, messages are dropped silently.
    if (errorbox_) errorbox_("Error", text);
}

// --- data -------------------------------------------------------------------------------

void DravikCore::pretreat(Span x, Span y, Span sigma, std::optional<double> xmin, std::optional<double> xmax,
                          Span mondata) {
    const std::size_t n = x.size();
    // Every size check comes before any state changes, so a rejected call leaves the previous data
    // in place.
    if (y.size() != n) throw std::invalid_argument("x has " + std::to_string(n) + " values, y " + std::to_string(y.size()));
    if (!sigma.empty() && sigma.size() != n)
        throw std::invalid_argument("sigma has " + std::to_string(sigma.size()) + " values for " + std::to_string(n) + " points");
    if (!mondata.empty() && mondata.size() != n)
        throw std::invalid_argument("the monitor has " + std::to_string(mondata.size()) + " values for " +
                                    std::to_string(n) + " points");
    // The default range covers finite x only; if no x is finite, lo stays +inf and hi -inf and no
    // point is kept unless both limits are given.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : x)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    xmin_ = xmin.value_or(lo);
    xmax_ = xmax.value_or(hi);

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps the input order of points with equal x, so duplicate x values keep their
    // relative order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    xdata_.clear();
    ydata_.clear();
    sigmay_.clear();
    for (std::size_t k : order) {
        const double mon = mondata.empty() ? 1.0 : mondata[k];
        // The negated comparisons also drop NaN x values, and a zero monitor drops the point
        // instead of dividing by it.
        if (!(x[k] >= xmin_) || !(x[k] <= xmax_) || mon == 0.0) continue;
        const double v = y[k] / mon;
        // Drops points whose normalised y is NaN or infinite, such as a NaN y or an overflowing
        // ratio.
        if (!std::isfinite(v)) continue;
        xdata_.push_back(x[k]);
        ydata_.push_back(v);
        // sigmay_ stays parallel to xdata_ because it is appended only for kept points. For x =
        // {3, 1, 2}, y = {30, 10, 20} and monitor {1, 0, 2}, the result is xdata_ {2, 3} and
        // ydata_ {10, 30}.
        if (!sigma.empty()) sigmay_.push_back(sigma[k]);
    }
    // The cached Internal background was derived from the old ydata_ and must be recomputed.
    internal_ = {};
}

// --- theories ---------------------------------------------------------------------------

const DravikCore::Theory* DravikCore::find_theory(const std::string& name) const {
    const auto it = theories_.find(name);
    // Gives nullptr for unknown names and for kAddUserTheory.
    return it == theories_.end() ? nullptr : &it->second;
}

// theories_.at throws if selected_th_ is not registered; the constructor always sets it through
// updatefromconfig.
const DravikCore::Theory& DravikCore::current_theory() const { return theories_.at(selected_th_); }

void DravikCore::select_theory(const std::string& name) {
    const auto it = std::find(theory_list_.begin(), theory_list_.end(), name);
    // A name must be both listed and registered; the error lists only selectable names, so the
    // menu entry is left out.
    if (it == theory_list_.end() || !find_theory(name)) {
        std::string known;
        for (const auto& t : theory_list_)
            if (find_theory(t)) known += (known.empty() ? "" : ", ") + ("'" + t + "'");
        throw std::invalid_argument("no theory named '" + name + "' (known: " + known + ")");
    }
    // TheoryIndex records the position in theory_list_, the same numbering updatefromconfig reads
    // back.
    selected_th_ = name;
    (*config_)["TheoryIndex"] = static_cast<long long>(it - theory_list_.begin());
}

const DravikCore::Background& DravikCore::current_background() const {
    // background_ is valid here because only set_background writes it, after checking the range.
    return backgrounds()[static_cast<std::size_t>(background_)];
}

// Validates, then writes the index to the shared record and clears the Internal cache, because
// add_background reads that cache with the current background's parameters.
void DravikCore::set_background(int index) {
    if (index < 0 || index >= static_cast<int>(backgrounds().size()))
        throw std::invalid_argument("no background at position " + std::to_string(index));
    background_ = index;
    (*config_)["BackgroundIndex"] = static_cast<long long>(index);
    internal_ = {};
}

void DravikCore::updatefromconfig() {
    // If a key cannot be read as a number, the theory falls back to position 0 and the background
    // to 1, which is Linear.
    long long ti = 0, bi = 1;
    try {
        ti = static_cast<long long>(to_index_number(*config_, "TheoryIndex"));
    } catch (const std::invalid_argument&) {
    }
    try {
        bi = static_cast<long long>(to_index_number(*config_, "BackgroundIndex"));
    } catch (const std::invalid_argument&) {
    }
    // An index that is out of range or points at the menu entry is reset to 0 and written back, so
    // the record always names a real theory.
    if (ti < 0 || ti >= static_cast<long long>(theory_list_.size()) ||
        !find_theory(theory_list_[static_cast<std::size_t>(ti)])) {
        ti = 0;
        (*config_)["TheoryIndex"] = 0LL;
    }
    selected_th_ = theory_list_[static_cast<std::size_t>(ti)];
    // Unlike the theory index, the background index is not written back here; set_background below
    // records the corrected value.
    if (bi < 0 || bi >= static_cast<long long>(backgrounds().size())) bi = 1;
    set_background(static_cast<int>(bi));
}

// Background names come first, then the theory's names suffixed with their group number. Linear
// with Gaussians and ntheory 6 gives Constant, Slope, Height1, Position1, Fwhm1, Height2,
// Position2, Fwhm2. addtheory refuses empty parameter lists, so tp.size() is never zero here.
std::vector<std::string> DravikCore::parameter_names(std::size_t ntheory) const {
    std::vector<std::string> names = current_background().parameters;
    const auto& tp = current_theory().parameters;
    for (std::size_t j = 0; j < ntheory; ++j) names.push_back(tp[j % tp.size()] + std::to_string(1 + j / tp.size()));
    return names;
}

// The names for a single group of the current theory.
std::vector<std::string> DravikCore::final_theory() const {
    return parameter_names(current_theory().parameters.size());
}

int DravikCore::addtheory(const std::string& user_theory, TheoryFunction user_function,
                          const std::vector<std::string>& user_parameters, Estimator user_estimate) {
    const auto& builtin = builtin_theories();
    // Returns 1 for an empty name, the menu entry, a missing function, an empty parameter list or
    // the name of a built-in; user theories cannot replace built-ins.
    if (user_theory.empty() || user_theory == kAddUserTheory || !user_function || user_parameters.empty() ||
        std::find(builtin.begin(), builtin.end(), user_theory) != builtin.end())
        return 1;
    Theory t;
    t.name = user_theory;
    t.parameters = user_parameters;
    t.function = std::move(user_function);
    // User functions are called once per group; built-ins are called once on the whole theory
    // vector (see add_theory).
    t.per_group = true;
    t.has_estimate = static_cast<bool>(user_estimate);
    // Without an estimator, estimate_none reports through the error box and returns one group of
    // zeros.
    t.estimator = user_estimate ? std::move(user_estimate) : Estimator([](DravikCore& c, Span x, Span y, Span z, double ys) {
        return c.estimate_none(x, y, z, ys);
    });
    // Adding a user name a second time replaces its definition but keeps its place in
    // theory_list_.
    theories_[user_theory] = std::move(t);
    auto it = std::find(theory_list_.begin(), theory_list_.end(), user_theory);
    if (it == theory_list_.end()) it = theory_list_.insert(theory_list_.end(), user_theory);
    (*config_)["TheoryIndex"] = static_cast<long long>(it - theory_list_.begin());
    return 0;
}

std::string DravikCore::load_theory_file(const std::string& file) {
    const UserTheoryDef def = read_theory_file(file);
    // The shared_ptr lets every copy of the TheoryFunction use one parsed UserFunction.
    auto fn = std::make_shared<UserFunction>(def.function, def.parameters);
    TheoryFunction function = [fn](Span p, Span x, std::span<double> out) {
        // fn->add accumulates into out, so out is cleared first; add_theory reuses its scratch
        // buffer between calls.
        std::fill(out.begin(), out.end(), 0.0);
        fn->add(p, x, out);
    };
    Estimator estimator;
    if (!def.estimate.empty()) {
        // A per-peak estimate reads the peaks the built-in Gaussian estimate finds and refines.
        auto user = std::make_shared<UserEstimator>(def);
        estimator = [user](DravikCore& c, Span x, Span y, Span z, double yscaling) {
            EstimateInputs in{x, y, z, yscaling, {}, !config_flag(c.fitconfig(), "NoConstrainsFlag")};
            // A per-peak user estimate is given the (height, position, fwhm) triples that the
            // built-in Gaussian estimate finds.
            if (user->per_peak()) {
                const Estimate g = c.estimate_gauss(x, y, z, yscaling);
                for (std::size_t k = 0; k + 2 < g.values.size(); k += 3)
                    in.peaks.push_back({g.values[k], g.values[k + 1], g.values[k + 2]});
            }
            try {
                auto [values, constraints] = user->evaluate(in);
                return Estimate{std::move(values), std::move(constraints)};
            } catch (const TheoryEstimateError& e) {
                // Turns the user estimator's own error into EstimateError, the type estimate()'s
                // callers handle.
                throw EstimateError(e.what());
            }
        };
    }
    // A refusal by addtheory, for example a theory file naming a built-in, becomes a load error.
    if (addtheory(def.name, std::move(function), def.parameters, std::move(estimator)) != 0)
        throw TheoryFileError(TheoryFileError::Load, "Problem implementing user theory");
    return def.name;
}

// Returns 0 on success and 1 after reporting a theory-file error through the error box; other
// exceptions are passed on.
int DravikCore::importfun(const std::string& file) {
    try {
        load_theory_file(file);
        return 0;
    } catch (const TheoryFileError& e) {
        error(e.what());
        return 1;
    }
}

// --- model ------------------------------------------------------------------------------

const std::vector<double>& DravikCore::internal_background(double curvature, double iterations, std::size_t npoints) {
    // The cache is keyed on curvature, iterations and point count together; a change to any of
    // them, or a reset by pretreat or set_background, recomputes it.
    if (internal_.curvature == curvature && internal_.iterations == iterations && internal_.npoints == npoints &&
        !internal_.values.empty())
        return internal_.values;
    // A non-finite iteration count is passed to subac as 0.
    const long iter = std::isfinite(iterations) ? static_cast<long>(iterations) : 0;
    const std::vector<double> s = dravikfuns::subac(ydata_, curvature, iter);
    std::vector<double> v;
    // If the first strip has npoints entries it is stripped a second time; otherwise only every
    // second point goes into the second pass. With 100 data points, npoints 100 uses the full
    // strip and npoints 50 uses the 50 even-indexed values.
    if (npoints == s.size()) {
        v = dravikfuns::subac(s, curvature, iter);
    } else {
        std::vector<double> even;
        for (std::size_t k = 0; k < s.size(); k += 2) even.push_back(s[k]);
        v = dravikfuns::subac(even, curvature, iter);
    }
    // The model may only be evaluated on points whose count matches this strip; other t, such as a
    // finer grid, are rejected.
    if (v.size() != npoints)
        throw FitError("the Internal background is defined only on the points of the fitted curve");
    internal_ = {curvature, iterations, npoints, std::move(v)};
    return internal_.values;
}

void DravikCore::add_background(Span p, Span t, std::span<double> out) {
    const BackgroundRule& rule = background_rule(background_);
    // Curvature and Iterations are p[0] and p[1]; the strip is computed only for Internal, the one
    // rule with uses_strip.
    const Span strip = rule.uses_strip ? Span(internal_background(p[0], p[1], t.size())) : Span();
    rule.add(p, t, out, strip);
}

// scratch_ is a member buffer reused on every call, so the model closures built on it should not
// be called at the same time from two threads.
void DravikCore::add_theory(Span p, Span t, std::span<double> out) {
    const Theory& th = current_theory();
    const std::size_t m = t.size();
    scratch_.resize(m);
    // A built-in theory evaluates every peak in one call on the whole theory vector.
    if (!th.per_group) {
        th.function(p, t, scratch_);
        for (std::size_t k = 0; k < m; ++k) out[k] += scratch_[k];
        return;
    }
    const std::size_t nu = th.parameters.size();
    // A user theory is called once per nu values; a trailing partial group is skipped, so with nu
    // = 3 and 7 values the groups start at 0 and 3 and the last value is unused.
    for (std::size_t g = 0; g + nu <= p.size(); g += nu) {
        th.function(p.subspan(g, nu), t, scratch_);
        for (std::size_t k = 0; k < m; ++k) out[k] += scratch_[k];
    }
}

// The parameter vector holds the background's values first, then the theory's; out is cleared
// because both add steps accumulate.
void DravikCore::fit_fun0(Span pars, Span t, std::span<double> out) {
    const std::size_t nb = current_background().parameters.size();
    if (pars.size() < nb)
        throw FitError("the model needs at least " + std::to_string(nb) + " parameters, it got " +
                       std::to_string(pars.size()));
    std::fill(out.begin(), out.end(), 0.0);
    if (nb > 0) add_background(pars.first(nb), t, out);
    add_theory(pars.subspan(nb), t, out);
}

// Allocating form of the same evaluation, returning one value per t.
std::vector<double> DravikCore::fit_fun0(Span pars, Span t) {
    std::vector<double> out(t.size());
    fit_fun0(pars, t, out);
    return out;
}

Model DravikCore::model(const std::vector<bool>& ignored) {
    // With nothing ignored, the engine's vector is already in the full layout.
    if (std::none_of(ignored.begin(), ignored.end(), [](bool b) { return b; }))
        return [this](Span p, Span t, std::span<double> out) { fit_fun0(p, t, out); };
    // full and kept are buffers held by the closure and reused between calls, which is why it is
    // mutable.
    return [this, ignored, full = std::vector<double>(), kept = std::vector<double>()](
               Span p, Span t, std::span<double> out) mutable {
        // The engine passes only the non-ignored values; they are scattered back into the table
        // layout, with 0 in each ignored slot.
        const std::size_t npar = ignored.size();
        full.assign(npar, 0.0);
        std::size_t k = 0;
        for (std::size_t i = 0; i < npar; ++i) {
            if (ignored[i]) continue;
            if (k >= p.size()) throw FitError("the model got fewer parameters than the table holds");
            full[i] = p[k++];
        }
        const std::size_t nb = std::min(current_background().parameters.size(), npar);
        const std::size_t nu = current_theory().parameters.size();
        std::fill(out.begin(), out.end(), 0.0);
        const bool bkg_ignored = std::all_of(ignored.begin(), ignored.begin() + static_cast<std::ptrdiff_t>(nb),
                                             [](bool b) { return b; });
        // The background is left out only when every one of its entries is ignored; a partly
        // ignored background is evaluated with zeros in those slots.
        if (nb > 0 && !bkg_ignored) add_background(Span(full).first(nb), t, out);
        kept.clear();
        // Groups whose entries are all ignored are dropped, so the theory sees fewer peaks. Linear
        // with two Gaussians and ignored [F, F, T, T, T, F, F, F] gives full [c, s, 0, 0, 0, h,
        // pos, f] and kept [h, pos, f].
        for (std::size_t g = nb; g < npar; g += nu) {
            const std::size_t end = std::min(g + nu, npar);
            bool all = true;
            for (std::size_t i = g; i < end; ++i) all = all && ignored[i];
            if (!all) kept.insert(kept.end(), full.begin() + static_cast<std::ptrdiff_t>(g),
                                  full.begin() + static_cast<std::ptrdiff_t>(end));
        }
        add_theory(kept, t, out);
    };
}

// Analytic derivatives are offered only for built-in theories. A background without a derivative
// (Internal, No Background) is allowed only when each of its entries is fixed or ignored;
// otherwise the empty result tells startfit that no exact derivative is available.
ModelDeriv DravikCore::model_deriv(const std::vector<bool>& ignored, const Constraints& constraints) const {
    const Theory& th = current_theory();
    if (!th.derivative || th.per_group) return {};
    const std::size_t npar = ignored.size();
    const std::size_t nb = std::min(current_background().parameters.size(), npar);
    const BackgroundRule& rule = background_rule(background_);
    if (!rule.deriv)
        for (std::size_t i = 0; i < nb && i < constraints.size(); ++i)
            if (constraints[i].code != CFIXED && constraints[i].code != CIGNORED) return {};
    const std::size_t nu = th.parameters.size();
    // The engine hands the resolved full vector (ignored entries 0, as the model takes them)
    // and a position in it; a shape depends on its own group only.
    return [deriv = th.derivative, bkg = rule.deriv, nb, nu](Span full, std::size_t i, Span t, std::span<double> out) {
        // Background entries are differentiated on the background part alone.
        if (i < nb) {
            bkg(full.first(nb), i, t, out);
            return;
        }
        // Finds the start of the group that holds entry i; with nb = 2, nu = 3 and i = 6, g = 2 +
        // (4 / 3) * 3 = 5 and the shape is asked for its entry 1, the second peak's Position.
        const std::size_t g = nb + (i - nb) / nu * nu;
        if (g + nu > full.size()) {  // a trailing incomplete group is not evaluated
            std::fill(out.begin(), out.end(), 0.0);
            return;
        }
        deriv(full.subspan(g, nu), i - g, t, out);
    };
}

// --- estimation -------------------------------------------------------------------------

DravikCore::BkgEstimate DravikCore::estimate_bkg() {
    // A zero Yscaling is replaced by 1 in the shared record, and estimate() reads Yscaling only
    // after this call.
    if (config_number(*config_, "Yscaling") == 0.0) (*config_)["Yscaling"] = 1.0;
    BkgEstimate e;
    // The strip uses the same curvature and iteration count that the Internal background starts
    // from.
    e.strip = dravikfuns::subac(ydata_, 1.0001, 1000);
    // Keeps the strip as zdata_ for later reads.
    zdata_ = e.strip;
    const BackgroundRule& rule = background_rule(background_);
    e.values = rule.estimate(xdata_, e.strip);
    // Each background start value gets the rule's single constraint code.
    e.constraints.assign(e.values.size(), Constraint{rule.constraint});
    return e;
}

std::vector<double> DravikCore::seek(Span y, Span x, double yscaling, double fwhm, double sensitivity, int mca) {
    const std::size_t n = y.size();
    if (n == 0) return {};
    // The window is at least 3 points and the sensitivity at least 1, whatever the caller passes.
    const std::size_t w = static_cast<std::size_t>(std::max(fwhm, 3.0));
    const double s = std::max(1.0, sensitivity);
    std::vector<double> a;
    // In MCA mode the scaled data are searched as they are; otherwise w copies of each end value
    // pad both sides, so a peak near an edge can still be found.
    if (mca != 0) {
        for (double v : y) a.push_back(v * yscaling);
    } else {
        double first = y[0] * yscaling;
        // A zero first value is replaced by the sum of the first three values divided by three for
        // the left padding.
        if (y[0] == 0.0) {
            double sum = 0.0;
            for (std::size_t k = 0; k < std::min<std::size_t>(3, n); ++k) sum += y[k];
            first = yscaling * sum / 3.0;
        }
        a.assign(w, first);
        for (double v : y) a.push_back(v * yscaling);
        a.insert(a.end(), w, y[n - 1] * yscaling);
    }
    std::vector<double> raw;
    // The search runs only when the padded curve is longer than 1.5 windows; a shorter curve
    // yields no peaks.
    if (static_cast<double>(a.size()) > 1.5 * static_cast<double>(w))
        raw = dravikfuns::seek(a, 1, a.size(), static_cast<double>(w), s);
    // A peak the search places in the edge extension comes from the corner where the
    // extension meets a sloping curve, not from the data: it is left out.
    std::vector<double> peaks;
    for (double p : raw) {
        // Positions are truncated to indices and, outside MCA mode, shifted back by the padding:
        // with w = 5, a search position of 12.7 becomes index 7. Indices outside the data and
        // repeats of the previous index are dropped.
        const double i = mca != 0 ? std::trunc(p) : std::trunc(p - static_cast<double>(w));
        if (i >= 0.0 && i < static_cast<double>(n) && (peaks.empty() || peaks.back() != i)) peaks.push_back(i);
    }
    // Given x of the same length, indices become x values; estimate_gauss passes an empty x and
    // keeps the indices.
    if (x.size() == n)
        for (double& p : peaks) p = x[static_cast<std::size_t>(p)];
    return peaks;
}

Estimate DravikCore::estimate_gauss(Span x, Span y, Span, double yscaling) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) throw EstimateError("no points to estimate from");
    FitConfig& cfg = *config_;
    // A zero Yscaling is treated as 1, so the peak search never scales the data to zero.
    if (yscaling == 0.0) yscaling = 1.0;
    // The strip that is subtracted before the peaks are measured; it uses its own curvature and
    // iteration count, separate from estimate_bkg's.
    const std::vector<double> zz = dravikfuns::subac(y.first(n), 1.0, 10000);
    double w = std::trunc(config_number(cfg, "FwhmPoints"));
    double s = config_number(cfg, "Sensitivity");
    const int mca = static_cast<int>(to_index_number(cfg, "McaMode"));
    // Out-of-range FwhmPoints and Sensitivity are clamped and the clamped values are written back
    // into the shared record.
    if (w < 3) {
        w = 3;
        cfg["FwhmPoints"] = 3LL;
    }
    if (s < 1) {
        s = 1;
        cfg["Sensitivity"] = 1.0;
    }
    std::vector<double> peaks;
    // Too few points for the window means no search, and the single-peak fallback below is used.
    if (static_cast<double>(n) > 1.5 * w) peaks = seek(y.first(n), {}, yscaling, w, s, mca);

    std::vector<double> net(n);
    for (std::size_t k = 0; k < n; ++k) net[k] = y[k] - zz[k];
    // The starting width is five average point spacings: 101 points over x from 0 to 100 give 5 *
    // 100 / 101, about 4.95.
    const double d = 5.0 * std::abs(x[n - 1] - x[0]) / static_cast<double>(n);
    Estimate e;
    std::size_t big = 0;
    // A peak standing no higher than the strip under it has nothing to fit: its position and
    // width would make the pre-fit singular. One that is a single point at half its height
    // is a glitch (a spike of the detector, a lost count), not a peak of three or more points.
    std::vector<double> start;
    for (double p : peaks) {
        const auto i = static_cast<std::size_t>(p);
        const double h = net[i];
        // For net values 1, 10, 2 around index i, both neighbours are below 5, so the point counts
        // as a glitch and is skipped; an edge point counts as having a low neighbour on that side.
        const bool glitch = (i == 0 || net[i - 1] < 0.5 * h) && (i + 1 == n || net[i + 1] < 0.5 * h);
        if (h > 0.0 && !glitch) start.insert(start.end(), {h, x[i], d});
    }
    if (!start.empty()) {
        // big is chosen from the start heights, before the pre-fit; the fallback keeps big at 0.
        big = largest(start, 3);
        Constraints pc(start.size());
        for (std::size_t g = 2; g < start.size(); g += 3) pc[g] = Constraint{CPOSITIVE};
        const FitData data{std::vector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n)), net, {}};
        const Model gauss = [](Span p, Span t, std::span<double> out) { dravikfuns::gauss(p, t, out); };
        // A short pre-fit of Gaussians alone (4 iterations, widths POSITIVE, no weighting) on the
        // strip-subtracted data refines the start values.
        e.values = LeastSquaresFit(gauss, start, data, 4, pc, 0).parameters;
    } else {
        // With no usable peak, a single group is built from the highest point of the net curve.
        const auto pk = analysis::search_peak<double, double>(x.first(n), net);
        double f = d;
        if (n <= 2)
            f = analysis::search_fwhm<double, double>(x.first(n), net, pk.value, pk.index).fwhm;
        e.values = {pk.value, pk.position, f};
    }

    const std::size_t npeaks = e.values.size() / 3;
    e.constraints.assign(e.values.size(), Constraint{});
    const auto [lo, hi] = std::minmax_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    // SameFwhmFlag ties every other peak's Fwhm to the largest one's with factor 1, but only when
    // PosFwhmFlag is set. The index 3 * big + 2 counts from the first theory parameter; estimate()
    // later adds the background count.
    for (std::size_t p = 0; p < npeaks; ++p)
        if (flag_constraints(cfg, &e.constraints[3 * p], 1, *lo, *hi) && config_flag(cfg, "SameFwhmFlag") && p != big)
            e.constraints[3 * p + 2] = Constraint{CFACTOR, static_cast<double>(3 * big + 2), 1.0};
    return e;
}

Estimate DravikCore::estimate_lorentz(Span x, Span y, Span z, double yscaling) {
    // A Lorentzian takes the same Height, Position and Fwhm starts as a Gaussian.
    return estimate_gauss(x, y, z, yscaling);
}

Estimate DravikCore::estimate_agauss(Span x, Span y, Span z, double yscaling) {
    Estimate e = estimate_gauss(x, y, z, yscaling);
    for (std::size_t g = 0; g + 2 < e.values.size(); g += 3)
        e.values[g] = e.values[g] * e.values[g + 2] * kFwhmToSigma * kSqrt2Pi;
    return e;
}

Estimate DravikCore::estimate_alorentz(Span x, Span y, Span z, double yscaling) {
    Estimate e = estimate_gauss(x, y, z, yscaling);
    for (std::size_t g = 0; g + 2 < e.values.size(); g += 3)
        e.values[g] = e.values[g] * e.values[g + 2] * 0.5 * std::numbers::pi;
    return e;
}

Estimate DravikCore::estimate_pvoigt(Span x, Span y, Span z, double yscaling) {
    Estimate g = estimate_gauss(x, y, z, yscaling);
    const std::size_t npeaks = g.values.size() / 3;
    const bool constrained = !config_flag(*config_, "NoConstrainsFlag");
    // Fwhm ties must be renumbered from stride 3 to stride 4, because each group gains an Eta.
    if (constrained && config_flag(*config_, "SameFwhmFlag")) {
        std::optional<std::size_t> j;
        for (std::size_t p = 0; p < npeaks; ++p)
            if (g.constraints[3 * p + 2].code != CFACTOR) j = p;
        if (j)
            for (std::size_t p = 0; p < npeaks; ++p)
                if (p != *j) g.constraints[3 * p + 2].cons1 = static_cast<double>(4 * *j + 2);
    }
    // EtaFlag bounds each Eta to [0, 1] unless NoConstrainsFlag is set.
    const Constraint eta = constrained && config_flag(*config_, "EtaFlag") ? Constraint{CQUOTED, 0.0, 1.0} : Constraint{};
    Estimate e;
    for (std::size_t p = 0; p < npeaks; ++p) {
        // Every Eta starts at 0.5, an even mix of the two profiles.
        e.values.insert(e.values.end(), {g.values[3 * p], g.values[3 * p + 1], g.values[3 * p + 2], 0.5});
        e.constraints.insert(e.constraints.end(),
                             {g.constraints[3 * p], g.constraints[3 * p + 1], g.constraints[3 * p + 2], eta});
    }
    return e;
}

Estimate DravikCore::estimate_apvoigt(Span x, Span y, Span z, double yscaling) {
    Estimate e = estimate_pvoigt(x, y, z, yscaling);
    for (std::size_t g = 0; g + 3 < e.values.size(); g += 4) {
        const double h = e.values[g], f = e.values[g + 2];
        // The area averages the Lorentzian and Gaussian areas, matching the starting Eta of 0.5: H
        // = 10 and F = 2 give 0.5 * 31.42 + 0.5 * 21.29, about 26.35.
        e.values[g] = 0.5 * (h * f * 0.5 * std::numbers::pi) + 0.5 * (h * f * kFwhmToSigma * kSqrt2Pi);
    }
    return e;
}

Estimate DravikCore::estimate_step(Span x, Span y, double yscaling, bool rising, bool slit) {
    const std::size_t n = std::min(x.size(), y.size());
    // The five-point filter below needs two neighbours on each side of a point.
    if (n < 5) throw EstimateError("a step estimate needs at least 5 points");
    // For a rising step the sign is flipped, so either edge shows up as a positive peak of the
    // filtered curve.
    const double sign = rising ? -1.0 : 1.0;
    std::vector<double> d(n - 4);
    for (std::size_t i = 2; i + 2 < n; ++i)
        d[i - 2] = sign * (0.75 * (y[i - 1] - y[i + 1]) + 0.25 * (y[i - 2] - y[i + 2]));
    const double dmax = *std::max_element(d.begin(), d.end());
    const double ymax = *std::max_element(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    // The filtered peak is rescaled to the data's maximum, so the step height estimate is on the
    // data's scale; a non-positive maximum leaves the values as they are.
    if (dmax > 0.0)
        for (double& v : d) v *= ymax / dmax;
    // The filtered values belong to the interior points, so x is cut by two points at each end to
    // match.
    Estimate a = estimate_agauss(x.subspan(2, n - 4), d, {}, yscaling);
    // The slit estimate needs every edge found, so it gets the full group list.
    if (slit) return a;

    // A single step keeps only the group with the largest first value, and then gets its own flag
    // constraints.
    const std::size_t g = largest(a.values, 3);
    Estimate e;
    e.values = {a.values[3 * g], a.values[3 * g + 1], a.values[3 * g + 2]};
    e.constraints.assign(3, Constraint{});
    const auto [lo, hi] = std::minmax_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    flag_constraints(*config_, e.constraints.data(), 1, *lo, *hi);
    return e;
}

Estimate DravikCore::estimate_stepdown(Span x, Span y, Span, double yscaling, bool slit) {
    return estimate_step(x, y, yscaling, false, slit);
}

Estimate DravikCore::estimate_stepup(Span x, Span y, Span, double yscaling, bool slit) {
    return estimate_step(x, y, yscaling, true, slit);
}

Estimate DravikCore::estimate_slit(Span x, Span y, Span z, double yscaling) {
    const std::size_t n = std::min(x.size(), y.size());
    const Estimate up = estimate_stepup(x, y, z, yscaling, true);
    const Estimate down = estimate_stepdown(x, y, z, yscaling, true);
    // The last group of the falling-edge estimate is taken as the slit's right edge, and the first
    // group of the rising-edge estimate as its left edge.
    const std::size_t last = 3 * (down.values.size() / 3 - 1);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    // The beam width starts at the mean of the two edge widths, is capped at a tenth of the edge
    // distance and is at least three mean point spacings. Widths 2 and 4, edges at 10 and 50, and
    // 200 points over 100 give 3, then the cap 4 and the floor 1.5, so 3.
    double beta = 0.5 * (up.values[2] + down.values[last + 2]);
    beta = std::min(beta, std::abs(down.values[last + 1] - up.values[1]) / 10.0);
    beta = std::max(beta, 3.0 * (*hi - *lo) / static_cast<double>(n));

    std::vector<double> r(n);
    // The background strip is subtracted where it is given; points beyond it keep their raw y.
    for (std::size_t k = 0; k < n; ++k) r[k] = y[k] - (k < z.size() ? z[k] : 0.0);
    const double height = *std::max_element(r.begin(), r.end());
    std::optional<std::size_t> first, lastpt;
    // Height is the highest net value; Position is the midpoint of the first and last points at or
    // above half of it, and Fwhm is their distance.
    for (std::size_t k = 0; k < n; ++k)
        if (r[k] >= 0.5 * height) {
            if (!first) first = k;
            lastpt = k;
        }
    Estimate e;
    e.values = {height, 0.5 * (x[*first] + x[*lastpt]), x[*lastpt] - x[*first], beta};
    e.constraints.assign(4, Constraint{});
    // Two widths, Fwhm and Beam Fwhm, take the POSITIVE flag.
    flag_constraints(*config_, e.constraints.data(), 2, *lo, *hi);
    return e;
}

Estimate DravikCore::estimate_none(Span, Span, Span, double) {
    // Reports through the error box and still returns one group of FREE zeros, so the table has
    // rows to fill in.
    error("No estimate. Please fill the table");
    Estimate e;
    e.values.assign(current_theory().parameters.size(), 0.0);
    e.constraints.assign(e.values.size(), Constraint{});
    return e;
}

EstimateResult DravikCore::estimate() {
    // The optional dataupdate hook runs first, so the checks below see the refreshed data.
    if (dataupdate) dataupdate();
    if (xdata_.empty()) throw EstimateError("no points to fit in the fit range");
    const Theory& th = current_theory();
    // The fewest free parameters an estimate can give: the background's (unless held) and
    // one function's.
    const std::size_t nmin = (background_rule(background_).constraint == CFIXED ? 0 : current_background().parameters.size()) +
                             th.parameters.size();
    if (const auto fault = curve_fault(xdata_, ydata_, nmin, !th.per_group)) throw EstimateError(*fault);
    // estimate_bkg may rewrite Yscaling, so Yscaling is read after it.
    const BkgEstimate bkg = estimate_bkg();
    const double yscaling = config_number(*config_, "Yscaling");
    Estimate tp;
    try {
        tp = th.estimator(*this, xdata_, ydata_, bkg.strip, yscaling);
    } catch (const LinAlgError& e) {
        throw EstimateError(std::string("the pre-fit of the peaks failed: ") + e.what());
    }
    // User estimators may return fewer constraints than values; the missing ones default to free.
    tp.constraints.resize(tp.values.size());

    EstimateResult r;
    r.names = parameter_names(tp.values.size());
    const std::size_t nb = bkg.values.size();
    for (std::size_t i = 0; i < nb; ++i) {
        const Constraint& c = bkg.constraints[i];
        // Background rows go in group 0.
        r.rows.push_back({bkg.values[i], 0, constraint_name(c.code), c.cons1, c.cons2});
    }
    const std::size_t nu = th.parameters.size();
    for (std::size_t j = 0; j < tp.values.size(); ++j) {
        const Constraint& c = tp.constraints[j];
        ParameterRow row{tp.values[j], static_cast<int>(1 + j / nu), constraint_name(c.code), c.cons1, c.cons2};
        // Tie indices from estimators count from the first theory parameter; adding nb makes them
        // point into the full table. With Linear, a FACTOR cons1 of 2 becomes 4, the row of Fwhm1.
        if (c.code == CFACTOR || c.code == CDELTA || c.code == CSUM) row.cons1 += static_cast<double>(nb);
        r.rows.push_back(row);
    }
    return r;
}

// --- fit --------------------------------------------------------------------------------

std::pair<double, Constraint> DravikCore::cget(const ParameterRow& row) {
    // Converts one table row into a start value and a constraint for the engine.
    const int code = constraint_code(row.constraint);
    switch (code) {
        case CPOSITIVE:
        case CFIXED: return {row.value, Constraint{code}};
        case CQUOTED: return {row.value, Constraint{code, row.cons1, row.cons2}};
        case CFACTOR:
        case CDELTA:
        // Tie targets are table positions, so cons1 is truncated to a whole index.
        case CSUM: return {row.value, Constraint{code, std::trunc(row.cons1), row.cons2}};
        // Ignored entries start at 0, the value the model gives them.
        case CIGNORED: return {0.0, Constraint{code, row.cons1, row.cons2}};
        default:
            // FREE, and "ADD" and any other text, which count as free.
            if (row.constraint == "FREE") return {row.value, Constraint{}};
            return {row.value, Constraint{CFREE, row.cons1, row.cons2}};
    }
}

FitOutcome DravikCore::startfit(const std::vector<std::string>& names, const std::vector<ParameterRow>& rows,
                                int weight, int maxiter, double deltachi) {
    if (names.size() != rows.size())
        throw std::invalid_argument(std::to_string(names.size()) + " names for " + std::to_string(rows.size()) + " rows");
    if (xdata_.empty()) throw FitError("no points to fit in the fit range");
    std::vector<double> start;
    Constraints cons;
    std::vector<bool> ignored;
    bool constrained = false;
    for (const ParameterRow& row : rows) {
        const auto [v, c] = cget(row);
        start.push_back(v);
        cons.push_back(c);
        ignored.push_back(c.code == CIGNORED);
        // With every row FREE, no constraints are passed to the fit at all.
        constrained = constrained || c.code != CFREE;
    }
    // The point check uses the number of free parameters after fixed, ignored and tied rows are
    // taken out.
    if (const auto fault = curve_fault(xdata_, ydata_, free_count(start, cons), !current_theory().per_group))
        throw FitError(*fault);
    const Model m = model(ignored);
    const ModelDeriv deriv = model_deriv(ignored, cons);
    const FitData data{xdata_, ydata_, sigmay_};
    // count() is checked first, so a record without the key leaves the caller's limits as they
    // were. When the flag is set, the fixed convergence limits replace the requested maxiter and
    // deltachi.
    if (config_->count("ConvergeFlag") && config_flag(*config_, "ConvergeFlag")) {
        maxiter = kConvergeMaxiter;
        deltachi = kConvergeDeltachi;
    }
    FitResult res;
    try {
        res = LeastSquaresFit(m, start, data, maxiter, constrained ? cons : Constraints{}, weight, deriv, deltachi);
    } catch (const LinAlgError& e) {
        // When the engine names the parameter that made the matrix singular, its table name is
        // used in the message.
        if (e.parameter && *e.parameter < names.size())
            throw LinAlgError("Singular matrix: " + names[*e.parameter] + " has no influence on the model", e.parameter);
        throw;
    }
    FitOutcome out;
    out.names = names;
    out.rows = rows;
    out.values = res.parameters;
    out.sigma = res.sigma;
    out.sigma_scaled = res.sigma_scaled;
    out.chisq = res.chisq;
    out.points = xdata_.size();
    out.convergence = res.convergence;
    // exact_derivatives reports whether model_deriv supplied analytic derivatives.
    out.exact_derivatives = static_cast<bool>(deriv);
    out.constrained = constrained;
    std::vector<double> packed;
    // The model built from ignored expects only non-ignored values, so the fitted vector is packed
    // the same way before the curve is evaluated.
    for (std::size_t i = 0; i < res.parameters.size(); ++i)
        if (!ignored[i]) packed.push_back(res.parameters[i]);
    out.curve.resize(xdata_.size());
    m(packed, xdata_, out.curve);
    return out;
}

// --- batch ------------------------------------------------------------------------------

BatchResult batch_fit(const BatchRequest& request, std::shared_ptr<FitConfig> config, DravikCore::ErrorBox errorbox) {
    // Each batch run builds its own core on the given record.
    DravikCore core(std::move(config), std::move(errorbox));
    std::optional<std::string> from_file;
    // A theory file is loaded first, so --theory can name the theory it defines; without --theory,
    // the file's theory is selected.
    if (request.theory_file) from_file = core.load_theory_file(*request.theory_file);
    if (request.theory) core.select_theory(*request.theory);
    else if (from_file) core.select_theory(*from_file);
    if (request.background) {
        const auto& table = DravikCore::backgrounds();
        const auto it = std::find_if(table.begin(), table.end(),
                                     [&](const DravikCore::Background& b) { return b.name == *request.background; });
        if (it == table.end())
            throw std::invalid_argument("no background named '" + *request.background +
                                        "' (known: 'Constant', 'Linear', 'Exponential', 'Internal', 'No Background')");
        core.set_background(static_cast<int>(it - table.begin()));
    }
    // Setting ConvergeFlag makes startfit use the fixed convergence limits.
    if (request.converge) core.fitconfig()["ConvergeFlag"] = 1LL;
    // The batch fit always uses the full x range of the data.
    core.pretreat(request.x, request.y, request.sigma, std::nullopt, std::nullopt, request.monitor);
    // Without an explicit weight, statistical weighting is used only when WeightFlag is exactly 1.
    int weight = request.weight.value_or(config_number(core.fitconfig(), "WeightFlag") == 1.0 ? 1 : 0);

    std::vector<std::string> names;
    std::vector<ParameterRow> rows;
    // Start rows come from the given table, else from the start values, else from the theory's
    // estimate.
    if (request.table) {
        names = request.table->names;
        rows = request.table->rows;
    } else if (request.start) {
        const std::size_t nb = core.current_background().parameters.size();
        const std::size_t nu = core.current_theory().parameters.size();
        const std::size_t nv = request.start->size();
        // The count must be the background's values plus whole peaks: Linear with Gaussians takes
        // 2 + 3k, so 8 values are accepted and 7 rejected.
        if (nv < nb + nu || (nv - nb) % nu != 0)
            throw std::invalid_argument(std::to_string(nv) + " start values: '" + core.current_background().name +
                                        "' takes " + std::to_string(nb) + ", then '" + core.selected_th() +
                                        "' takes " + std::to_string(nu) + " per peak");
        names = core.parameter_names(nv - nb);
        for (std::size_t i = 0; i < nv; ++i)
            rows.push_back({(*request.start)[i], i < nb ? 0 : static_cast<int>(1 + (i - nb) / nu), "FREE", 0.0, 0.0});
    } else {
        if (!core.current_theory().has_estimate)
            throw std::invalid_argument("theory '" + core.selected_th() +
                                        "' has no ESTIMATE: give the start values with --start");
        EstimateResult est = core.estimate();
        names = std::move(est.names);
        rows = std::move(est.rows);
    }
    BatchResult r;
    r.theory = core.selected_th();
    r.background = core.current_background().name;
    r.fit = core.startfit(names, rows, weight, request.maxiter, request.deltachi);
    return r;
}

std::shared_ptr<FitConfig> batch_config(const std::optional<std::string>& file, std::string* warning) {
    std::optional<ConfigError> err;
    // A defaults file that is simply missing produces no warning; any other defaults error is
    // passed on as a warning when a string is given.
    auto config = std::make_shared<FitConfig>(load_defaults(defaults_file(), &err));
    if (err && !err->missing && warning) *warning = err->what();
    // Entries read from the file override the defaults key by key, and keys missing from the file
    // keep their default values.
    if (file)
        for (auto& [k, v] : read_config(*file)) (*config)[k] = v;
    return config;
}

}  // namespace quarvel::fit
