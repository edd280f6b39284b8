#pragma once
// Texts that carry a fit's result out of the fit window: the fit-results page, the result box
// drawn on the graph and the fit table copied from the window (and printed by quarvel-cli
// fit). The page and the box read the parameter table, so they show the table's numbers.
//
// Two uncertainties: sigma, from the inverse curvature matrix of the weighted chi-square, is
// right when the weights are 1/sigma_i^2 of the points' own errors (the "Statistical"
// weight); sigma * sqrt(reduced chi-square) takes the data's own scatter as the error and is
// the one to quote for a fit without weights. The table shows both; the box and the page
// show the one that fits the fit's weighting and say which it is.

#include <optional>
#include <string>

#include "fit/Gefit.hpp"
#include "fit/ParameterTable.hpp"

namespace quarvel::fit {

// How the table and the chi-square field show a number: in full (the shortest text that reads
// back as the same double).
std::string display_number(double value);

// Whether the uncertainty to quote for a fit of this weight (0 "No Weight", 1 "Statistical")
// is sigma * sqrt(reduced chi-square).
inline bool quote_scaled(int weight) { return weight == 0; }

// The fit-results page: "FIT Theory = %s CHISQ = %6.3g", the column header, then one line per
// parameter ("%s %+6.4e %+6.4e %+6.3e %8s %+6.4e %+6.4e" after the name padded to one more
// than the longest name), then a line naming the uncertainty the Sigma column holds: sigma
// * sqrt(CHISQ) when `scaled`, else sigma. Without a chi-square (theory changed since the
// last fit) its place holds six blanks. FitInputError when a start value is not a number.
std::string fit_results_text(const std::string& theory, std::optional<double> chisq, const ParameterTable& table,
                             bool scaled = false);

// The result box: the theory, the reduced chi-square, the warning when one is given, then
// "name = value ± uncertainty" for every parameter that is not ignored ("%.6g"), the
// uncertainty sigma * sqrt(chi-square) when `scaled`, else sigma, and a last line saying which.
std::string result_box_text(const std::string& theory, double chisq, const ParameterTable& table,
                            const std::optional<std::string>& warning = std::nullopt, bool scaled = false);

// A short warning for a fit that may have ended short of its minimum: on its iteration budget,
// on lambda, with its parameters leaving the finite range, with the chi-square of part of the
// `points`, or with a Gauss-Newton step still promising a sizeable decrease; one line per
// cause, nullopt when there is none. A fit run to convergence (`converge`) ends on lambda at its minimum, so lambda
// is no cause there.
std::optional<std::string> convergence_warning(const Convergence& c, std::size_t points, bool converge);

// A fit's table, tab-separated: the header "#name\tvalue\tsigma\tsigma*sqrt(chisq)\tconstraint"
// and one line per parameter, numbers "%.12g".
std::string fit_table_text(const FitOutcome& fit);

}  // namespace quarvel::fit
