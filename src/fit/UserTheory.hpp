// User theories: text files naming a model, its parameters, how to estimate them and how to
// constrain them, evaluated by muparser. A theory file never runs code; it holds only
// expressions.
//
//   # a comment
//   THEORY = Lorentz squared                  (optional; default: the file's path)
//   PARAMETERS = Height Position Width        (required; names usable in FUNCTION)
//   FUNCTION = Height / (1 + ((x - Position) / Width)^2)^2     (required; one function)
//   ESTIMATE = peak_height, peak_position, peak_fwhm / 2       (optional; one start value
//                                                               per parameter)
//   CONSTRAINT Height = POSITIVE              (optional; at most one line per parameter)
//   CONSTRAINT Width = FACTOR Width1 1.0
//   CONSTRAINT Width1 = POSITIVE
//   INIT = ...                                (accepted and ignored, with a warning line)
//
// Keys are case-sensitive, each at most once; a line ending in a backslash continues on the
// next line. FUNCTION is an expression in x and the parameter names.
//
// ESTIMATE is a comma-separated list of expressions. They may use statistics of the curve to
// fit: peak, peakpos, fwhm, cfwhm, com, xmin, xmax, ymin, ymax, ymean, ystd, npoints; the
// background: bkg_mean (mean of the strip background the background estimate computes); the
// Y scaling of the fit configuration: yscaling; and what the built-in peak search finds (the
// search, strip and short Gaussian pre-fit of the built-in Gaussian estimate, steered by the
// same configuration): npeaks, and for one peak peak_number (1, 2, ...), peak_height (above
// its strip), peak_position, peak_fwhm and peak_bkg (the strip background at the point
// nearest the peak). An estimate that uses any of these peak names is evaluated once per
// found peak and gives one group per peak (one group from the curve statistics when the
// search finds none); otherwise it gives exactly one group.
//
// A CONSTRAINT line gives a parameter's constraint in every group (CONSTRAINT Width = ...) or
// in group g only (CONSTRAINT Width1 = ..., the name with the group number appended, as the
// parameter table names it), which overrides the line for every group there. Constraints in
// the parameter table's names: FREE, POSITIVE, FIXED, IGNORE; QUOTED lo hi (the bounds,
// ordered); FACTOR, DELTA or SUM ref value. The ref is a parameter of the same group (Width)
// or of group g (Width1); a tie whose ref is its own row, or a group the estimate lacks,
// leaves the row FREE (so Width1 anchors the ties of the others). A ref may be neither tied
// nor ignored. Bounds and values are expressions in the ESTIMATE names,
// evaluated per group; they are separated by commas, or by blanks when none has a comma
// (QUOTED xmin xmax; QUOTED peak_position - 1, peak_position + 1). Parameters without a line
// are FREE; with the configuration's NoConstrainsFlag every row is FREE. CONSTRAINT lines
// need an ESTIMATE.
//
// Expressions may use muparser's operators and functions (sin, exp, ln, sqrt, abs, min, max,
// ..., the power operator ^), the constant pi (unless a parameter is so named), _pi, _e, and
// erf and erfc, and the peak shapes of the built-in theories as functions of x and one group:
// voigt(x, height, position, gauss_fwhm, lorentz_fwhm), avoigt(x, area, position, gauss_fwhm,
// lorentz_fwhm), pearson7(x, height, position, fwhm, exponent) and spvoigt(x, height,
// position, left_fwhm, right_fwhm, eta).
#pragma once

#include "fit/Gefit.hpp"

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quarvel::fit {

// A theory file that cannot be loaded. The text is the error box's: for Load, "Error
// importing module PATH", a line break, and "line N: " with the problem.
struct TheoryFileError : std::runtime_error {
    enum Kind { Load, MissingParameters, MissingFunction };
    TheoryFileError(Kind k, const std::string& msg) : std::runtime_error(msg), kind(k) {}
    Kind kind;
};

// A loaded theory whose estimate cannot be evaluated on the data at hand (a start value or
// bound that is not a number); the text names the file and the line.
struct TheoryEstimateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One CONSTRAINT line.
struct UserConstraint {
    std::size_t parameter = 0;           // position in the parameters of one function
    std::size_t group = 0;               // 0: every group; g: group g only
    int code = CFREE;
    std::size_t reference = 0;           // FACTOR, DELTA, SUM: the referred parameter
    std::size_t reference_group = 0;     // 0: the same group; g: group g
    std::vector<std::string> arguments;  // expressions: QUOTED two bounds, ties one value
    int line = 0;
};

struct UserTheoryDef {
    std::string path;
    std::string name;                     // THEORY, or the path
    std::vector<std::string> parameters;  // of one function
    std::string function;
    std::string estimate;                 // empty: none
    std::vector<UserConstraint> constraints;
    int function_line = 0, estimate_line = 0;
    std::vector<std::string> warnings;    // lines for standard output
};

// Reads and checks a theory file (the expressions are compiled once to find their errors).
// Load errors carry the line and the reason; the missing entries have their own kinds.
// read_theory_file writes the file's warnings to standard output; parse_theory only
// returns them.
UserTheoryDef read_theory_file(const std::string& path);
UserTheoryDef parse_theory(const std::string& text, const std::string& path);

// One compiled FUNCTION, evaluated over a whole x array for one group of parameters.
class UserFunction {
public:
    UserFunction(const std::string& expression, const std::vector<std::string>& parameters);
    ~UserFunction();
    UserFunction(const UserFunction&) = delete;
    UserFunction& operator=(const UserFunction&) = delete;

    std::size_t parameter_count() const;
    // out[k] += f(group; x[k]) for every k.
    void add(std::span<const double> group, std::span<const double> x, std::span<double> out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Statistics of the raw curve a user ESTIMATE may use.
struct EstimateStats {
    double peak = 0, peakpos = 0, fwhm = 0, cfwhm = 0, com = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, ymean = 0, ystd = 0, npoints = 0;
};
EstimateStats estimate_stats(std::span<const double> x, std::span<const double> y);

// A peak of the built-in search, as the built-in Gaussian estimate describes it.
struct FoundPeak {
    double height = 0, position = 0, fwhm = 0;
};

// What a user estimate sees.
struct EstimateInputs {
    std::span<const double> x, y;
    std::span<const double> strip;  // the background estimate's strip background
    double yscaling = 1.0;
    std::vector<FoundPeak> peaks;   // read only by a per-peak estimate, which needs one at least
    bool constrained = true;        // false: every row FREE
};

// A compiled ESTIMATE with its CONSTRAINT lines. Not for concurrent use (the expressions
// share their variables).
class UserEstimator {
public:
    // Compiles every expression; TheoryFileError (Load) naming the line when one does not
    // compile or ESTIMATE does not give one value per parameter.
    explicit UserEstimator(const UserTheoryDef& def);
    ~UserEstimator();
    UserEstimator(const UserEstimator&) = delete;
    UserEstimator& operator=(const UserEstimator&) = delete;

    // True when an expression uses the peak search's results: one group per found peak.
    bool per_peak() const;
    // Start values and constraint rows of every group; tied rows count their reference in
    // the theory's own parameter list. TheoryEstimateError for a value that is not a number.
    std::pair<std::vector<double>, Constraints> evaluate(const EstimateInputs& in);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarvel::fit
