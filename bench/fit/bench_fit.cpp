// Fit engine against GSL's multifit_nlinear Levenberg-Marquardt on the same problems, models
// and start values, GSL with a finite-difference and with an exact Jacobian (our shapes'
// derivatives, the ones our engine gets).
//
//   bench_fit [NIST_DIR [THEORY_DIR]]
//
// Table 1: time per fit and final sum of squares on NIST Gauss1-3, on synthetic scans of
// 1,000 and 10,000 points holding five Gaussians over a linear background, and on one of
// 1,000 points holding three Voigt profiles ("Voigt Line"). The engines run
// interleaved (A, B, C, D, A, B, ...) and each figure is a median, since on a shared machine
// one engine timed after the other swings the ratios by a factor of two.
// Table 2: the 27 NIST StRD problems through user theory files, from both start vectors, run to
// convergence: the correct significant digits (LRE) of the worst parameter, and how many
// problems each engine solves to 4 and to 6 digits.
#include "fit/DravikCore.hpp"
#include "fit_reference.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace quarvel::fit;
using Problem = fitref::NistProblem;

struct Result {
    std::vector<double> p;
    double ssr = NAN;
    bool failed = false;
    double seconds = 0;
    std::string note;  // how the fit ended
};

double ssr_of(const Model& m, const std::vector<double>& p, const Problem& pr) {
    std::vector<double> f(pr.x.size());
    m(p, pr.x, f);
    double s = 0;
    for (std::size_t k = 0; k < f.size(); ++k) s += (pr.y[k] - f[k]) * (pr.y[k] - f[k]);
    return s;
}

// The fit window's fit: startfit from an all-free table; converge sets ConvergeFlag.
Result ours(DravikCore& core, const Problem& pr, const std::vector<double>& start, bool converge,
            int maxiter = 100, double deltachi = 0.01) {
    Result r;
    std::vector<ParameterRow> rows;
    for (double v : start) rows.push_back({v, 0, "FREE", 0, 0});
    const auto names = std::vector<std::string>(start.size(), "p");
    core.fitconfig()["ConvergeFlag"] = converge ? 1LL : 0LL;
    try {
        const FitOutcome f = core.startfit(names, rows, 0, maxiter, deltachi);
        r.p = f.values;
        r.ssr = ssr_of(core.model(std::vector<bool>(start.size(), false)), r.p, pr);
        r.failed = !std::isfinite(r.ssr);
        r.note = std::to_string(f.convergence.evaluations) + " ev, " + stop_reason_text(f.convergence.reason);
    } catch (const FitError& e) {
        r.failed = true;
        r.note = e.what();
    }
    return r;
}

Result gsl(const Model& model, const ModelDeriv& deriv, const Problem& pr, const std::vector<double>& start,
           std::size_t maxiter, double tol) {
    const fitref::GslResult g = fitref::gsl_fit(model, deriv, pr.x, pr.y, {}, start, maxiter, tol);
    Result r;
    r.p = g.p;
    r.ssr = g.chisq;
    r.failed = g.failed;
    r.note = std::to_string(g.iterations) + " it";
    return r;
}

// Runs the engines in turn, round after round (at least 7 rounds, about 2 s in all), and
// gives each its median time.
std::vector<Result> interleaved(const std::vector<std::function<Result()>>& engines) {
    std::vector<std::vector<double>> t(engines.size());
    std::vector<Result> last(engines.size());
    const auto begin = std::chrono::steady_clock::now();
    for (int round = 0; round < 7 || (round < 400 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(2));
         ++round) {
        for (std::size_t e = 0; e < engines.size(); ++e) {
            const auto a = std::chrono::steady_clock::now();
            last[e] = engines[e]();
            t[e].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
        }
    }
    for (std::size_t e = 0; e < engines.size(); ++e) {
        std::sort(t[e].begin(), t[e].end());
        last[e].seconds = t[e][t[e].size() / 2];
    }
    return last;
}

// ---- problems -----------------------------------------------------------------------------

