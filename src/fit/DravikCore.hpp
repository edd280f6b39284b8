// The toolkit-free heart of the fit window: the pretreated curve, the theory and background
// tables, the model handed to the engine, the estimators, user theories, and the fit itself.
// The fit window and `quarvel-cli fit` both drive this class, so a batch fit and a fit from
// the window run the same code.
#pragma once

#include "fit/FitConfig.hpp"
#include "fit/Gefit.hpp"
#include "fit/UserTheory.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarvel::fit {

// An estimator or the estimation procedure could not produce start values.
struct EstimateError : FitError {
    using FitError::FitError;
};

// Start values with one constraint row each. Tied constraints count their reference in the
// estimator's own parameter list.
struct Estimate {
    std::vector<double> values;
    Constraints constraints;
};

// One row of the parameter table: start value, group, constraint name, cons1, cons2.
struct ParameterRow {
    double value = 0.0;
    int group = 0;
    std::string constraint = "FREE";
    double cons1 = 0.0;
    double cons2 = 0.0;
};

struct EstimateResult {
    std::vector<std::string> names;
    std::vector<ParameterRow> rows;
};

struct FitOutcome {
    std::vector<std::string> names;
    std::vector<ParameterRow> rows;  // as handed in
    std::vector<double> values;      // fitted (ignored ones 0)
    std::vector<double> sigma;
    double chisq = 0.0;              // reduced
    std::size_t points = 0;
    std::vector<double> curve;       // model over the pretreated x
    Convergence convergence;         // how the engine ended
    bool exact_derivatives = false;  // the shapes' own derivatives were used
    bool constrained = false;        // the engine was given the constraint table (a code not FREE)
    // sigma * sqrt(reduced chi-square): the uncertainty when the data's own scatter is the
    // only error estimate (a "No Weight" fit, or weights that are not 1/sigma^2 of the
    // points). Held parameters, which report their value as sigma, keep it unscaled.
    std::vector<double> sigma_scaled;
};

// The engine's settings of a fit run to convergence (fitconfig ConvergeFlag, quarvel-cli
// fit --converge): deltachi 0, so the fit goes on while steps lower chi-square and ends on
// lambda or once the parameters have settled; the budget only guards against a model that
// never settles. It must not end a slow but sound descent: NIST MGH10 from its first start
// walks a curved valley in which b1 falls through 40 decades and climbs back, some 6600
// curvature evaluations and 13200 trials (half the trials are rejected: with lambda
// divided and multiplied by 10 each evaluation tries lambda/10 first and takes lambda),
// where GSL's LM needs 7600 iterations.
inline constexpr int kConvergeMaxiter = 30000;
inline constexpr double kConvergeDeltachi = 0.0;

class DravikCore {
public:
    // (pars, x, out): for built-in theories all groups at once, for user theories one group.
    using TheoryFunction = std::function<void(std::span<const double>, std::span<const double>, std::span<double>)>;
    // (pars, index, x, out): d theory / d pars[index], pars as for the TheoryFunction.
    using TheoryDeriv =
        std::function<void(std::span<const double>, std::size_t, std::span<const double>, std::span<double>)>;
    // (core, x, y, strip background, yscaling).
    using Estimator = std::function<Estimate(DravikCore&, std::span<const double>, std::span<const double>,
                                             std::span<const double>, double)>;
    // An error box for the user: (title, text).
    using ErrorBox = std::function<void(const std::string&, const std::string&)>;

    struct Theory {
        std::string name;
        std::vector<std::string> parameters;  // of one function
        TheoryFunction function;
        Estimator estimator;
        bool per_group = false;  // user theories: function called once per group and summed
        bool has_estimate = true;  // false: the no-estimate estimator
        TheoryDeriv derivative;    // exact derivatives; empty for user theories
    };
    struct Background {
        std::string name;
        std::vector<std::string> parameters;
    };
    // A theory handed to the constructor (the fit window's user_theory arguments).
    struct InitialTheory {
        std::string name = "External Function";
        TheoryFunction function;
        std::vector<std::string> parameters;
        Estimator estimate;
    };

    static const char* const kAddUserTheory;  // "Add User Theory"
    static const std::vector<std::string>& builtin_theories();
    static const std::vector<Background>& backgrounds();

    // config: the shared record (a fresh copy of the built-in defaults when null).
    explicit DravikCore(std::shared_ptr<FitConfig> config = nullptr, ErrorBox errorbox = {},
                        std::optional<InitialTheory> initial = std::nullopt);

