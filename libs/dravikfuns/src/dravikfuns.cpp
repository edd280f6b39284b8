#include "dravikfuns/dravikfuns.hpp"

// libcerf's header declares its functions with C99 _Complex, which g++ takes as an extension.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <cerf.h>

namespace {
// The Faddeeva function w(x + iy) as (Re w, Im w), in one call of libcerf.
void faddeeva(double x, double y, double& re, double& im) {
    __complex__ double z;
    __real__ z = x;
    __imag__ z = y;
    const __complex__ double w = w_of_z(z);
    re = __real__ w;
    im = __imag__ w;
}
}  // namespace
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dravikfuns {

namespace {

constexpr double kFwhmToSigma = 0.42466090014400953;  // 1 / (2 sqrt(2 ln 2))
constexpr double kInvSqrt2 = 0.70710678118654752;

// Calls group(p, x, out) once per complete group of `size` parameters, after zeroing out.
template <class Group>
void each_group(Pars pars, Xs x, Out out, std::size_t size, Group group) {
    const std::size_t n = std::min(x.size(), out.size());
    std::fill_n(out.data(), n, 0.0);
    for (std::size_t g = 0; g + size <= pars.size(); g += size) group(pars.data() + g, x.data(), out.data(), n);
}

void add_gauss(double* out, const double* x, std::size_t n, double height, double pos, double fwhm) {
    const double sigma = fwhm * kFwhmToSigma;
    const double c = -0.5 / (sigma * sigma);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = x[k] - pos;
        out[k] += height * std::exp(c * d * d);
    }
}

void add_lorentz(double* out, const double* x, std::size_t n, double height, double pos, double fwhm) {
    const double c = 4.0 / (fwhm * fwhm);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = x[k] - pos;
        out[k] += height / (1.0 + c * d * d);
    }
}

double gauss_height(double area, double fwhm) {
    return area / (fwhm * kFwhmToSigma * std::sqrt(2.0 * std::numbers::pi));
}
double lorentz_height(double area, double fwhm) { return 2.0 * area / (std::numbers::pi * fwhm); }

// The scale of an error-function edge: u = c (x - pos) with c = sign / (sqrt(2) sigma).
double edge_scale(double fwhm, double sign) { return sign * kInvSqrt2 / (fwhm * kFwhmToSigma); }

// out += height * erfc(c (x - pos)). A zero width makes c infinite: the edge is then sharp,
// with u = 0 (half the step) exactly at the position instead of infinity times zero.
void add_edge(double* out, const double* x, std::size_t n, double height, double pos, double fwhm, double sign) {
    const double c = edge_scale(fwhm, sign);
    if (std::isinf(c)) {
        for (std::size_t k = 0; k < n; ++k) {
            const double d = x[k] - pos;
            out[k] += height * std::erfc(d == 0.0 ? 0.0 : c * d);
        }
        return;
    }
    for (std::size_t k = 0; k < n; ++k) out[k] += height * std::erfc(c * (x[k] - pos));
}

// Derivatives of the shapes, added into out. Each helper adds a weighted sum of the
// partial derivatives of one shape with respect to its height, position and width:
// wh d/dheight + wp d/dpos + wf d/dfwhm (a weight 0 drops its term). Area forms and mixtures
// are built from these with the chain rule.

void add_gauss_deriv(double* out, const double* x, std::size_t n, double height, double pos, double fwhm, double wh,
                     double wp, double wf) {
    const double sigma = fwhm * kFwhmToSigma;
    const double is2 = 1.0 / (sigma * sigma);
    const double c = -0.5 * is2;
    const double ap = wp * height * is2, af = wf * height * is2 / fwhm;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = x[k] - pos;
        out[k] += std::exp(c * d * d) * (wh + d * (ap + af * d));
    }
}

void add_lorentz_deriv(double* out, const double* x, std::size_t n, double height, double pos, double fwhm,
                       double wh, double wp, double wf) {
    const double c = 4.0 / (fwhm * fwhm);
    const double ap = 2.0 * c * wp * height, af = 2.0 * c * wf * height / fwhm;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = x[k] - pos;
        const double l = 1.0 / (1.0 + c * d * d);
        out[k] += l * (wh + l * d * (ap + af * d));
    }
}

