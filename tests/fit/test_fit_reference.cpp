// The fit core against GSL's Levenberg-Marquardt as a reference: narrow peaks far from
// x = 0, and the NIST StRD problems through theory files from both starts.
#include "fit/DravikCore.hpp"
#include "fit_reference.hpp"

#include <dravikfuns/dravikfuns.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace quarvel::fit;

// One Gaussian of FWHM 0.01 over a constant, 201 points over +-3 FWHM, Poisson-like noise,
// statistical weights, run to convergence from the program's own estimate. With the
// difference quotient's step 1e-5 x position the position derivative is meaningless once
// that step is a sizeable part of the FWHM (P/FWHM of some 1e4 and more): the exact
// derivatives must reach GSL's minimum with exact derivatives at every ratio.
TEST(FitReference, NarrowPeaksFarFromZeroReachTheExactMinimum) {
    gsl_set_error_handler_off();
    const double fwhm = 0.01;
    for (const double ratio : {1e3, 1e4, 8e4, 2.7e5, 3e5}) {
        SCOPED_TRACE("P/FWHM " + std::to_string(ratio));
        const double pos = ratio * fwhm;
        std::vector<double> x(201);
        for (std::size_t k = 0; k < x.size(); ++k) x[k] = pos + fwhm * (-3.0 + 6.0 * static_cast<double>(k) / 200.0);
        std::vector<double> y = dravikfuns::gauss(std::vector<double>{1000.0, pos + 0.1 * fwhm, fwhm}, x);
        std::mt19937 rng(11);
        for (double& v : y) {
            v += 20.0;
            v = std::round(v + std::normal_distribution<double>(0.0, std::sqrt(v))(rng));
        }

        DravikCore core;
        core.set_background(0);
        core.fitconfig()["ConvergeFlag"] = 1LL;
        core.pretreat(x, y);
        const EstimateResult e = core.estimate();
        ASSERT_EQ(e.rows.size(), 4u);
        const FitOutcome ours = core.startfit(e.names, e.rows, 1);
        EXPECT_TRUE(ours.exact_derivatives);
        EXPECT_NE(ours.convergence.reason, StopReason::Budget);

        // The reference: the same model written out here with its Jacobian.
        const Model model = [](std::span<const double> p, std::span<const double> t, std::span<double> out) {
            const double s = p[3] / (2.0 * std::sqrt(2.0 * std::log(2.0)));
            for (std::size_t k = 0; k < t.size(); ++k) out[k] = p[0] + p[1] * std::exp(-0.5 * std::pow((t[k] - p[2]) / s, 2));
        };
        const ModelDeriv jac = [](std::span<const double> p, std::size_t i, std::span<const double> t,
                                  std::span<double> out) {
            const double s = p[3] / (2.0 * std::sqrt(2.0 * std::log(2.0)));
            for (std::size_t k = 0; k < t.size(); ++k) {
                const double u = (t[k] - p[2]) / s, g = std::exp(-0.5 * u * u);
                out[k] = i == 0 ? 1.0 : i == 1 ? g : i == 2 ? p[1] * g * u / s : p[1] * g * u * u / p[3];
            }
        };
        std::vector<double> start, w;
        for (const auto& r : e.rows) start.push_back(r.value);
        for (double v : y) w.push_back(1.0 / std::max(std::abs(v), 1.0));
        const fitref::GslResult ref = fitref::gsl_fit(model, jac, x, y, w, start, 1000, 1e-14);
        ASSERT_FALSE(ref.failed);
        const double ref_chisq = ref.chisq / (static_cast<double>(x.size()) - 4.0);
        EXPECT_NEAR(ours.chisq, ref_chisq, 1e-7 * ref_chisq);
        EXPECT_LT(ours.chisq, 1.5);  // the noise is what is left
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(ours.values[i], ref.p[i], 1e-3 * ours.sigma[i]) << e.names[i];
    }
}

// Every NIST StRD problem through its theory file (numerical derivatives), run to
// convergence from both starts: every certified parameter to 6 digits from start 2, and
// from start 1 at least as many digits as GSL's LM reaches (or 6). The problems of the
// table below reach the digits they give from start 1, where GSL does not: MGH17 (two
// decays of nearly the same shape, one of which dies out over the data after the first
// steps) and BoxBOD (the rate is lost when a step makes the decay complete at every point).
TEST(FitReference, NistProblemsThroughTheoryFilesFromBothStarts) {
    gsl_set_error_handler_off();
    const char* env = std::getenv("QUARVEL_CORPUS_DIR");  // a corpus elsewhere than beside the tree
    const fs::path nist = fs::path(env ? env : QUARVEL_CORPUS_DIR) / "nist-strd";
    const fs::path theories = fs::path(QUARVEL_SOURCE_DIR) / "bench" / "fit" / "theories";
    if (!fs::exists(nist / "Gauss1.dat")) GTEST_SKIP() << "no NIST StRD corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(nist))
        if (entry.path().extension() == ".dat" && fs::exists(theories / (entry.path().stem().string() + ".theory")))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const std::map<std::string, double> first_start = {{"BoxBOD", 7.0}, {"MGH17", 7.0}};
    ASSERT_GE(files.size(), 27u);
    for (const fs::path& f : files) {
        const fitref::NistProblem pr = fitref::read_nist(f);
        DravikCore core;
        ASSERT_EQ(core.importfun((theories / (pr.name + ".theory")).string()), 0) << pr.name;
        core.select_theory(pr.name);
        core.set_background(4);
        core.fitconfig()["ConvergeFlag"] = 1LL;
        core.pretreat(pr.x, pr.y);
        const Model model = core.model(std::vector<bool>(pr.certified.size(), false));
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(pr.name + " start " + std::to_string(s + 1));
            const auto& start = pr.start[static_cast<std::size_t>(s)];
            std::vector<ParameterRow> rows;
            for (double v : start) rows.push_back({v, 0, "FREE", 0, 0});
            double digits = 0.0;  // a failed fit reaches none
            std::string ended;
            try {
                const FitOutcome o = core.startfit(std::vector<std::string>(start.size(), "b"), rows, 0);
                EXPECT_FALSE(o.exact_derivatives);
                digits = fitref::lre(o.values, pr.certified);
                ended = stop_reason_text(o.convergence.reason);
            } catch (const FitError& e) {
                ended = e.what();
            }
            SCOPED_TRACE(ended);
            if (s == 1) {
                EXPECT_GE(digits, 6.0);
            } else {
                const fitref::GslResult g = fitref::gsl_fit(model, {}, pr.x, pr.y, {}, start, 10000, 1e-12);
                const double gsl_digits = g.failed ? 0.0 : fitref::lre(g.p, pr.certified);
                EXPECT_GE(digits, std::min(6.0, gsl_digits - 0.05)) << "GSL: " << gsl_digits;
                if (const auto it = first_start.find(pr.name); it != first_start.end()) {
                    EXPECT_GE(digits, it->second) << "GSL: " << gsl_digits;
                }
            }
        }
    }
}

}  // namespace