    FitConfig& fitconfig() { return *config_; }
    const std::shared_ptr<FitConfig>& fitconfig_ptr() const { return config_; }
    void set_errorbox(ErrorBox box) { errorbox_ = std::move(box); }
    // Called first by estimate(); the window's data-update callback.
    std::function<void()> dataupdate;

    // --- data ---------------------------------------------------------------------------
    // Sorts by x, keeps xmin <= x <= xmax (default: the whole range), divides y by the monitor
    // (ones when empty). Points whose monitor is 0 or whose x or y is not a number are left
    // out, since they cannot be fitted. sigma is kept (undivided) when given.
    void pretreat(std::span<const double> x, std::span<const double> y, std::span<const double> sigma = {},
                  std::optional<double> xmin = std::nullopt, std::optional<double> xmax = std::nullopt,
                  std::span<const double> mondata = {});
    const std::vector<double>& xdata() const { return xdata_; }
    const std::vector<double>& ydata() const { return ydata_; }
    const std::vector<double>& sigmay() const { return sigmay_; }
    const std::vector<double>& strip() const { return zdata_; }  // of the last background estimate
    double xmin() const { return xmin_; }
    double xmax() const { return xmax_; }

    // --- theories and backgrounds -------------------------------------------------------
    const std::vector<std::string>& theory_list() const { return theory_list_; }
    const std::string& selected_th() const { return selected_th_; }
    const Theory* find_theory(const std::string& name) const;
    const Theory& current_theory() const;
    // Makes `name` current. Side effect: writes its position into the shared record's
    // TheoryIndex. std::invalid_argument when the list has no such theory.
    void select_theory(const std::string& name);
    const Background& current_background() const;
    int background_index() const { return background_; }
    // Makes the background at `index` current. Side effect: writes BackgroundIndex into the
    // shared record. std::invalid_argument when out of range.
    void set_background(int index);
    // Takes the current theory and background from TheoryIndex and BackgroundIndex (a
    // position that does not exist falls back to the first theory / the Linear background).
    // Side effect: a fallen-back index is written back into the shared record.
    void updatefromconfig();
    // Background names, then the theory's names with the group number appended, for as many
    // groups as `ntheory` theory parameters make (the last one may be incomplete).
    std::vector<std::string> parameter_names(std::size_t ntheory) const;
    std::vector<std::string> final_theory() const;  // one group

    // Loads a theory file (0 on success, 1 on failure with the error box). Side effect, as
    // addtheory: the new theory's position goes into the shared record's TheoryIndex.
    int importfun(const std::string& file);
    // The same, throwing TheoryFileError with the error box's text instead; returns the name.
    std::string load_theory_file(const std::string& file);
    // Enters a theory (its function is called per group); 0 on success, 1 on failure.
    // Side effect: writes the theory's position into the shared record's TheoryIndex.
    int addtheory(const std::string& user_theory, TheoryFunction user_function,
                  const std::vector<std::string>& user_parameters, Estimator user_estimate = {});

    // --- model --------------------------------------------------------------------------
    // The model: background(pars[0..nb-1]) + theory(rest), pars resolved and not ignored.
    void fit_fun0(std::span<const double> pars, std::span<const double> t, std::span<double> out);
    std::vector<double> fit_fun0(std::span<const double> pars, std::span<const double> t);
    // The model for a table in which `ignored` parameters are left out of the vector the
    // engine hands over. A background whose parameters are all ignored counts as none; an
    // ignored group is skipped; a partly ignored group takes 0 for the ignored entries.
    Model model(const std::vector<bool>& ignored);
    // The exact derivatives of model(ignored) for the engine, or an empty one when the
    // theory (a user theory) or a parameter that is not held (a free Internal background)
    // has none; the engine then takes difference quotients.
    ModelDeriv model_deriv(const std::vector<bool>& ignored, const Constraints& constraints) const;

