#include "fit/FitReport.hpp"

#include <algorithm>
#include <cstdio>

namespace quarvel::fit {

namespace {
template <class... A>
std::string format(const char* fmt, A... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}
}  // namespace

std::string display_number(double value) { return format("%.6g", value); }

std::string fit_results_text(const std::string& theory, std::optional<double> chisq, const ParameterTable& table) {
    std::string text = "FIT Theory = " + theory + " CHISQ = " + (chisq ? format("%6.3g", *chisq) : "      ") + "\n";
    text += "Parameter   Estimation  Fit result    Sigma     Code    Min/Par  Max/Del/Fac\n";
    std::size_t width = 0;
    for (const auto& n : table.names()) width = std::max(width, n.size());
    for (const auto& n : table.names()) {
        const ParameterRecord& r = table.record(n);
        const double start = table.row(n).value;
        std::string padded = n + std::string(width + 1 - n.size(), ' ');
        text += format("%s %+6.4e %+6.4e %+6.3e %8s %+6.4e %+6.4e\n", padded.c_str(), start, r.fitresult, r.sigma,
                       r.code.c_str(), r.cons1, r.cons2);
    }
    return text;
}

std::string result_box_text(const std::string& theory, double chisq, const ParameterTable& table,
                            const std::optional<std::string>& warning) {
    std::string text = theory + "\nReduced chi-square = " + display_number(chisq);
    if (warning) text += "\n" + *warning;
    for (const auto& n : table.names()) {
        const ParameterRecord& r = table.record(n);
        if (r.code == "IGNORE") continue;
        text += "\n" + n + " = " + display_number(r.fitresult) + " \u00b1 " + display_number(r.sigma);
    }
    return text;
}

std::optional<std::string> convergence_warning(const Convergence& c, std::size_t points, bool converge) {
    std::string text;
    const auto line = [&](const std::string& l) { text += (text.empty() ? "Warning: " : "\nWarning: ") + l; };
    if (c.reason == StopReason::Budget || c.reason == StopReason::NotFinite ||
        (c.reason == StopReason::Lambda && !converge))
        line(stop_reason_text(c.reason));
    if (c.short_of_minimum) line(kShortOfMinimum);
    if (!c.all_points)
        line("chi-square over " + std::to_string(c.points) + " of " + std::to_string(points) + " points");
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace quarvel::fit
