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
// resolved full parameter vector (ignored entries 0) and index counting in it.
using ModelDeriv =
    std::function<void(std::span<const double>, std::size_t, std::span<const double>, std::span<double>)>;

// Adapts a callable returning a vector of model values.
Model model_from(std::function<std::vector<double>(std::span<const double>, std::span<const double>)> f);

struct FitResult {
    std::vector<double> parameters;  // full length: tied resolved, ignored 0
    double chisq = 0.0;              // reduced chi-square
    std::vector<double> sigma;       // full length
    // Only with fulloutput: curvature evaluations made, last relative chi-square decrease.
    std::optional<int> niter;
    std::optional<double> lastdeltachi;
};

// Entry point. An empty constraint table means every parameter is free.
FitResult LeastSquaresFit(const Model& model, std::span<const double> parameters0, const FitData& data0,
                          int maxiter = 100, const Constraints& constrains = {}, int weightflag = 0,
                          const ModelDeriv& model_deriv = {}, std::optional<double> deltachi = std::nullopt,
                          bool fulloutput = false);

// The constrained core. The table must be as long as the parameter vector.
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
};

AlphaBeta ChisqAlphaBeta(const Model& model0, std::span<const double> parameters, std::span<const double> x,
                         std::span<const double> y, std::span<const double> weight, const Constraints& constrains,
                         const ModelDeriv& model_deriv = {});

// The resolved full parameter list; tied entries use the input values of their references.
std::vector<double> getparameters(std::span<const double> parameters, const Constraints& constrains);

// Parameter uncertainties from the uncertainties of the free parameters (in order).
std::vector<double> getsigmaparameters(std::span<const double> parameters, std::span<const double> sigma0,
                                       const Constraints& constrains);

}  // namespace quarvel::fit