    // --- estimation ---------------------------------------------------------------------
    struct BkgEstimate {
        std::vector<double> values;
        Constraints constraints;
        std::vector<double> strip;
    };
    // Side effect: a Yscaling of 0 in the shared record becomes 1.0.
    BkgEstimate estimate_bkg();
    // Peak indexes of y (x values when x is as long as y), ascending. Peaks found in the edge
    // extension lie outside the data and are left out.
    std::vector<double> seek(std::span<const double> y, std::span<const double> x = {}, double yscaling = 1.0,
                             double fwhm = 10, double sensitivity = 3.25, int mca = 0);
    // The peak estimators (and the others built on them). Side effect: FwhmPoints below 3
    // and Sensitivity below 1 in the shared record are raised to 3 and 1.
    Estimate estimate_gauss(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                            double yscaling);
    Estimate estimate_lorentz(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                              double yscaling);
    Estimate estimate_agauss(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                             double yscaling);
    Estimate estimate_alorentz(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                               double yscaling);
    Estimate estimate_pvoigt(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                             double yscaling);
    Estimate estimate_apvoigt(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                              double yscaling);
    Estimate estimate_stepdown(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                               double yscaling, bool slit = false);
    Estimate estimate_stepup(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                             double yscaling, bool slit = false);
    Estimate estimate_slit(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                           double yscaling);
    Estimate estimate_none(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                           double yscaling);
    // The estimation procedure: background estimate, the current theory's estimator, names
    // and table rows. Throws (EstimateError, LinAlgError, std::invalid_argument for a bad
    // configuration value) and changes nothing but the strip background and the
    // configuration fixes when it fails. Side effects: those fixes of the shared record
    // (Yscaling, FwhmPoints, Sensitivity), kept whether the estimate succeeds or not.
    EstimateResult estimate();

    // --- fit ----------------------------------------------------------------------------
    // A table row as the engine takes it: (start value, constraint). "IGNORE" starts at 0.
    static std::pair<double, Constraint> cget(const ParameterRow& row);
    // Fits the pretreated data from the table. FitError (LinAlgError for a singular matrix,
    // its message naming the parameter) when the fit fails; no partial result. Built-in
    // theories are fitted with their exact derivatives. With ConvergeFlag set in the
    // configuration, maxiter and deltachi are replaced by kConvergeMaxiter and
    // kConvergeDeltachi.
    FitOutcome startfit(const std::vector<std::string>& names, const std::vector<ParameterRow>& rows, int weight,
                        int maxiter = 100, double deltachi = 0.01);

private:
    void error(const std::string& text);
    void add_background(std::span<const double> p, std::span<const double> t, std::span<double> out);
    void add_theory(std::span<const double> p, std::span<const double> t, std::span<double> out);
    const std::vector<double>& internal_background(double curvature, double iterations, std::size_t npoints);
    Estimate estimate_step(std::span<const double> x, std::span<const double> y, double yscaling, bool rising,
                           bool slit);

    std::shared_ptr<FitConfig> config_;
    ErrorBox errorbox_;
    std::vector<double> xdata_, ydata_, sigmay_, zdata_;
    double xmin_ = 0.0, xmax_ = 0.0;
    std::vector<std::string> theory_list_;
    std::map<std::string, Theory> theories_;
    std::string selected_th_;
    int background_ = 1;
    std::vector<double> scratch_;
    struct InternalCache {
        double curvature = 0, iterations = -1;
        std::size_t npoints = 0;
        std::vector<double> values;
    } internal_;
};

// The whole batch fit: what `quarvel-cli fit` runs.
struct BatchRequest {
    std::vector<double> x, y, sigma, monitor;
    std::optional<std::string> theory;      // name in the theory list
    std::optional<std::string> background;  // name in the background table
    std::optional<std::string> theory_file;
    std::optional<int> weight;              // 0 or 1; default WeightFlag
    std::optional<std::vector<double>> start;  // replaces the estimate; every parameter free
    // Replaces the estimate and `start`: a whole table, constraints and all, such as an
    // earlier fit's rows with its fitted values (a peak followed from scan to scan).
    std::optional<EstimateResult> table;
    int maxiter = 100;
    double deltachi = 0.01;
    bool converge = false;  // sets ConvergeFlag in the (shared) configuration record
};
struct BatchResult {
    std::string theory;
    std::string background;
    FitOutcome fit;
};
// Side effects: the request's theory, background and converge choice are written into the
// configuration record (TheoryIndex, BackgroundIndex, ConvergeFlag), as the window would.
// Errors: std::invalid_argument for a bad request (unknown theory, wrong number of start
// values, bad configuration value), TheoryFileError for a theory file, EstimateError and
// FitError from the estimation and the fit.
BatchResult batch_fit(const BatchRequest& request, std::shared_ptr<FitConfig> config,
                      DravikCore::ErrorBox errorbox = {});

// The configuration a batch fit starts from: the user's defaults file (defaults_file()) when
// it exists, else the built-in defaults; then every key of `file` when one is given.
// ConfigError when `file` cannot be read. A defaults file that cannot be read gives the
// built-in defaults, and `warning` (when given) receives the reason.
std::shared_ptr<FitConfig> batch_config(const std::optional<std::string>& file, std::string* warning = nullptr);

}  // namespace quarvel::fit
