#pragma once
// Texts that carry a fit's result out of the fit window: the fit-results page and the result
// box drawn on the graph. Both read the parameter table, so they show the table's numbers.

#include <optional>
#include <string>

#include "fit/Gefit.hpp"
#include "fit/ParameterTable.hpp"

namespace quarvel::fit {

// How the table shows a fitted value, an uncertainty or a constraint value.
std::string display_number(double value);

// The fit-results page: "FIT Theory = %s CHISQ = %6.3g", the column header, then one line per
// parameter ("%s %+6.4e %+6.4e %+6.3e %8s %+6.4e %+6.4e" after the name padded to one more
// than the longest name). Without a chi-square (theory changed since the last fit) its place
// holds six blanks. FitInputError when a start value is not a number.
std::string fit_results_text(const std::string& theory, std::optional<double> chisq, const ParameterTable& table);

// The result box: the theory, the reduced chi-square, the warning when one is given, then
// "name = value ± sigma" for every parameter that is not ignored, in the table's display form.
std::string result_box_text(const std::string& theory, double chisq, const ParameterTable& table,
                            const std::optional<std::string>& warning = std::nullopt);

// A short warning for a fit that may have ended short of its minimum: on its iteration budget,
// on lambda, with its parameters leaving the finite range, with the chi-square of part of the
// `points`, or with a Gauss-Newton step still promising a sizeable decrease; one line per
// cause, nullopt when there is none. A fit run to convergence (`converge`) ends on lambda at its minimum, so lambda
// is no cause there.
std::optional<std::string> convergence_warning(const Convergence& c, std::size_t points, bool converge);

}  // namespace quarvel::fit
