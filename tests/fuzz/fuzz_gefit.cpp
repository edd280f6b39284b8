// Fuzzes the fit engine with random models (sums of the library's shapes over a line),
// random data, start values and constraints: every fit must end within its budget of
// trials, and a fit that returns must return finite parameters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <dravikfuns/dravikfuns.hpp>

#include "fit/Gefit.hpp"

using namespace quarvel::fit;

namespace {

using Shape = void (*)(dravikfuns::Pars, dravikfuns::Xs, dravikfuns::Out);
using ShapeDeriv = void (*)(dravikfuns::Pars, std::size_t, dravikfuns::Xs, dravikfuns::Out);
struct ShapeDef {
    Shape f;
    ShapeDeriv d;
    std::size_t nu;
};
const ShapeDef kShapes[] = {
    {dravikfuns::gauss, dravikfuns::gauss_deriv, 3},     {dravikfuns::lorentz, dravikfuns::lorentz_deriv, 3},
    {dravikfuns::agauss, dravikfuns::agauss_deriv, 3},   {dravikfuns::pvoigt, dravikfuns::pvoigt_deriv, 4},
    {dravikfuns::downstep, dravikfuns::downstep_deriv, 3}, {dravikfuns::slit, dravikfuns::slit_deriv, 4},
};

double value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: return 0.0;
        case 1: return in.ConsumeFloatingPointInRange(-1e6, 1e6);
        case 2: return in.ConsumeFloatingPoint<double>();  // anything, huge values included
        default: return in.ConsumeFloatingPointInRange(-10.0, 10.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const ShapeDef& shape = kShapes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kShapes) - 1)];
    const std::size_t groups = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::size_t npar = 2 + groups * shape.nu;  // a line, then the shapes
    const Model model = [&shape](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        shape.f(p.subspan(2), x, out);
        for (std::size_t k = 0; k < x.size(); ++k) out[k] += p[0] + p[1] * x[k];
    };
    const ModelDeriv deriv = [&shape](std::span<const double> p, std::size_t i, std::span<const double> x,
                                      std::span<double> out) {
        if (i < 2) {
            for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? 1.0 : x[k];
            return;
        }
        shape.d(p.subspan(2), i - 2, x, out);
    };
    const bool exact = in.ConsumeBool();

    FitData d;
    const std::size_t m = in.ConsumeIntegralInRange<std::size_t>(1, 60);
    for (std::size_t k = 0; k < m; ++k) {
        d.x.push_back(in.ConsumeBool() ? static_cast<double>(k) : value(in));
        d.y.push_back(value(in));
    }
    if (in.ConsumeBool())
        for (std::size_t k = 0; k < m; ++k) d.sigma.push_back(value(in));
    std::vector<double> start(npar);
    for (double& p : start) p = value(in);
    Constraints cons(npar);
    for (std::size_t i = 0; i < npar; ++i) {
        int code = in.ConsumeIntegralInRange(0, 7);
        // The engine hands the model only the parameters not ignored; this model reads every one.
        if (code == CIGNORED) code = CFREE;
        const double c1 = code >= CFACTOR && code <= CSUM ? static_cast<double>(in.ConsumeIntegralInRange<std::size_t>(0, npar - 1))
                                                          : value(in);
        cons[i] = Constraint{code, c1, value(in)};
    }
    const int maxiter = in.ConsumeIntegralInRange(1, 300);
    const double deltachi = in.ConsumeBool() ? 0.0 : in.ConsumeFloatingPointInRange(0.0, 1.0);
    const int weight = in.ConsumeIntegralInRange(0, 1);

    // Calls of the model: one per trial, one per curvature evaluation (2 n + 1 without exact
    // derivatives), and the probe of the start point when no trial was allowed.
    long calls = 0;
    const Model counted = [&](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        ++calls;
        model(p, x, out);
    };
    FitResult r;
    try {
        r = RestreinedLeastSquaresFit(counted, start, d, maxiter, cons, weight, exact ? deriv : ModelDeriv{}, deltachi);
    } catch (const FitError&) {
        return 0;  // singular matrices, bad tables, models that are not finite at the start
    }
    const long per_eval = exact ? 1 : 2 * static_cast<long>(npar) + 1;
    // An evaluation over the even points may be repeated over every point.
    if (calls > static_cast<long>(maxiter) + 2L * per_eval * (r.convergence.evaluations + 1)) std::abort();
    if (r.convergence.evaluations > maxiter) std::abort();
    for (double p : r.parameters)
        if (!std::isfinite(p)) std::abort();
    if (!(r.convergence.predicted_decrease >= 0.0)) std::abort();
    return 0;
}
