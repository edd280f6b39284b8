// Fuzzes the user theory file reader and, for every theory it accepts, the evaluation of its
// FUNCTION and ESTIMATE on a small curve, as a fit would run them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <muParser.h>

#include "fit/UserTheory.hpp"

using namespace quarvel::fit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UserTheoryDef def;
    try {
        def = parse_theory(text, "fuzz.theory");
    } catch (const TheoryFileError& e) {
        if (std::string(e.what()).empty()) std::abort();
        return 0;
    }
    if (def.parameters.empty() || def.function.empty()) std::abort();

    const std::vector<double> x{-2.0, -1.0, 0.0, 0.5, 1.0, 2.0, 3.0};
    const std::vector<double> y{0.1, 1.0, 4.0, 5.0, 3.0, 1.0, 0.2};
    std::vector<double> group(def.parameters.size(), 1.0);
    try {
        const EstimateStats stats = estimate_stats(x, y);
        if (!def.estimate.empty()) {
            group = evaluate_estimate(def.estimate, stats, def.parameters.size());
            if (group.size() != def.parameters.size()) std::abort();
        }
        UserFunction f(def.function, def.parameters);
        if (f.parameter_count() != def.parameters.size()) std::abort();
        std::vector<double> out(x.size(), 0.0);
        f.add(group, x, out);
        // A second group and an empty x array must work as well.
        for (double& g : group) g = std::isfinite(g) ? -g + 0.5 : 0.0;
        f.add(group, x, out);
        f.add(group, {}, {});
    } catch (const mu::Parser::exception_type&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
