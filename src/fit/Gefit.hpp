// Gefit: weighted least squares by Levenberg-Marquardt with a constraint on every parameter.
//
// Stateless functions over plain arrays; nothing is kept between calls. A model is a C++
// callable evaluated over a whole array of x at once (there is no per-point fallback: every
// model here takes arrays). It receives the resolved parameters with the ignored ones taken
// out, order kept.
#pragma once

#include <Eigen/Core>

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::fit {

enum ConstraintCode : int {
    CFREE = 0,
    CPOSITIVE = 1,
    CQUOTED = 2,
    CFIXED = 3,
    CFACTOR = 4,
    CDELTA = 5,
    CSUM = 6,
    CIGNORED = 7,
};

// Any failure of a fit that is not a programming error; the fit window shows its message in
// the fit state, the command line exits with status 3.
struct FitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The curvature matrix cannot be inverted (a parameter without influence, a positive
// parameter at exactly 0, parameters that do the same thing). No partial result exists.
struct LinAlgError : FitError {
    explicit LinAlgError(const std::string& msg, std::optional<std::size_t> param = std::nullopt)
        : FitError(msg), parameter(param) {}
    // The parameter (position in the full vector) without influence, when that is the cause.
    std::optional<std::size_t> parameter;
};

// One row of the constraint table. For FACTOR, DELTA and SUM, cons1 is the position of the
// reference parameter in the full parameter vector (ignored entries counted).
struct Constraint {
    int code = CFREE;
    double cons1 = 0.0;
    double cons2 = 0.0;

    Constraint() = default;
    Constraint(int c, double c1 = 0.0, double c2 = 0.0) : code(c), cons1(c1), cons2(c2) {}
    // A code by name ("FREE" ... "IGNORED"/"IGNORE"); any other text counts as FREE. For the
    // tied codes cons1 is truncated to an integer.
    Constraint(std::string_view name, double c1 = 0.0, double c2 = 0.0);
};
using Constraints = std::vector<Constraint>;

// Code for a name, CFREE for an unknown one.
int constraint_code(std::string_view name);
// The name written in estimates and parameter tables ("FREE" ... "SUM", "IGNORE").
std::string constraint_name(int code);

// Points of a fit: x, y and optionally sigma (the three-column form).
struct FitData {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> sigma;  // empty, or as long as y
    bool has_sigma() const { return !sigma.empty(); }
};

// model(parameters, x, out): writes one model value per x into out (as long as x).
using Model = std::function<void(std::span<const double>, std::span<const double>, std::span<double>)>;
// model_deriv(parameters, index, x, out): d model / d parameter[index] at every x, with the
// resolved full parameter vector (ignored entries 0) and index counting in it. It gives the
// partial derivative only: the engine adds the share of the parameters tied to index (k
// times theirs for FACTOR, theirs for DELTA, minus theirs for SUM), as the difference
// quotient over the resolved vector would.
using ModelDeriv =
    std::function<void(std::span<const double>, std::size_t, std::span<const double>, std::span<double>)>;

// Adapts a callable returning a vector of model values.
Model model_from(std::function<std::vector<double>(std::span<const double>, std::span<const double>)> f);

// Why a fit ended.
enum class StopReason {
    DeltaChi,  // an accepted step lowered chi-square by a smaller fraction than deltachi
    Budget,    // maxiter trials used
    Lambda,    // no step lowered chi-square before lambda passed 1000
    Settled,   // deltachi 0 only: a step moved no free parameter beyond 1e-9 of its uncertainty
    NotFinite, // the model or its derivatives overflowed at the point reached: the fit ends at
               // the last point where they were finite
};
// "chi-square decrease below deltachi", "iteration budget used", "lambda above 1000",
// "parameters settled", "parameters left the finite range".
const char* stop_reason_text(StopReason reason);

// How a fit ended, in every result: the user must be able to tell a converged fit from one
// that stopped on its budget, on lambda, or during the even-point first evaluations.
struct Convergence {
    int evaluations = 0;        // curvature evaluations made
    // Relative chi-square decrease of the last accepted step; 0 when no step was accepted.
    // (FitResult::lastdeltachi keeps the engine's traditional value, which is the absolute
    // chi-square of the last evaluation when no step after it was accepted.)
    double lastdeltachi = 0.0;
    StopReason reason = StopReason::Budget;
    bool all_points = true;     // the last trial (and so the chi-square) used every point
    std::size_t points = 0;     // points of the last trial
    // How far the fit may still be from its minimum: the chi-square decrease a full
    // Gauss-Newton step from the point of the last curvature evaluation would give (one
    // solve with its curvature matrix and gradient; no extra model evaluation), relative to
    // the final chi-square. Near 0 at a minimum.
    double predicted_decrease = 0.0;
    // predicted_decrease is large enough to doubt the result: over 1 % of chi-square, or for
    // a weighted fit a decrease of chi-square over 1 (a parameter off by about its sigma).
    bool short_of_minimum = false;
};

// The warning for Convergence::short_of_minimum.
inline constexpr const char* kShortOfMinimum = "the fit stopped before its minimum";

struct FitResult {
    std::vector<double> parameters;  // full length: tied resolved, ignored 0
    double chisq = 0.0;              // reduced chi-square
    // Full length. The square roots of the diagonal of the inverse curvature matrix of the
    // weighted chi-square, not scaled by the reduced chi-square: exact when the weights are
    // 1/sigma^2 of the points' true errors; with unit weights ("No Weight") multiply by
    // sqrt(chisq) to take the data's own scatter as the error.
    std::vector<double> sigma;
    // sigma * sqrt(chisq) for the parameters whose sigma comes from the curvature matrix (and
    // the ones tied to them); held and ignored parameters as in sigma. The uncertainty when
    // the data's own scatter is the only error estimate.
    std::vector<double> sigma_scaled;
    // Only with fulloutput: curvature evaluations made, last relative chi-square decrease.
    std::optional<int> niter;
    std::optional<double> lastdeltachi;
    Convergence convergence;
};

// The damping lambda of the engine's trials: 0.001 at the start, divided by 10 after an
// accepted trial and multiplied by 10 after a refused one; a fit whose lambda passes 1000
// ends. It never falls below 1e-15: under it 1 + lambda rounds to 1 (the steps are those of
// an unbounded lambda), and a long descent would otherwise underflow it to 0, where a
// refused trial multiplies 0 by 10 for ever.
class LambdaSchedule {
public:
    static constexpr double kStart = 0.001;
    static constexpr double kFloor = 1e-15;
    static constexpr double kCeiling = 1000.0;

    double value() const { return lambda_; }
    // After an accepted trial. Side effect: lambda / 10, not below the floor.
    void accepted();
    // After a refused trial: false when lambda passed the ceiling (the fit ends on lambda).
    // Side effect: lambda * 10.
    bool refused();
    // The point of the last accepted trial proved unusable (a parameter without influence
    // there), so that trial counts as refused: lambda becomes its lambda * 10; false when
    // that passes the ceiling.
    bool accepted_trial_refused();

private:
    double lambda_ = kStart;
    double taken_ = kStart;  // lambda of the last accepted trial
};

// Entry point. An empty constraint table means every parameter is free.
FitResult LeastSquaresFit(const Model& model, std::span<const double> parameters0, const FitData& data0,
                          int maxiter = 100, const Constraints& constrains = {}, int weightflag = 0,
                          const ModelDeriv& model_deriv = {}, std::optional<double> deltachi = std::nullopt,
                          bool fulloutput = false);

// The constrained core. The table must be as long as the parameter vector. With deltachi 0
// the fit goes on while steps lower chi-square, and also ends (StopReason::Settled) at an
// accepted step that moves every free parameter by less than 1e-9 of its uncertainty
// 1/sqrt(alpha_ii) or within its rounding: at the minimum steps keep lowering chi-square
// by rounding alone.
FitResult RestreinedLeastSquaresFit(const Model& model0, std::span<const double> parameters0,
                                    const FitData& data0, int maxiter, const Constraints& constrains0,
                                    int weightflag, const ModelDeriv& model_deriv = {}, double deltachi = 0.01,
                                    bool fulloutput = false);

struct AlphaBeta {
    double chisq = 0.0;
    Eigen::MatrixXd alpha;                // n_free x n_free
    Eigen::RowVectorXd beta;              // n_free
    int nfree = 0;
    std::vector<std::size_t> free_index;  // positions of the free parameters
    std::vector<std::size_t> noigno;      // positions of the parameters that are not ignored
    std::vector<double> fitparam;         // q_i of the free parameters
    std::vector<double> derivfactor;      // their derivative factors
    std::vector<double> stepped;          // what a step moves: q_i, theta_i for a bounded one
};

// Chi-square, gradient and curvature at the given parameters over the given points. The
// weights must not be negative (FitError); the table must be as long as the parameters.
// Costs n_free + 1 model evaluations with model_deriv, 2 n_free + 1 without, and
// m n_free^2 / 2 multiply-adds for the curvature.
AlphaBeta ChisqAlphaBeta(const Model& model0, std::span<const double> parameters, std::span<const double> x,
                         std::span<const double> y, std::span<const double> weight, const Constraints& constrains,
                         const ModelDeriv& model_deriv = {});

// The number of parameters a fit from `parameters` under the table moves (free, positive,
// and bounded ones strictly inside non-empty bounds).
std::size_t free_count(std::span<const double> parameters, const Constraints& constrains);
// "3 points for 5 free parameters": the failure of a fit with fewer points than that.
std::string too_few_points(std::size_t points, std::size_t nfree);

// The resolved full parameter list; tied entries use the input values of their references.
std::vector<double> getparameters(std::span<const double> parameters, const Constraints& constrains);

// Parameter uncertainties from the uncertainties of the free parameters (in order).
std::vector<double> getsigmaparameters(std::span<const double> parameters, std::span<const double> sigma0,
                                       const Constraints& constrains);

}  // namespace quarvel::fit
