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

std::string result_box_text(const std::string& theory, double chisq, const ParameterTable& table) {
    std::string text = theory + "\nReduced chi-square = " + display_number(chisq);
    for (const auto& n : table.names()) {
        const ParameterRecord& r = table.record(n);
        if (r.code == "IGNORE") continue;
        text += "\n" + n + " = " + display_number(r.fitresult) + " \u00b1 " + display_number(r.sigma);
    }
    return text;
}

}  // namespace quarvel::fit