// Peaks of `theory` over a line (the first two values of truth), n points over 0..100 with
// noise; the start moves every peak's height, position and widths.
Problem synthetic(const std::string& name, const char* theory, const std::vector<double>& truth, std::size_t n) {
    Problem pr;
    pr.name = name + " " + std::to_string(n);
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0, 5);
    for (std::size_t k = 0; k < n; ++k) pr.x.push_back(100.0 * static_cast<double>(k) / static_cast<double>(n - 1));
    DravikCore core;
    core.select_theory(theory);
    const std::size_t nu = core.current_theory().parameters.size();
    pr.y = core.fit_fun0(truth, pr.x);
    for (double& v : pr.y) v += noise(rng);
    std::vector<double> s = truth;
    for (std::size_t g = 2; g < s.size(); g += nu) {
        s[g] *= 0.85, s[g + 1] += 0.6, s[g + 2] *= 1.25;
        if (nu > 3) s[g + 3] *= 0.8;
    }
    s[0] = 40;
    s[1] = 0;
    pr.start[0] = s;
    pr.certified = truth;
    return pr;
}

const std::vector<double> kFivePeaks = {50, 0.02, 400, 15, 3, 250, 32, 4, 600, 50, 2.5, 300, 68, 5, 450, 85, 3.5};
// Three Voigt peaks of different Gaussian and Lorentzian widths.
const std::vector<double> kThreeVoigts = {50, 0.02, 400, 20, 3, 1.5, 600, 50, 1.5, 3, 450, 80, 2.5, 2.5};

}  // namespace

