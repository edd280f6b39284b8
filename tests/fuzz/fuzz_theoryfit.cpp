// Fuzzes a theory file's expression through the whole fit: parsed, compiled, entered as a
// user theory and fitted over a background from random start values and data, by default or
// to convergence. Every fit must end within its budget, and one that returns must return
// finite parameters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fit/DravikCore.hpp"
#include "fit/UserTheory.hpp"

using namespace quarvel::fit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(4000);
    UserTheoryDef def;
    std::shared_ptr<UserFunction> fn;
    try {
        def = parse_theory(text, "fuzz.theory");
        fn = std::make_shared<UserFunction>(def.function, def.parameters);
    } catch (const std::exception&) {
        return 0;  // refused files are the reader fuzzer's business
    }
    DravikCore core;
    const auto function = [fn](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        std::fill(out.begin(), out.end(), 0.0);
        fn->add(p, x, out);
    };
    if (core.addtheory(def.name == "Add User Theory" ? "fuzz" : def.name, function, def.parameters) != 0) return 0;
    core.set_background(in.ConsumeIntegralInRange(0, 4));
    const bool converge = in.ConsumeBool();
    core.fitconfig()["ConvergeFlag"] = converge ? 1LL : 0LL;

    const std::size_t m = in.ConsumeIntegralInRange<std::size_t>(1, 40);
    std::vector<double> x, y;
    for (std::size_t k = 0; k < m; ++k) {
        x.push_back(in.ConsumeBool() ? static_cast<double>(k) : in.ConsumeFloatingPointInRange(-100.0, 100.0));
        y.push_back(in.ConsumeFloatingPointInRange(-1e4, 1e4));
    }
    core.pretreat(x, y);
    const std::size_t nb = core.current_background().parameters.size();
    const std::size_t groups = in.ConsumeIntegralInRange<std::size_t>(1, 2);
    const std::vector<std::string> names = core.parameter_names(groups * def.parameters.size());
    std::vector<ParameterRow> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        static const char* const kCodes[] = {"FREE", "FREE", "POSITIVE", "FIXED", "QUOTED"};
        ParameterRow row{in.ConsumeFloatingPointInRange(-100.0, 100.0), i < nb ? 0 : 1,
                         kCodes[in.ConsumeIntegralInRange(0, 4)], -50.0, 50.0};
        if (i < nb && core.background_index() == 3) row = {i == 0 ? 1.0001 : 1000.0, 0, "FIXED", 0, 0};
        rows.push_back(row);
    }
    const int maxiter = in.ConsumeIntegralInRange(1, 200);
    FitOutcome f;
    try {
        f = core.startfit(names, rows, in.ConsumeIntegralInRange(0, 1), maxiter, 0.01);
    } catch (const FitError&) {
        return 0;
    } catch (const std::exception&) {
        return 0;  // an expression muparser refuses at evaluation
    }
    if (f.convergence.evaluations > (converge ? kConvergeMaxiter : maxiter)) std::abort();
    for (double v : f.values)
        if (!std::isfinite(v)) std::abort();
    return 0;
}