// A sharp edge (zero width) has no position or width derivative away from its position,
// and 0 is given at the position too, where they are not defined.
void add_edge_deriv(double* out, const double* x, std::size_t n, double height, double pos, double fwhm, double sign,
                    double wh, double wp, double wf) {
    const double c = edge_scale(fwhm, sign);
    if (wh != 0.0) {
        if (std::isinf(c)) {
            for (std::size_t k = 0; k < n; ++k) {
                const double d = x[k] - pos;
                out[k] += wh * std::erfc(d == 0.0 ? 0.0 : c * d);
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) out[k] += wh * std::erfc(c * (x[k] - pos));
        }
    }
    if ((wp == 0.0 && wf == 0.0) || std::isinf(c)) return;
    const double g = 2.0 / std::sqrt(std::numbers::pi) * height;
    const double ap = wp * g * c, af = wf * g / fwhm;
    for (std::size_t k = 0; k < n; ++k) {
        const double u = c * (x[k] - pos);
        out[k] += (ap + af * u) * std::exp(-u * u);
    }
}

// Zeroes out and returns the first parameter of the complete group of `size` holding index
// (nullptr when index lies in no complete group), and index's place in that group.
const double* group_of(Pars pars, std::size_t index, std::size_t size, Xs x, Out out, std::size_t& which) {
    std::fill_n(out.data(), std::min(x.size(), out.size()), 0.0);
    const std::size_t g = index - index % size;
    which = index % size;
    return g + size <= pars.size() ? pars.data() + g : nullptr;
}

using AddDeriv = void (*)(double*, const double*, std::size_t, double, double, double, double, double, double);

// Derivatives of a height form (H, P, F) of a peak.
void height_form_deriv(AddDeriv add, Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 3, x, out, w);
    if (!p) return;
    add(out.data(), x.data(), x.size(), p[0], p[1], p[2], w == 0, w == 1, w == 2);
}

// Derivatives of an area form (A, P, F): the height form with height(A, F). d/dArea is the
// unit shape; d/dFwhm also moves the height: dh/dF = -h/F.
void area_form_deriv(AddDeriv add, double (*height)(double, double), Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 3, x, out, w);
    if (!p) return;
    const double unit = height(1.0, p[2]), h = unit * p[0];
    add(out.data(), x.data(), x.size(), h, p[1], p[2], w == 0 ? unit : w == 2 ? -h / p[2] : 0.0, w == 1, w == 2);
}

std::vector<double> make(void (*f)(Pars, Xs, Out), Pars pars, Xs x) {
    std::vector<double> out(x.size());
    f(pars, x, out);
    return out;
}

std::vector<double> make_deriv(void (*f)(Pars, std::size_t, Xs, Out), Pars pars, std::size_t index, Xs x) {
    std::vector<double> out(x.size());
    f(pars, index, x, out);
    return out;
}

double median(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

void gauss(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 3, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_gauss(o, xs, n, p[0], p[1], p[2]);
    });
}

void agauss(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 3, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_gauss(o, xs, n, gauss_height(p[0], p[2]), p[1], p[2]);
    });
}

void lorentz(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 3, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_lorentz(o, xs, n, p[0], p[1], p[2]);
    });
}

void alorentz(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 3, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_lorentz(o, xs, n, lorentz_height(p[0], p[2]), p[1], p[2]);
    });
}

void pvoigt(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 4, [](const double* p, const double* xs, double* o, std::size_t n) {
        const double eta = p[3];
        add_lorentz(o, xs, n, eta * p[0], p[1], p[2]);
        add_gauss(o, xs, n, (1.0 - eta) * p[0], p[1], p[2]);
    });
}

