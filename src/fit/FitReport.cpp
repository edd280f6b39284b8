/*
 * Builds the texts that report a fit: the results page and the graph's result box from a
 * ParameterTable, the convergence warning from a Convergence, and the tab-separated table from a
 * FitOutcome. The page and the box print the table's records and choose sigma or sigma_scaled by
 * the caller's `scaled` flag.
 */
#include "fit/FitReport.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quarvel::fit {

namespace {
template <class... A>
std::string format(const char* fmt, A... args) {
    // Output longer than the 512-byte buffer is cut by snprintf; a padded name counts toward that
    // limit.
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}
}  // namespace

std::string display_number(double value) {
    char buf[64];
    // to_chars without a format gives the shortest text that parses back to the same double, so
    // 0.1 prints as "0.1" rather than seventeen digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string fit_results_text(const std::string& theory, std::optional<double> chisq, const ParameterTable& table,
                             bool scaled) {
    // Without a chi-square six blanks stand where "%6.3g" would print, so the line keeps its
    // width.
    std::string text = "FIT Theory = " + theory + " CHISQ = " + (chisq ? format("%6.3g", *chisq) : "      ") + "\n";
    text += "Parameter   Estimation  Fit result    Sigma     Code    Min/Par  Max/Del/Fac\n";
    std::size_t width = 0;
    // The widest name sets the column and every name is padded to one more than it: with "a" and
    // "height", "a" gets six blanks.
    for (const auto& n : table.names()) width = std::max(width, n.size());
    for (const auto& n : table.names()) {
        const ParameterRecord& r = table.record(n);
        // The Estimation column comes from the table row's value, the Fit result column from the
        // record's fitresult.
        const double start = table.row(n).value;
        std::string padded = n + std::string(width + 1 - n.size(), ' ');
        text += format("%s %+6.4e %+6.4e %+6.3e %8s %+6.4e %+6.4e\n", padded.c_str(), start, r.fitresult,
                       scaled ? r.sigma_scaled : r.sigma, r.code.c_str(), r.cons1, r.cons2);
    }
    text += scaled ? "Sigma = sigma*sqrt(CHISQ): no weights, the scatter of the data is the error\n"
                   : "Sigma = sigma: the points weighted by their own errors\n";
    return text;
}

std::string result_box_text(const std::string& theory, double chisq, const ParameterTable& table,
                            const std::optional<std::string>& warning, bool scaled) {
    std::string text = theory + "\nReduced chi-square = " + format("%.6g", chisq);
    if (warning) text += "\n" + *warning;
    for (const auto& n : table.names()) {
        const ParameterRecord& r = table.record(n);
        // Ignored parameters are left out of the box, although the results page lists them.
        if (r.code == "IGNORE") continue;
        text += "\n" + n + " = " + format("%.6g", r.fitresult) + " \u00b1 " +
                format("%.6g", scaled ? r.sigma_scaled : r.sigma);
    }
    // Latin-1 characters only: the printed graph carries the box too.
    text += scaled ? "\n(\u00b1 sigma\u00d7sqrt(chi\u00b2): no weights)" : "\n(\u00b1 sigma: statistical weights)";
    return text;
}

std::optional<std::string> convergence_warning(const Convergence& c, std::size_t points, bool converge) {
    std::string text;
    // Only the first cause starts without a newline; each later one goes on its own "Warning: "
    // line.
    const auto line = [&](const std::string& l) { text += (text.empty() ? "Warning: " : "\nWarning: ") + l; };
    // Ending on lambda counts as a cause only when the fit was not run to convergence.
    if (c.reason == StopReason::Budget || c.reason == StopReason::NotFinite ||
        (c.reason == StopReason::Lambda && !converge))
        line(stop_reason_text(c.reason));
    if (c.short_of_minimum) line(kShortOfMinimum);
    if (!c.all_points)
        line("chi-square over " + std::to_string(c.points) + " of " + std::to_string(points) + " points");
    if (text.empty()) return std::nullopt;
    return text;
}

std::string fit_table_text(const FitOutcome& f) {
    std::string text = "#name\tvalue\tsigma\tsigma*sqrt(chisq)\tconstraint\n";
    // Index i runs over names and reads the same position in values, sigma, sigma_scaled and rows.
    for (std::size_t i = 0; i < f.names.size(); ++i)
        text += f.names[i] + "\t" + format("%.12g", f.values[i]) + "\t" + format("%.12g", f.sigma[i]) + "\t" +
                format("%.12g", f.sigma_scaled[i]) + "\t" + f.rows[i].constraint + "\n";
    return text;
}

}  // namespace quarvel::fit
