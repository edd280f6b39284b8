// Fit engine against GSL's multifit_nlinear Levenberg-Marquardt (finite-difference Jacobian)
// on the same problems, models and start values.
//
//   bench_fit [NIST_DIR [THEORY_DIR]]
//
// Part 1: time per fit and final sum of squares on NIST Gauss1-3 and on synthetic scans of
// 1,000 and 10,000 points holding five Gaussians over a linear background.
// Part 2: the 27 NIST StRD problems through user theory files, from both start vectors: the
// correct significant digits (LRE) of the worst parameter, and how many problems each engine
// solves to 4 and to 6 digits.
#include "fit/DravikCore.hpp"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace quarvel::fit;

struct Problem {
    std::string name;
    std::vector<double> x, y;
    std::vector<std::vector<double>> start{{}, {}};
    std::vector<double> certified;
};

// ---- the two engines ----------------------------------------------------------------------

struct Result {
    std::vector<double> p;
    double ssr = NAN;
    bool failed = false;
    double seconds = 0;
};

double ssr_of(const Model& m, const std::vector<double>& p, const Problem& pr) {
    std::vector<double> f(pr.x.size());
    m(p, pr.x, f);
    double s = 0;
    for (std::size_t k = 0; k < f.size(); ++k) s += (pr.y[k] - f[k]) * (pr.y[k] - f[k]);
    return s;
}

Result ours(DravikCore& core, const Problem& pr, const std::vector<double>& start, int maxiter, double deltachi) {
    Result r;
    std::vector<ParameterRow> rows;
    for (double v : start) rows.push_back({v, 0, "FREE", 0, 0});
    const auto names = std::vector<std::string>(start.size(), "p");
    try {
        const FitOutcome f = core.startfit(names, rows, 0, maxiter, deltachi);
        r.p = f.values;
        r.ssr = ssr_of(core.model(std::vector<bool>(start.size(), false)), r.p, pr);
        r.failed = !std::isfinite(r.ssr);
    } catch (const FitError&) {
        r.failed = true;
    }
    return r;
}

struct GslCtx {
    const Model* model;
    const Problem* pr;
    std::vector<double> p, f;
};

int gsl_residual(const gsl_vector* x, void* data, gsl_vector* f) {
    auto* c = static_cast<GslCtx*>(data);
    for (std::size_t i = 0; i < c->p.size(); ++i) c->p[i] = gsl_vector_get(x, i);
    try {
        (*c->model)(c->p, c->pr->x, c->f);
    } catch (const std::exception&) {
        return GSL_EDOM;
    }
    for (std::size_t k = 0; k < c->f.size(); ++k) gsl_vector_set(f, k, c->f[k] - c->pr->y[k]);
    return GSL_SUCCESS;
}

Result gsl(const Model& model, const Problem& pr, const std::vector<double>& start, std::size_t maxiter, double tol) {
    Result r;
    GslCtx ctx{&model, &pr, start, std::vector<double>(pr.x.size())};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = gsl_residual;
    fdf.df = nullptr;  // finite-difference Jacobian
    fdf.fvv = nullptr;
    fdf.n = pr.x.size();
    fdf.p = start.size();
    fdf.params = &ctx;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, fdf.n, fdf.p);
    gsl_vector* x0 = gsl_vector_alloc(fdf.p);
    for (std::size_t i = 0; i < fdf.p; ++i) gsl_vector_set(x0, i, start[i]);
    int info = 0;
    int status = gsl_multifit_nlinear_init(x0, &fdf, w);
    if (status == GSL_SUCCESS) status = gsl_multifit_nlinear_driver(maxiter, tol, tol, tol, nullptr, nullptr, &info, w);
    const gsl_vector* xs = gsl_multifit_nlinear_position(w);
    for (std::size_t i = 0; i < fdf.p; ++i) r.p.push_back(gsl_vector_get(xs, i));
    r.ssr = ssr_of(model, r.p, pr);
    r.failed = (status != GSL_SUCCESS && status != GSL_EMAXITER) || !std::isfinite(r.ssr);
    gsl_vector_free(x0);
    gsl_multifit_nlinear_free(w);
    return r;
}

// Median time of repeated runs (at least 3, about 0.3 s in all).
Result timed(const std::function<Result()>& run) {
    std::vector<double> t;
    Result last;
    const auto begin = std::chrono::steady_clock::now();
    while (t.size() < 3 || (t.size() < 200 && std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(300))) {
        const auto a = std::chrono::steady_clock::now();
        last = run();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    last.seconds = t[t.size() / 2];
    return last;
}

// ---- problems -----------------------------------------------------------------------------

Problem read_nist(const fs::path& file) {
    Problem pr;
    pr.name = file.stem().string();
    std::ifstream in(file);
    const std::regex param(R"(^\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+\S+\s*$)");
    const std::regex head(R"(^Data:\s+y\s+x)");
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (data) {
            std::istringstream w(line);
            double y, x1, x2;
            if (!(w >> y >> x1)) continue;
            if (w >> x2) {  // Nelson: two predictors packed into one x, log(y) fitted
                pr.x.push_back(1000 * x1 + x2);
                pr.y.push_back(std::log(y));
            } else {
                pr.x.push_back(x1);
                pr.y.push_back(y);
            }
        } else if (std::regex_match(line, m, param)) {
            pr.start[0].push_back(std::stod(m[1]));
            pr.start[1].push_back(std::stod(m[2]));
            pr.certified.push_back(std::stod(m[3]));
        } else if (std::regex_search(line, head)) {
            data = true;
        }
    }
    return pr;
}