void apvoigt(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 4, [](const double* p, const double* xs, double* o, std::size_t n) {
        const double eta = p[3];
        add_lorentz(o, xs, n, eta * lorentz_height(p[0], p[2]), p[1], p[2]);
        add_gauss(o, xs, n, (1.0 - eta) * gauss_height(p[0], p[2]), p[1], p[2]);
    });
}

void downstep(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 3, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_edge(o, xs, n, p[0], p[1], p[2], 1.0);
    });
}

void upstep(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 3, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_edge(o, xs, n, p[0], p[1], p[2], -1.0);
    });
}

void slit(Pars pars, Xs x, Out out) {
    // erf(a) - erf(b) = erfc(b) - erfc(a): a rising edge at P - F/2 and a falling one at P + F/2,
    // less the constant 2H that the two erfc terms add far from the slit.
    each_group(pars, x, out, 4, [](const double* p, const double* xs, double* o, std::size_t n) {
        const double h = p[0], pos = p[1], half = 0.5 * p[2], beam = p[3];
        add_edge(o, xs, n, h, pos - half, beam, -1.0);
        add_edge(o, xs, n, h, pos + half, beam, 1.0);
        for (std::size_t k = 0; k < n; ++k) o[k] -= 2.0 * h;
    });
}

std::vector<double> gauss(Pars pars, Xs x) { return make(gauss, pars, x); }
std::vector<double> agauss(Pars pars, Xs x) { return make(agauss, pars, x); }
std::vector<double> lorentz(Pars pars, Xs x) { return make(lorentz, pars, x); }
std::vector<double> alorentz(Pars pars, Xs x) { return make(alorentz, pars, x); }
std::vector<double> pvoigt(Pars pars, Xs x) { return make(pvoigt, pars, x); }
std::vector<double> apvoigt(Pars pars, Xs x) { return make(apvoigt, pars, x); }
std::vector<double> downstep(Pars pars, Xs x) { return make(downstep, pars, x); }
std::vector<double> upstep(Pars pars, Xs x) { return make(upstep, pars, x); }
std::vector<double> slit(Pars pars, Xs x) { return make(slit, pars, x); }

// ---- derivatives ------------------------------------------------------------------------

void gauss_deriv(Pars pars, std::size_t index, Xs x, Out out) { height_form_deriv(add_gauss_deriv, pars, index, x, out); }
void agauss_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    area_form_deriv(add_gauss_deriv, gauss_height, pars, index, x, out);
}
void lorentz_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    height_form_deriv(add_lorentz_deriv, pars, index, x, out);
}
void alorentz_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    area_form_deriv(add_lorentz_deriv, lorentz_height, pars, index, x, out);
}

void pvoigt_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 4, x, out, w);
    if (!p) return;
    const double h = p[0], eta = p[3];
    const std::size_t n = x.size();
    if (w == 3) {  // d/deta: the Lorentzian less the Gaussian
        add_lorentz_deriv(out.data(), x.data(), n, h, p[1], p[2], h, 0, 0);
        add_gauss_deriv(out.data(), x.data(), n, h, p[1], p[2], -h, 0, 0);
        return;
    }
    add_lorentz_deriv(out.data(), x.data(), n, eta * h, p[1], p[2], w == 0 ? eta : 0.0, w == 1, w == 2);
    add_gauss_deriv(out.data(), x.data(), n, (1.0 - eta) * h, p[1], p[2], w == 0 ? 1.0 - eta : 0.0, w == 1, w == 2);
}

void apvoigt_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 4, x, out, w);
    if (!p) return;
    const double a = p[0], f = p[2], eta = p[3];
    const double lu = lorentz_height(1.0, f), gu = gauss_height(1.0, f);
    const std::size_t n = x.size();
    if (w == 3) {
        add_lorentz_deriv(out.data(), x.data(), n, a * lu, p[1], f, a * lu, 0, 0);
        add_gauss_deriv(out.data(), x.data(), n, a * gu, p[1], f, -a * gu, 0, 0);
        return;
    }
    const double hl = eta * a * lu, hg = (1.0 - eta) * a * gu;
    const double whl = w == 0 ? eta * lu : w == 2 ? -hl / f : 0.0;
    const double whg = w == 0 ? (1.0 - eta) * gu : w == 2 ? -hg / f : 0.0;
    add_lorentz_deriv(out.data(), x.data(), n, hl, p[1], f, whl, w == 1, w == 2);
    add_gauss_deriv(out.data(), x.data(), n, hg, p[1], f, whg, w == 1, w == 2);
}

