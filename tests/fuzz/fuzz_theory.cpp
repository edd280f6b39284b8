// Fuzzes the user theory file reader and, for every theory it accepts, the evaluation of its
// FUNCTION, ESTIMATE and CONSTRAINT lines on a small curve, as a fit would run them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <muParser.h>

#include "fit/UserTheory.hpp"

using namespace quarvel::fit;

// Parses the input as a theory file; for an accepted one, checks the estimator's output on a fixed
// seven-point curve and runs the function, aborting on any broken rule so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UserTheoryDef def;
    try {
        def = parse_theory(text, "fuzz.theory");
    } catch (const TheoryFileError& e) {
        // A refused file must come with a message.
        if (std::string(e.what()).empty()) std::abort();
        return 0;
    }
    const std::size_t nu = def.parameters.size();
    // An accepted theory always has a parameter and a function, and constraints only alongside an
    // estimate.
    if (nu == 0 || def.function.empty()) std::abort();
    if (!def.constraints.empty() && def.estimate.empty()) std::abort();

    const std::vector<double> x{-2.0, -1.0, 0.0, 0.5, 1.0, 2.0, 3.0};
    const std::vector<double> y{0.1, 1.0, 4.0, 5.0, 3.0, 1.0, 0.2};
    const std::vector<double> strip{0.1, 0.1, 0.2, 0.2, 0.2, 0.1, 0.1};
    // One group of nu parameters, all 1.0, used by add() when the theory has no estimate.
    std::vector<double> group(nu, 1.0);
    try {
        if (!def.estimate.empty()) {
            UserEstimator est(def);
            EstimateInputs in{x, y, strip, 1.0, {{4.8, 0.4, 1.1}, {0.9, -1.0, 0.5}, {0.2, 2.0, 0.0}}, true};
            for (const bool constrained : {true, false}) {
                in.constrained = constrained;
                const auto [values, cons] = est.evaluate(in);
                // A per-peak estimator gives nu values for each of the three peaks, e.g. 3 × 2 = 6
                // values for two parameters; otherwise one group of nu.
                const std::size_t groups = est.per_peak() ? in.peaks.size() : 1;
                if (values.size() != groups * nu || cons.size() != values.size()) std::abort();
                for (std::size_t i = 0; i < cons.size(); ++i) {
                    const Constraint& c = cons[i];
                    if (!std::isfinite(values[i])) std::abort();
                    // Without constraints every row must come back free.
                    if (!constrained && c.code != CFREE) std::abort();
                    if (c.code == CQUOTED && !(c.cons1 <= c.cons2)) std::abort();
                    // A tie points at another row, which is not tied itself.
                    if (c.code == CFACTOR || c.code == CDELTA || c.code == CSUM) {
                        const auto r = static_cast<std::size_t>(c.cons1);
                        // Any code from CFACTOR upward counts as a tie here.
                        if (r >= cons.size() || r == i || cons[r].code >= CFACTOR) std::abort();
                    }
                }
                // The first group of estimates replaces the start values; after the loop it holds
                // the unconstrained run's.
                group.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(nu));
            }
            // With no peaks, a per-peak estimator must throw and a global one must not.
            in.peaks.clear();
            try {
                est.evaluate(in);
                if (est.per_peak()) std::abort();
            } catch (const TheoryEstimateError&) {
                if (!est.per_peak()) std::abort();
            }
        }
    } catch (const TheoryEstimateError& e) {
        // find(...) != 0 means the message does not start with the file name, as either form.
        if (std::string(e.what()).find("fuzz.theory, line ") != 0 && std::string(e.what()).find("fuzz.theory:") != 0)
            std::abort();
    }
    try {
        UserFunction f(def.function, def.parameters);
        if (f.parameter_count() != nu) std::abort();
        std::vector<double> out(x.size(), 0.0);
        f.add(group, x, out);
        // A second group and an empty x array must work as well.
        for (double& g : group) g = std::isfinite(g) ? -g + 0.5 : 0.0;
        f.add(group, x, out);
        f.add(group, {}, {});
    } catch (const mu::Parser::exception_type&) {
    }
    return 0;
}
