// Reference material for the fit engine, shared by the fit benchmark and the fit tests:
// NIST StRD problem files and GSL's Levenberg-Marquardt (multifit_nlinear, trust region with
// the LM method) run on our models, with a finite-difference or an exact Jacobian.
// Header-only; the including target links GSL.
#pragma once

#include "fit/Gefit.hpp"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fitref {

// A NIST StRD problem: data, both start vectors, certified values and residual sum of squares.
struct NistProblem {
    std::string name;
    std::vector<double> x, y;
    std::vector<std::vector<double>> start{{}, {}};
    std::vector<double> certified;
    double rss = 0.0;
};

// Nelson has two predictors: they are packed into one x (1000 x1 + x2) and log(y) is fitted,
// as its theory file expects.
inline NistProblem read_nist(const std::filesystem::path& file) {
    NistProblem pr;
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
            if (w >> x2) {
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
        } else if (line.rfind("Residual Sum of Squares:", 0) == 0) {
            pr.rss = std::stod(line.substr(line.find(':') + 1));
        } else if (std::regex_search(line, head)) {
            data = true;
        }
    }
    return pr;
}

// Correct significant digits (log relative error) of the worst parameter, 0 to 16.
inline double lre(const std::vector<double>& p, const std::vector<double>& c) {
    if (p.size() != c.size()) return 0;
    double worst = 16;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double e = p[i] == c[i] ? 16 : -std::log10(std::abs(p[i] - c[i]) / std::abs(c[i]));
        worst = std::min(worst, std::isfinite(e) ? e : 0.0);
    }
    return std::max(worst, 0.0);
}

struct GslResult {
    std::vector<double> p;
    double chisq = NAN;  // weighted sum of squares at p
    bool failed = false;
    std::size_t iterations = 0;
};

namespace detail {
struct Ctx {
    const quarvel::fit::Model* model;
    const quarvel::fit::ModelDeriv* deriv;
    const std::vector<double>* x;
    const std::vector<double>* y;
    std::vector<double> p, f;
};

inline void load(Ctx& c, const gsl_vector* v) {
    for (std::size_t i = 0; i < c.p.size(); ++i) c.p[i] = gsl_vector_get(v, i);
}

inline int residual(const gsl_vector* v, void* data, gsl_vector* f) {
    auto& c = *static_cast<Ctx*>(data);
    load(c, v);
    try {
        (*c.model)(c.p, *c.x, c.f);
    } catch (const std::exception&) {
        return GSL_EDOM;
    }
    for (std::size_t k = 0; k < c.f.size(); ++k) gsl_vector_set(f, k, c.f[k] - (*c.y)[k]);
    return GSL_SUCCESS;
}

inline int jacobian(const gsl_vector* v, void* data, gsl_matrix* j) {
    auto& c = *static_cast<Ctx*>(data);
    load(c, v);
    for (std::size_t i = 0; i < c.p.size(); ++i) {
        (*c.deriv)(c.p, i, *c.x, c.f);
        for (std::size_t k = 0; k < c.f.size(); ++k) gsl_matrix_set(j, k, i, c.f[k]);
    }
    return GSL_SUCCESS;
}
}  // namespace detail

// GSL's LM from `start`: exact Jacobian when `deriv` is given, else finite differences;
// weights w_k (empty: all 1). Stops on xtol = gtol = ftol = tol or after maxiter iterations.
inline GslResult gsl_fit(const quarvel::fit::Model& model, const quarvel::fit::ModelDeriv& deriv,
                         const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& w,
                         const std::vector<double>& start, std::size_t maxiter, double tol) {
    GslResult r;
    detail::Ctx ctx{&model, &deriv, &x, &y, start, std::vector<double>(x.size())};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = detail::residual;
    fdf.df = deriv ? detail::jacobian : nullptr;
    fdf.fvv = nullptr;
    fdf.n = x.size();
    fdf.p = start.size();
    fdf.params = &ctx;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    gsl_multifit_nlinear_workspace* ws = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, fdf.n, fdf.p);
    gsl_vector* x0 = gsl_vector_alloc(fdf.p);
    for (std::size_t i = 0; i < fdf.p; ++i) gsl_vector_set(x0, i, start[i]);
    gsl_vector* wv = nullptr;
    int status = GSL_SUCCESS;
    if (!w.empty()) {
        wv = gsl_vector_alloc(fdf.n);
        for (std::size_t k = 0; k < fdf.n; ++k) gsl_vector_set(wv, k, w[k]);
        status = gsl_multifit_nlinear_winit(x0, wv, &fdf, ws);
    } else {
        status = gsl_multifit_nlinear_init(x0, &fdf, ws);
    }
    int info = 0;
    if (status == GSL_SUCCESS) status = gsl_multifit_nlinear_driver(maxiter, tol, tol, tol, nullptr, nullptr, &info, ws);
    r.iterations = gsl_multifit_nlinear_niter(ws);
    const gsl_vector* xs = gsl_multifit_nlinear_position(ws);
    for (std::size_t i = 0; i < fdf.p; ++i) r.p.push_back(gsl_vector_get(xs, i));
    std::vector<double> f(x.size());
    try {
        model(r.p, x, f);
        r.chisq = 0.0;
        for (std::size_t k = 0; k < f.size(); ++k) r.chisq += (w.empty() ? 1.0 : w[k]) * (y[k] - f[k]) * (y[k] - f[k]);
    } catch (const std::exception&) {
        r.chisq = NAN;
    }
    r.failed = (status != GSL_SUCCESS && status != GSL_EMAXITER) || !std::isfinite(r.chisq);
    gsl_vector_free(x0);
    if (wv) gsl_vector_free(wv);
    gsl_multifit_nlinear_free(ws);
    return r;
}

}  // namespace fitref