void downstep_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 3, x, out, w);
    if (!p) return;
    add_edge_deriv(out.data(), x.data(), x.size(), p[0], p[1], p[2], 1.0, w == 0, w == 1, w == 2);
}

void upstep_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 3, x, out, w);
    if (!p) return;
    add_edge_deriv(out.data(), x.data(), x.size(), p[0], p[1], p[2], -1.0, w == 0, w == 1, w == 2);
}

void slit_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 4, x, out, w);
    if (!p) return;
    const double h = p[0], pos = p[1], half = 0.5 * p[2], beam = p[3];
    const std::size_t n = x.size();
    // The rising edge sits at P - F/2, the falling one at P + F/2; both have the width Fb.
    const double wp1 = w == 1 ? 1.0 : w == 2 ? -0.5 : 0.0, wp2 = w == 1 ? 1.0 : w == 2 ? 0.5 : 0.0;
    add_edge_deriv(out.data(), x.data(), n, h, pos - half, beam, -1.0, w == 0, wp1, w == 3);
    add_edge_deriv(out.data(), x.data(), n, h, pos + half, beam, 1.0, w == 0, wp2, w == 3);
    if (w == 0)
        for (std::size_t k = 0; k < n; ++k) out[k] -= 2.0;
}

std::vector<double> gauss_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(gauss_deriv, pars, index, x); }
std::vector<double> agauss_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(agauss_deriv, pars, index, x); }
std::vector<double> lorentz_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(lorentz_deriv, pars, index, x); }
std::vector<double> alorentz_deriv(Pars pars, std::size_t index, Xs x) {
    return make_deriv(alorentz_deriv, pars, index, x);
}
std::vector<double> pvoigt_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(pvoigt_deriv, pars, index, x); }
std::vector<double> apvoigt_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(apvoigt_deriv, pars, index, x); }
std::vector<double> downstep_deriv(Pars pars, std::size_t index, Xs x) {
    return make_deriv(downstep_deriv, pars, index, x);
}
std::vector<double> upstep_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(upstep_deriv, pars, index, x); }
std::vector<double> slit_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(slit_deriv, pars, index, x); }