Problem synthetic(std::size_t n) {
    Problem pr;
    pr.name = "synthetic " + std::to_string(n);
    const std::vector<double> truth = {50, 0.02, 400, 15, 3, 250, 32, 4, 600, 50, 2.5, 300, 68, 5, 450, 85, 3.5};
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0, 5);
    for (std::size_t k = 0; k < n; ++k) pr.x.push_back(100.0 * static_cast<double>(k) / static_cast<double>(n - 1));
    DravikCore core;
    pr.y = core.fit_fun0(truth, pr.x);
    for (double& v : pr.y) v += noise(rng);
    std::vector<double> s = truth;
    for (std::size_t g = 2; g < s.size(); g += 3) s[g] *= 0.85, s[g + 1] += 0.6, s[g + 2] *= 1.25;
    s[0] = 40;
    s[1] = 0;
    pr.start[0] = s;
    pr.certified = truth;
    return pr;
}

double lre(const std::vector<double>& p, const std::vector<double>& c) {
    double worst = 16;
    if (p.size() != c.size()) return 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double e = p[i] == c[i] ? 16 : -std::log10(std::abs(p[i] - c[i]) / std::abs(c[i]));
        worst = std::min(worst, std::isfinite(e) ? e : 0.0);
    }
    return std::max(worst, 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    gsl_set_error_handler_off();
    const fs::path src = fs::path(__FILE__).parent_path();
    const fs::path nist = argc > 1 ? fs::path(argv[1]) : src / "../../../shared/corpus/nist-strd";
    const fs::path theories = argc > 2 ? fs::path(argv[2]) : src / "theories";
    if (!fs::exists(nist / "Gauss1.dat")) {
        std::fprintf(stderr, "bench_fit: no NIST StRD files in %s\n", nist.c_str());
        return 2;
    }

    // ---- Part 1: time per fit ----
    std::printf("Time per fit, same model and start values; ssr = final sum of squares over all points.\n");
    std::printf("ours default: maxiter 100, deltachi 0.01 (the fit window's call); ours tight: deltachi 1e-10, "
                "maxiter 1000.\nGSL: LM, finite-difference Jacobian, xtol = gtol = ftol = 1e-8, maxiter 1000.\n\n");
    std::printf("%-16s %12s %14s %12s %14s %12s %14s %8s %8s\n", "problem", "ours ms", "ours ssr", "tight ms",
                "tight ssr", "GSL ms", "GSL ssr", "GSL/ours", "GSL/tight");
    std::vector<Problem> timing;
    const double k = 2.0 * std::sqrt(std::log(2.0));
    for (const char* g : {"Gauss1", "Gauss2", "Gauss3"}) {
        Problem pr = read_nist(nist / (std::string(g) + ".dat"));
        // As "Background & Gaussians" over "Exponential": Slope = -b2, Fwhm = 2 sqrt(ln 2) b5.
        auto& s = pr.start[0];
        s = {s[0], -s[1], s[2], s[3], k * s[4], s[5], s[6], k * s[7]};
        timing.push_back(pr);
    }
    timing.push_back(synthetic(1000));
    timing.push_back(synthetic(10000));
    for (const Problem& pr : timing) {
        DravikCore core;
        core.set_background(pr.name.rfind("Gauss", 0) == 0 ? 2 : 1);
        core.pretreat(pr.x, pr.y);
        const Model model = core.model(std::vector<bool>(pr.start[0].size(), false));
        const Result a = timed([&] { return ours(core, pr, pr.start[0], 100, 0.01); });
        const Result b = timed([&] { return ours(core, pr, pr.start[0], 1000, 1e-10); });
        const Result c = timed([&] { return gsl(model, pr, pr.start[0], 1000, 1e-8); });
        std::printf("%-16s %12.3f %14.8g %12.3f %14.8g %12.3f %14.8g %8.2f %8.2f\n", pr.name.c_str(), a.seconds * 1e3,
                    a.ssr, b.seconds * 1e3, b.ssr, c.seconds * 1e3, c.ssr, c.seconds / a.seconds, c.seconds / b.seconds);
    }

    // ---- Part 2: NIST StRD through theory files ----
    std::printf("\nNIST StRD via user theory files, both start vectors: LRE = correct significant digits of the "
                "worst parameter.\nours: maxiter 10000, deltachi 1e-12; GSL: LM, fd Jacobian, tolerances 1e-12, "
                "maxiter 10000.\n\n");
    std::printf("%-10s %10s %10s %10s %10s\n", "problem", "ours s1", "ours s2", "GSL s1", "GSL s2");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(nist))
        if (e.path().extension() == ".dat") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    int solved[2][2] = {{0, 0}, {0, 0}};  // [engine][4 or 6 digits]
    int runs = 0;
    for (const fs::path& f : files) {
        const Problem pr = read_nist(f);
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
            const Result a = ours(core, pr, pr.start[static_cast<std::size_t>(s)], 10000, 1e-12);
            const Result b = gsl(model, pr, pr.start[static_cast<std::size_t>(s)], 10000, 1e-12);
            l[0][s] = a.failed ? 0 : lre(a.p, pr.certified);
            l[1][s] = b.failed ? 0 : lre(b.p, pr.certified);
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