int main(int argc, char** argv) {
    gsl_set_error_handler_off();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path src = fs::path(__FILE__).parent_path();
    const fs::path nist = argc > 1 ? fs::path(argv[1]) : src / "../../../shared/corpus/nist-strd";
    const fs::path theories = argc > 2 ? fs::path(argv[2]) : src / "theories";
    if (!fs::exists(nist / "Gauss1.dat")) {
        std::fprintf(stderr, "bench_fit: no NIST StRD files in %s\n", nist.c_str());
        return 2;
    }

    // ---- Table 1: time per fit ----
    std::printf("Time per fit (median of interleaved runs), same model and start values; ssr = final sum of "
                "squares.\nours: exact derivatives; default = maxiter 100, deltachi 0.01 (the fit window's "
                "call); converge = ConvergeFlag (a step must lower chi-square, budget %d).\n"
                "GSL: LM, xtol = gtol = ftol = 1e-10, maxiter 1000; fd = finite-difference Jacobian, exact = our "
                "shapes' derivatives.\n\n",
                kConvergeMaxiter);
    std::printf("%-16s %9s %16s %9s %16s %9s %16s %9s %16s %10s\n", "problem", "dflt ms", "dflt ssr", "conv ms",
                "conv ssr", "GSLfd ms", "GSLfd ssr", "GSLex ms", "GSLex ssr", "GSLex/conv");
    std::vector<Problem> timing;
    const double k = 2.0 * std::sqrt(std::log(2.0));
    for (const char* g : {"Gauss1", "Gauss2", "Gauss3"}) {
        Problem pr = fitref::read_nist(nist / (std::string(g) + ".dat"));
        // As "Background & Gaussians" over "Exponential": Slope = -b2, Fwhm = 2 sqrt(ln 2) b5.
        auto& s = pr.start[0];
        s = {s[0], -s[1], s[2], s[3], k * s[4], s[5], s[6], k * s[7]};
        timing.push_back(pr);
    }
    timing.push_back(synthetic("synthetic", "Background & Gaussians", kFivePeaks, 1000));
    timing.push_back(synthetic("synthetic", "Background & Gaussians", kFivePeaks, 10000));
    timing.push_back(synthetic("voigt", "Voigt Line", kThreeVoigts, 1000));
    std::vector<std::string> notes;
    for (const Problem& pr : timing) {
        DravikCore core;
        if (pr.name.rfind("voigt", 0) == 0) core.select_theory("Voigt Line");
        core.set_background(pr.name.rfind("Gauss", 0) == 0 ? 2 : 1);
        core.pretreat(pr.x, pr.y);
        const std::vector<bool> none(pr.start[0].size(), false);
        const Model model = core.model(none);
        const ModelDeriv deriv = core.model_deriv(none, Constraints(none.size()));
        const auto rs = interleaved({[&] { return ours(core, pr, pr.start[0], false); },
                                     [&] { return ours(core, pr, pr.start[0], true); },
                                     [&] { return gsl(model, {}, pr, pr.start[0], 1000, 1e-10); },
                                     [&] { return gsl(model, deriv, pr, pr.start[0], 1000, 1e-10); }});
        std::printf("%-16s %9.3f %16.10g %9.3f %16.10g %9.3f %16.10g %9.3f %16.10g %10.2f\n", pr.name.c_str(),
                    rs[0].seconds * 1e3, rs[0].ssr, rs[1].seconds * 1e3, rs[1].ssr, rs[2].seconds * 1e3, rs[2].ssr,
                    rs[3].seconds * 1e3, rs[3].ssr, rs[3].seconds / rs[1].seconds);
        notes.push_back(pr.name + ": dflt " + rs[0].note + "; conv " + rs[1].note + "; GSLfd " + rs[2].note +
                        "; GSLex " + rs[3].note);
    }
    for (const auto& n : notes) std::printf("  %s\n", n.c_str());

    // ---- Table 2: NIST StRD through theory files ----
    std::printf("\nNIST StRD via user theory files, both start vectors: LRE = correct significant digits of the "
                "worst parameter.\nours: ConvergeFlag (numerical derivatives); GSL: LM, fd Jacobian, tolerances "
                "1e-12, maxiter 10000.\n\n");
    std::printf("%-10s %10s %10s %10s %10s\n", "problem", "ours s1", "ours s2", "GSL s1", "GSL s2");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(nist))
        if (e.path().extension() == ".dat") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    int solved[2][2] = {{0, 0}, {0, 0}};  // [engine][4 or 6 digits]
    int runs = 0;
    for (const fs::path& f : files) {
        const Problem pr = fitref::read_nist(f);
        DravikCore core;
        const fs::path theory = theories / (pr.name + ".theory");
        if (core.importfun(theory.string()) != 0) {
            std::printf("%-10s no theory file\n", pr.name.c_str());
            continue;
        }
        core.select_theory(pr.name);
        core.set_background(4);
        core.pretreat(pr.x, pr.y);
        const Model model = core.model(std::vector<bool>(pr.certified.size(), false));
        double l[2][2];
        for (int s = 0; s < 2; ++s) {
            const Result a = ours(core, pr, pr.start[static_cast<std::size_t>(s)], true);
            const Result b = gsl(model, {}, pr, pr.start[static_cast<std::size_t>(s)], 10000, 1e-12);
            l[0][s] = a.failed ? 0 : fitref::lre(a.p, pr.certified);
            l[1][s] = b.failed ? 0 : fitref::lre(b.p, pr.certified);
            if (l[0][s] < 6) std::printf("           ours from start %d: %s\n", s + 1, a.note.c_str());
            for (int e = 0; e < 2; ++e) {
                solved[e][0] += l[e][s] >= 4;
                solved[e][1] += l[e][s] >= 6;
            }
            ++runs;
        }
        std::printf("%-10s %10.1f %10.1f %10.1f %10.1f\n", pr.name.c_str(), l[0][0], l[0][1], l[1][0], l[1][1]);
    }
    std::printf("\nSolved out of %d runs (%zu problems x 2 starts):\n", runs, files.size());
    std::printf("  ours: %d to 4 digits, %d to 6 digits\n", solved[0][0], solved[0][1]);
    std::printf("  GSL:  %d to 4 digits, %d to 6 digits\n", solved[1][0], solved[1][1]);
    return 0;
}