std::vector<double> seek(std::span<const double> yall, std::size_t begin, std::size_t end, double fwhm,
                         double sensitivity) {
    std::vector<double> peaks;
    if (begin < 1) begin = 1;
    end = std::min(end, yall.size());
    if (end < begin + 2) return peaks;
    const auto y = yall.subspan(begin - 1, end - begin + 1);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(y.size());
    if (!(fwhm >= 1.0)) fwhm = 1.0;  // also catches NaN
    if (!(sensitivity >= 1.0)) sensitivity = 1.0;

    // Negative second derivative of a Gaussian of the expected width, made zero-sum.
    const double s = fwhm * kFwhmToSigma;
    const std::ptrdiff_t half = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(std::ceil(3.0 * s)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    double sum = 0.0;
    for (std::ptrdiff_t j = -half; j <= half; ++j) {
        const double u = static_cast<double>(j) / s;
        const double v = (1.0 - u * u) * std::exp(-0.5 * u * u);
        kernel[static_cast<std::size_t>(j + half)] = v;
        sum += v;
    }
    double norm2 = 0.0;
    for (double& v : kernel) {
        v -= sum / static_cast<double>(kernel.size());
        norm2 += v * v;
    }

    // The ends are extended by point reflection (y[-k] = 2 y[0] - y[k]), which continues a
    // sloping curve straight on instead of making a corner the filter would take for a peak.
    const auto value = [&](std::ptrdiff_t k) {
        const auto at = [&](std::ptrdiff_t i) { return y[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, n - 1))]; };
        if (k < 0) return 2.0 * y[0] - at(-k);
        if (k >= n) return 2.0 * y[static_cast<std::size_t>(n - 1)] - at(2 * (n - 1) - k);
        return y[static_cast<std::size_t>(k)];
    };
    std::vector<double> response(static_cast<std::size_t>(n), 0.0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double r = 0.0;
        if (i >= half && i + half < n) {
            for (std::ptrdiff_t j = -half; j <= half; ++j)
                r += kernel[static_cast<std::size_t>(j + half)] * y[static_cast<std::size_t>(i + j)];
        } else {
            for (std::ptrdiff_t j = -half; j <= half; ++j) r += kernel[static_cast<std::size_t>(j + half)] * value(i + j);
        }
        response[static_cast<std::size_t>(i)] = r;
    }

    // Noise of y: the spread of second differences is 6 sigma^2 for white noise; the median
    // absolute deviation keeps the peaks themselves out of the estimate.
    std::vector<double> d2;
    d2.reserve(static_cast<std::size_t>(n));
    double ylo = std::numeric_limits<double>::infinity(), yhi = -ylo;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = y[static_cast<std::size_t>(i)];
        if (std::isfinite(v)) ylo = std::min(ylo, v), yhi = std::max(yhi, v);
        if (i > 0 && i + 1 < n) {
            const double d = y[static_cast<std::size_t>(i - 1)] - 2.0 * v + y[static_cast<std::size_t>(i + 1)];
            if (std::isfinite(d)) d2.push_back(d);
        }
    }
    const double centre = median(d2);
    for (double& d : d2) d = std::abs(d - centre);
    if (!(yhi > ylo)) return peaks;  // a constant curve has no peak
    const double floor = 1e-4 * (yhi - ylo);
    const double noise = std::max(1.4826 * median(d2) / std::sqrt(6.0), floor);
    const double threshold = sensitivity * noise * std::sqrt(norm2);

    // One peak per run of points above the threshold: noise on a broad peak may wiggle the
    // response, but it only splits a run when two peaks are really resolved.
    for (std::ptrdiff_t i = 0; i < n;) {
        if (!(response[static_cast<std::size_t>(i)] > threshold)) {
            ++i;
            continue;
        }
        std::ptrdiff_t best = i;
        for (; i < n && response[static_cast<std::size_t>(i)] > threshold; ++i)
            if (response[static_cast<std::size_t>(i)] > response[static_cast<std::size_t>(best)]) best = i;
        peaks.push_back(static_cast<double>(best + static_cast<std::ptrdiff_t>(begin) - 1));
    }
    return peaks;
}

std::vector<double> subac(std::span<const double> y, double curvature, long iterations) {
    std::vector<double> cur(y.begin(), y.end());
    const std::size_t n = cur.size();
    if (n < 3 || iterations <= 0) return cur;
    std::vector<double> next(cur);
    const double c = 0.5 * curvature;
    for (long it = 0; it < iterations; ++it) {
        const double* a = cur.data();
        double* b = next.data();
        for (std::size_t i = 1; i + 1 < n; ++i) b[i] = std::min(a[i], c * (a[i - 1] + a[i + 1]));
        cur.swap(next);
    }
    return cur;
}


// ---- Voigt, Pearson VII, split pseudo-Voigt -------------------------------------------------

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
const double kSqrt2Pi = std::sqrt(2.0 * std::numbers::pi);
const double kTwoBySqrtPi = 2.0 / std::sqrt(std::numbers::pi);

