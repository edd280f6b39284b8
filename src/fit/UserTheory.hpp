// User theories: text files naming a model and its parameters, evaluated by muparser. A
// theory file never runs code; it holds only expressions.
//
//   # a comment
//   THEORY = Lorentz squared                  (optional; default: the file's path)
//   PARAMETERS = Height Position Width        (required; names usable in expressions)
//   FUNCTION = Height / (1 + ((x - Position) / Width)^2)^2     (required; one function)
//   ESTIMATE = peak, peakpos, fwhm / 2        (optional; one start value per parameter)
//
// Keys are case-sensitive, each at most once; a line ending in a backslash continues on the
// next line. FUNCTION is an expression in x and the parameter names. ESTIMATE is a
// comma-separated list of expressions in the statistics of the curve to fit: peak, peakpos,
// fwhm, cfwhm, com, xmin, xmax, ymin, ymax, ymean, ystd, npoints. Both may use muparser's
// operators and functions (sin, exp, sqrt, abs, min, max, ..., the power operator ^), the
// constant pi (unless a parameter is so named), _pi, _e, and erf and erfc.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarvel::fit {

struct TheoryFileError : std::runtime_error {
    enum Kind { Load, MissingParameters, MissingFunction };
    TheoryFileError(Kind k, const std::string& msg) : std::runtime_error(msg), kind(k) {}
    Kind kind;
};

struct UserTheoryDef {
    std::string path;
    std::string name;                     // THEORY, or the path
    std::vector<std::string> parameters;  // of one function
    std::string function;
    std::string estimate;                 // empty: none
};

// Reads and checks a theory file (the expressions are compiled once to find their errors).
// Load errors carry the reason; the missing entries have their own kinds.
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

// Statistics a user ESTIMATE may use.
struct EstimateStats {
    double peak = 0, peakpos = 0, fwhm = 0, cfwhm = 0, com = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, ymean = 0, ystd = 0, npoints = 0;
};
EstimateStats estimate_stats(std::span<const double> x, std::span<const double> y);

// Evaluates an ESTIMATE list; throws std::runtime_error when it does not give exactly
// `count` values.
std::vector<double> evaluate_estimate(const std::string& expression, const EstimateStats& stats, std::size_t count);

}  // namespace quarvel::fit