// The area-normalised Voigt profile at d = x - P and its partial derivatives with respect to
// d, sigma and gamma, from the Faddeeva function w(z), z = (d + i gamma) / (sigma sqrt 2):
// V = Re w / (sigma sqrt(2 pi)), and w'(z) = -2 z w + 2i / sqrt(pi).
struct VoigtAt {
    double v, dd, ds, dg;
};
VoigtAt voigt_at(double d, double sigma, double gamma) {
    const double s2 = sigma * kSqrt2;
    const double zr = d / s2, zi = gamma / s2;
    double wr = 0.0, wi = 0.0;
    faddeeva(zr, zi, wr, wi);
    const double norm = 1.0 / (sigma * kSqrt2Pi);
    // w' = -2 (zr + i zi)(wr + i wi) + 2i/sqrt(pi)
    const double dwr = -2.0 * (zr * wr - zi * wi);
    const double dwi = -2.0 * (zr * wi + zi * wr) + kTwoBySqrtPi;
    VoigtAt r;
    r.v = wr * norm;
    r.dd = dwr / s2 * norm;
    r.dg = -dwi / s2 * norm;
    // dz/dsigma = -z / sigma: Re(w' (-z)) / sigma, and the norm's own 1/sigma.
    r.ds = -(dwr * zr - dwi * zi) / sigma * norm - r.v / sigma;
    return r;
}

double voigt_sigma(double gauss_fwhm) { return gauss_fwhm * kFwhmToSigma; }
double voigt_gamma(double lorentz_fwhm) { return 0.5 * lorentz_fwhm; }

// Group (H or A, P, Fg, Fl) of a Voigt; `height` scales it to its height at P.
void add_voigt(double* out, const double* x, std::size_t n, const double* p, bool height) {
    const double sigma = voigt_sigma(p[2]), gamma = voigt_gamma(p[3]);
    const double scale = height ? p[0] / voigt_at(0.0, sigma, gamma).v : p[0];
    for (std::size_t k = 0; k < n; ++k) out[k] += scale * voigt_at(x[k] - p[1], sigma, gamma).v;
}

void add_voigt_deriv(double* out, const double* x, std::size_t n, const double* p, std::size_t w, bool height) {
    const double sigma = voigt_sigma(p[2]), gamma = voigt_gamma(p[3]);
    const VoigtAt v0 = voigt_at(0.0, sigma, gamma);
    // Height form: U = V(d) / V(0); dU = dV / V0 - V dV0 / V0^2.
    const double amp = height ? p[0] / v0.v : p[0];
    for (std::size_t k = 0; k < n; ++k) {
        const VoigtAt v = voigt_at(x[k] - p[1], sigma, gamma);
        double r = 0.0;
        switch (w) {
            case 0: r = height ? v.v / v0.v : v.v; break;
            case 1: r = -amp * v.dd; break;
            case 2: r = amp * (v.ds - (height ? v.v * v0.ds / v0.v : 0.0)) * kFwhmToSigma; break;
            default: r = amp * (v.dg - (height ? v.v * v0.dg / v0.v : 0.0)) * 0.5; break;
        }
        out[k] += r;
    }
}

// Pearson VII (H, P, F, M): H (1 + 4 (2^(1/M) - 1) d^2 / F^2)^-M.
void add_pearson7(double* out, const double* x, std::size_t n, const double* p) {
    const double c = 4.0 * (std::exp2(1.0 / p[3]) - 1.0) / (p[2] * p[2]);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = x[k] - p[1];
        out[k] += p[0] * std::pow(1.0 + c * d * d, -p[3]);
    }
}

void add_pearson7_deriv(double* out, const double* x, std::size_t n, const double* p, std::size_t w) {
    const double h = p[0], f = p[2], m = p[3];
    const double a = std::exp2(1.0 / m) - 1.0;
    const double c = 4.0 * a / (f * f);
    const double da_dm = -std::exp2(1.0 / m) * std::numbers::ln2 / (m * m);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = x[k] - p[1];
        const double u = 1.0 + c * d * d;
        const double base = std::pow(u, -m);
        double r = 0.0;
        switch (w) {
            case 0: r = base; break;
            case 1: r = h * m * base / u * 2.0 * c * d; break;
            case 2: r = h * m * base / u * 2.0 * c * d * d / f; break;
            default: r = -h * base * (std::log(u) + m * (4.0 * da_dm * d * d / (f * f)) / u); break;
        }
        out[k] += r;
    }
}

// Split pseudo-Voigt (H, P, Fl, Fr, eta): the pseudo-Voigt of FWHM Fl left of P and Fr right
// of it (at P both give H).
template <class Add>
void split_sides(const double* x, std::size_t n, double pos, Add add) {
    const std::size_t left = static_cast<std::size_t>(std::partition_point(x, x + n, [pos](double v) { return v < pos; }) - x);
    const bool sorted = std::is_sorted(x, x + n);
    if (sorted) {
        add(0, left, true);
        add(left, n, false);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) add(k, k + 1, x[k] < pos);
}

}  // namespace

void voigt(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 4, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_voigt(o, xs, n, p, true);
    });
}

void avoigt(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 4, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_voigt(o, xs, n, p, false);
    });
}

void pearson7(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 4, [](const double* p, const double* xs, double* o, std::size_t n) {
        add_pearson7(o, xs, n, p);
    });
}

void spvoigt(Pars pars, Xs x, Out out) {
    each_group(pars, x, out, 5, [](const double* p, const double* xs, double* o, std::size_t n) {
        const double h = p[0], pos = p[1], eta = p[4];
        split_sides(xs, n, pos, [&](std::size_t b, std::size_t e, bool left) {
            const double f = left ? p[2] : p[3];
            add_lorentz(o + b, xs + b, e - b, eta * h, pos, f);
            add_gauss(o + b, xs + b, e - b, (1.0 - eta) * h, pos, f);
        });
    });
}

std::vector<double> voigt(Pars pars, Xs x) { return make(voigt, pars, x); }
std::vector<double> avoigt(Pars pars, Xs x) { return make(avoigt, pars, x); }
std::vector<double> pearson7(Pars pars, Xs x) { return make(pearson7, pars, x); }
std::vector<double> spvoigt(Pars pars, Xs x) { return make(spvoigt, pars, x); }

void voigt_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    if (const double* p = group_of(pars, index, 4, x, out, w)) add_voigt_deriv(out.data(), x.data(), x.size(), p, w, true);
}

void avoigt_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    if (const double* p = group_of(pars, index, 4, x, out, w)) add_voigt_deriv(out.data(), x.data(), x.size(), p, w, false);
}

void pearson7_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    if (const double* p = group_of(pars, index, 4, x, out, w)) add_pearson7_deriv(out.data(), x.data(), x.size(), p, w);
}

void spvoigt_deriv(Pars pars, std::size_t index, Xs x, Out out) {
    std::size_t w = 0;
    const double* p = group_of(pars, index, 5, x, out, w);
    if (!p) return;
    const double h = p[0], pos = p[1], eta = p[4];
    split_sides(x.data(), x.size(), pos, [&](std::size_t b, std::size_t e, bool left) {
        const double f = left ? p[2] : p[3];
        double* o = out.data() + b;
        const double* xs = x.data() + b;
        const std::size_t n = e - b;
        if (w == 4) {
            add_lorentz_deriv(o, xs, n, h, pos, f, h, 0, 0);
            add_gauss_deriv(o, xs, n, h, pos, f, -h, 0, 0);
            return;
        }
        // The width of the other side has no influence here.
        if ((w == 2 && !left) || (w == 3 && left)) return;
        const double wf = w >= 2 ? 1.0 : 0.0;
        add_lorentz_deriv(o, xs, n, eta * h, pos, f, w == 0 ? eta : 0.0, w == 1, wf);
        add_gauss_deriv(o, xs, n, (1.0 - eta) * h, pos, f, w == 0 ? 1.0 - eta : 0.0, w == 1, wf);
    });
}

std::vector<double> voigt_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(voigt_deriv, pars, index, x); }
std::vector<double> avoigt_deriv(Pars pars, std::size_t index, Xs x) { return make_deriv(avoigt_deriv, pars, index, x); }
std::vector<double> pearson7_deriv(Pars pars, std::size_t index, Xs x) {
    return make_deriv(pearson7_deriv, pars, index, x);
}
std::vector<double> spvoigt_deriv(Pars pars, std::size_t index, Xs x) {
    return make_deriv(spvoigt_deriv, pars, index, x);
}

}  // namespace dravikfuns
