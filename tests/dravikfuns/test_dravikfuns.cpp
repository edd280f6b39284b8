#include <dravikfuns/dravikfuns.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Shape = std::vector<double> (*)(dravikfuns::Pars, dravikfuns::Xs);

std::vector<double> grid(double lo, double hi, std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

double trapezoid(const std::vector<double>& x, const std::vector<double>& y) {
    double s = 0;
    for (std::size_t i = 1; i < x.size(); ++i) s += 0.5 * (y[i] + y[i - 1]) * (x[i] - x[i - 1]);
    return s;
}

double at(Shape f, std::vector<double> pars, double x) { return f(pars, std::vector<double>{x})[0]; }

using Deriv = std::vector<double> (*)(dravikfuns::Pars, std::size_t, dravikfuns::Xs);

// The exact derivative d(pars, i, x) against a five-point difference quotient of f with step
// hstep, to 1e-6 of its largest value (which must be finite and not 0).
void expect_derivative(Shape f, Deriv d, const std::vector<double>& pars, std::size_t i, const std::vector<double>& x,
                       double hstep) {
    const auto shifted = [&](double by) {
        std::vector<double> q = pars;
        q[i] += by;
        return f(q, x);
    };
    const auto m2 = shifted(-2 * hstep), m1 = shifted(-hstep), p1 = shifted(hstep), p2 = shifted(2 * hstep);
    const auto exact = d(pars, i, x);
    ASSERT_EQ(exact.size(), x.size());
    double big = 0.0;
    for (double v : exact) big = std::max(big, std::abs(v));
    ASSERT_TRUE(std::isfinite(big));
    EXPECT_GT(big, 0.0);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double num = (m2[k] - 8 * m1[k] + 8 * p1[k] - p2[k]) / (12 * hstep);
        ASSERT_NEAR(exact[k], num, 1e-6 * big) << "at x = " << x[k];
    }
}


// Height forms: value H at P and H/2 at P +- F/2.
TEST(Shapes, HeightFormsHaveTheirHeightAndWidth) {
    struct Case {
        const char* name;
        Shape f;
        std::vector<double> pars;
    } cases[] = {
        {"gauss", dravikfuns::gauss, {7.0, 1.5, 0.8}},
        {"lorentz", dravikfuns::lorentz, {7.0, 1.5, 0.8}},
        {"pvoigt eta 0", dravikfuns::pvoigt, {7.0, 1.5, 0.8, 0.0}},
        {"pvoigt eta 0.3", dravikfuns::pvoigt, {7.0, 1.5, 0.8, 0.3}},
        {"pvoigt eta 1", dravikfuns::pvoigt, {7.0, 1.5, 0.8, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(at(c.f, c.pars, 1.5), 7.0, 1e-12);
        EXPECT_NEAR(at(c.f, c.pars, 1.5 - 0.4), 3.5, 1e-12);
        EXPECT_NEAR(at(c.f, c.pars, 1.5 + 0.4), 3.5, 1e-12);
    }
    // eta weights the Lorentzian: its slow tails show far out.
    const double far = 1.5 + 4.0;
    const double g = at(dravikfuns::gauss, {7.0, 1.5, 0.8}, far), l = at(dravikfuns::lorentz, {7.0, 1.5, 0.8}, far);
    EXPECT_NEAR(at(dravikfuns::pvoigt, {7.0, 1.5, 0.8, 0.3}, far), 0.3 * l + 0.7 * g, 1e-15);
}

// Area forms integrate to A (Lorentzian tails beyond the grid added analytically).
TEST(Shapes, AreaFormsIntegrateToTheirArea) {
    const double a = 3.0, p = 0.5, f = 0.2, half = 400.0;
    const auto x = grid(p - half, p + half, 400001);
    const double lorentz_tail = 2.0 * a / std::numbers::pi * std::atan(f / (2.0 * half));  // mass outside
    struct Case {
        const char* name;
        Shape fn;
        std::vector<double> pars;
        double tail;
    } cases[] = {
        {"agauss", dravikfuns::agauss, {a, p, f}, 0.0},
        {"alorentz", dravikfuns::alorentz, {a, p, f}, lorentz_tail},
        {"apvoigt", dravikfuns::apvoigt, {a, p, f, 0.4}, 0.4 * lorentz_tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(trapezoid(x, c.fn(c.pars, x)) + c.tail, a, 1e-6);
    }
    // The area forms have the same shape as the height forms.
    const double h = at(dravikfuns::agauss, {a, p, f}, p);
    EXPECT_NEAR(at(dravikfuns::agauss, {a, p, f}, p + f / 2), h / 2, 1e-12);
    EXPECT_NEAR(h, a / (f / (2 * std::sqrt(2 * std::log(2.0))) * std::sqrt(2 * std::numbers::pi)), 1e-12);
    EXPECT_NEAR(at(dravikfuns::alorentz, {a, p, f}, p), 2 * a / (std::numbers::pi * f), 1e-12);
}

TEST(Shapes, GroupsAddUpAndATrailingIncompleteGroupIsSkipped) {
    const std::vector<double> x = {-1.0, 0.0, 0.7, 2.0};
    const auto one = dravikfuns::gauss(std::vector<double>{2.0, 0.0, 1.0}, x);
    const auto two = dravikfuns::gauss(std::vector<double>{3.0, 0.7, 0.5}, x);
    const auto sum = dravikfuns::gauss(std::vector<double>{2.0, 0.0, 1.0, 3.0, 0.7, 0.5, 9.0, 9.0}, x);
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(sum[k], one[k] + two[k], 1e-15);
    EXPECT_EQ(dravikfuns::slit(std::vector<double>{1.0, 2.0, 3.0}, x), std::vector<double>(4, 0.0));
    std::vector<double> out(x.size(), 42.0);
    dravikfuns::lorentz(std::vector<double>{}, x, out);
    EXPECT_EQ(out, std::vector<double>(4, 0.0));
}

// Half a step changes by exactly H across the edge, and its derivative is a Gaussian of FWHM F
// and area H.
TEST(Shapes, StepsAreErrorFunctionEdges) {
    const double h = 5.0, p = 2.0, f = 0.6;
    const auto x = grid(p - 10, p + 10, 200001);
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "upstep" : "downstep");
        const Shape s = up ? Shape(dravikfuns::upstep) : Shape(dravikfuns::downstep);
        const auto y = s(std::vector<double>{h, p, f}, x);
        EXPECT_NEAR(0.5 * y.front(), up ? 0.0 : h, 1e-12);
        EXPECT_NEAR(0.5 * y.back(), up ? h : 0.0, 1e-12);
        EXPECT_NEAR(0.5 * at(s, {h, p, f}, p), h / 2, 1e-12);
        // Numerical derivative of the half value against the Gaussian of area H.
        const double dx = 1e-5;
        for (const double u : {p - f / 2, p, p + 0.25}) {
            const double d = 0.5 * (at(s, {h, p, f}, u + dx) - at(s, {h, p, f}, u - dx)) / (2 * dx);
            EXPECT_NEAR(std::abs(d), at(dravikfuns::agauss, {h, p, f}, u), 1e-6);
        }
    }
}

TEST(Shapes, SlitIsAFlatTopBetweenTwoEdges) {
    const double h = 4.0, p = 1.0, f = 3.0, beam = 0.2;
    const std::vector<double> pars = {h, p, f, beam};
    EXPECT_NEAR(0.5 * at(dravikfuns::slit, pars, p), h, 1e-12);
    EXPECT_NEAR(0.5 * at(dravikfuns::slit, pars, p + 1.0), h, 1e-7);
    EXPECT_NEAR(0.5 * at(dravikfuns::slit, pars, p - f / 2), h / 2, 1e-12);
    EXPECT_NEAR(0.5 * at(dravikfuns::slit, pars, p + f / 2), h / 2, 1e-12);
    EXPECT_NEAR(0.5 * at(dravikfuns::slit, pars, p + 5.0), 0.0, 1e-12);
    // Each edge is a step of width Beam Fwhm: its slope at the edge is that of the Gaussian.
    const double dx = 1e-6, e = p + f / 2;
    const double slope = 0.5 * (at(dravikfuns::slit, pars, e + dx) - at(dravikfuns::slit, pars, e - dx)) / (2 * dx);
    EXPECT_NEAR(-slope, at(dravikfuns::agauss, {h, e, beam}, e), 1e-4);
}

// A zero width is a sharp edge: half the step exactly at the edge, the full low or high
// value on either side (no infinity times zero at the edge).
TEST(Shapes, ZeroWidthStepsAndSlitAreSharpEdges) {
    const double h = 5.0, p = 2.0;
    struct Case {
        const char* name;
        Shape f;
        std::vector<double> pars;
        double edge;                     // where the half value is
        double before, at_edge, after;   // half the library value
    } cases[] = {
        {"downstep", dravikfuns::downstep, {h, p, 0.0}, p, h, h / 2, 0.0},
        {"upstep", dravikfuns::upstep, {h, p, 0.0}, p, 0.0, h / 2, h},
        {"slit rising edge", dravikfuns::slit, {h, p + 1.0, 2.0, 0.0}, p, 0.0, h / 2, h},
        {"slit falling edge", dravikfuns::slit, {h, p - 1.0, 2.0, 0.0}, p, h, h / 2, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double lo = std::nextafter(c.edge, -1e300), hi = std::nextafter(c.edge, 1e300);
        EXPECT_EQ(0.5 * at(c.f, c.pars, lo), c.before);
        EXPECT_EQ(0.5 * at(c.f, c.pars, c.edge), c.at_edge);
        EXPECT_EQ(0.5 * at(c.f, c.pars, hi), c.after);
    }
    // The derivatives of a sharp edge are finite: the height's is the step itself.
    const auto d = dravikfuns::downstep_deriv(std::vector<double>{h, p, 0.0}, 0, std::vector<double>{1.0, p, 3.0});
    EXPECT_EQ(d, (std::vector<double>{2.0, 1.0, 0.0}));
    for (std::size_t i : {1u, 2u})
        for (double v : dravikfuns::upstep_deriv(std::vector<double>{h, p, 0.0}, i, std::vector<double>{1.0, p, 3.0}))
            EXPECT_EQ(v, 0.0);
}

// Exact derivatives against a five-point difference quotient with a step scaled to the
// parameter (a fraction of the width for position and widths), over parameter sets with
// large positions and tiny widths.
TEST(Shapes, ExactDerivativesMatchAccurateDifferenceQuotients) {
    struct ShapeCase {
        const char* name;
        Shape f;
        Deriv d;
        std::size_t size;
    } shapes[] = {
        {"gauss", dravikfuns::gauss, dravikfuns::gauss_deriv, 3},
        {"agauss", dravikfuns::agauss, dravikfuns::agauss_deriv, 3},
        {"lorentz", dravikfuns::lorentz, dravikfuns::lorentz_deriv, 3},
        {"alorentz", dravikfuns::alorentz, dravikfuns::alorentz_deriv, 3},
        {"pvoigt", dravikfuns::pvoigt, dravikfuns::pvoigt_deriv, 4},
        {"apvoigt", dravikfuns::apvoigt, dravikfuns::apvoigt_deriv, 4},
        {"downstep", dravikfuns::downstep, dravikfuns::downstep_deriv, 3},
        {"upstep", dravikfuns::upstep, dravikfuns::upstep_deriv, 3},
        {"slit", dravikfuns::slit, dravikfuns::slit_deriv, 4},
    };
    // Height or area, position, width, and eta or beam width.
    struct Set {
        const char* name;
        double a, p, f, e;
    } sets[] = {
        {"ordinary", 7.0, 1.5, 0.8, 0.3},
        {"negative height", -2.0, -40.0, 3.0, 0.7},
        {"rocking curve", 1e4, 15.4985, 0.00077, 0.3},
        {"far position", 250.0, 1.2e5, 0.5, 0.3},
        {"tiny width", 3.0, 0.0, 1e-6, 0.3},
    };
    for (const auto& sh : shapes) {
        for (const auto& st : sets) {
            SCOPED_TRACE(std::string(sh.name) + ", " + st.name);
            // Two groups, the second one off to the side: only the group holding the
            // parameter may contribute.
            // A slit's beam width is a width like its Fwhm (their ratio matters, not x's scale).
            const bool slit = sh.f == Shape(dravikfuns::slit);
            const double fourth = slit ? st.e * st.f : st.e;
            std::vector<double> pars = {st.a, st.p, st.f, fourth};
            pars.resize(sh.size);
            std::vector<double> second = {0.5 * st.a, st.p + 1.5 * st.f, 1.3 * st.f, 0.5 * fourth};
            second.resize(sh.size);
            pars.insert(pars.end(), second.begin(), second.end());
            const double reach = slit ? 2.0 * st.f : 3.0 * st.f;
            const auto x = grid(st.p - reach, st.p + reach + 1.5 * st.f, 61);
            for (std::size_t i = 0; i < pars.size(); ++i) {
                SCOPED_TRACE("parameter " + std::to_string(i));
                const std::size_t w = i % sh.size;
                const double scale = w == 1 || w == 2 ? st.f : w == 3 ? (slit ? fourth : 1.0) : std::abs(pars[i]);
                expect_derivative(sh.f, sh.d, pars, i, x, 1e-3 * scale);
            }
        }
    }
    // An index in a trailing incomplete group, or beyond, gives zeros.
    const std::vector<double> x = {0.0, 1.0};
    EXPECT_EQ(dravikfuns::gauss_deriv(std::vector<double>{1, 0, 1, 5}, 3, x), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(dravikfuns::slit_deriv(std::vector<double>{1, 0, 1, 0.1}, 9, x), (std::vector<double>{0.0, 0.0}));
}

std::vector<double> noisy_peaks(double scale, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    const auto x = grid(0, 299, 300);
    auto y = dravikfuns::gauss(std::vector<double>{100, 60, 12, 40, 150, 10, 70, 230, 15}, x);
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = scale * (y[k] + 50 + 0.1 * x[k] + noise(rng));
    return y;
}

TEST(Seek, FindsEachPeakOnceWhateverTheScale) {
    for (const double scale : {1.0, 1e-6, 1e6}) {
        SCOPED_TRACE(scale);
        const auto y = noisy_peaks(scale, 7);
        const auto peaks = dravikfuns::seek(y, 1, y.size(), 12, 3.25);
        ASSERT_EQ(peaks.size(), 3u);
        EXPECT_NEAR(peaks[0], 60, 3);
        EXPECT_NEAR(peaks[1], 150, 3);
        EXPECT_NEAR(peaks[2], 230, 3);
        for (double p : peaks) EXPECT_EQ(p, std::trunc(p));
    }
}

TEST(Seek, NoPeakOnLinesOrNoiseAndRangeIsHonoured) {
    const auto x = grid(0, 99, 100);
    std::vector<double> line(100), flat(100, 3.0), zeros(100, 0.0), noise(100);
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0, 1);
    for (std::size_t k = 0; k < 100; ++k) line[k] = 5 + 0.3 * x[k], noise[k] = 10 + n(rng);
    EXPECT_TRUE(dravikfuns::seek(line, 1, 100, 10, 3.25).empty());
    EXPECT_TRUE(dravikfuns::seek(flat, 1, 100, 10, 3.25).empty());
    EXPECT_TRUE(dravikfuns::seek(zeros, 1, 100, 10, 3.25).empty());
    EXPECT_TRUE(dravikfuns::seek(noise, 1, 100, 10, 3.25).empty());
    EXPECT_TRUE(dravikfuns::seek(std::vector<double>{1.0, 5.0}, 1, 2, 3, 3.25).empty());

    const auto y = noisy_peaks(1.0, 11);
    const auto right = dravikfuns::seek(y, 100, 300, 12, 3.25);
    ASSERT_EQ(right.size(), 2u);  // indices stay those of the whole array
    EXPECT_NEAR(right[0], 150, 3);
}

TEST(Subac, StripsPeaksAndKeepsSmoothBackgrounds) {
    const auto x = grid(0, 199, 200);
    std::vector<double> bkg(200), y;
    for (std::size_t k = 0; k < 200; ++k) bkg[k] = 20 + 0.05 * x[k] + 1e-4 * (x[k] - 100) * (x[k] - 100);
    y = dravikfuns::gauss(std::vector<double>{80, 100, 10}, x);
    for (std::size_t k = 0; k < 200; ++k) y[k] += bkg[k];

    const auto z = dravikfuns::subac(y, 1.0001, 1000);
    ASSERT_EQ(z.size(), y.size());
    EXPECT_EQ(z.front(), y.front());
    EXPECT_EQ(z.back(), y.back());
    for (std::size_t k = 0; k < 200; ++k) {
        EXPECT_LE(z[k], y[k]);
        EXPECT_NEAR(z[k], bkg[k], 1.5) << k;  // the peak (height 80) is gone
    }
    // A convex background alone is left as it is; no passes change nothing.
    EXPECT_EQ(dravikfuns::subac(bkg, 1.0001, 1000), bkg);
    EXPECT_EQ(dravikfuns::subac(y, 1.0, 0), y);
    EXPECT_EQ(dravikfuns::subac(std::vector<double>{1, 9}, 1.0, 10), (std::vector<double>{1, 9}));
}

}  // namespace

namespace {

// The Voigt profile, its area form, Pearson VII and the split pseudo-Voigt: their heights,
// widths, limits and areas.
TEST(Shapes, VoigtPearsonAndSplitPseudoVoigtValues) {
    const double h = 7.0, p = 1.5, f = 0.8;
    struct Case {
        const char* name;
        Shape fn;
        std::vector<double> pars;
        Shape like;  // nullptr: no limit to compare with
        std::vector<double> like_pars;
        double tolerance;
    } cases[] = {
        {"voigt, Lorentzian width 1e-6 of the Gaussian", dravikfuns::voigt, {h, p, f, 1e-6 * f}, dravikfuns::gauss,
         {h, p, f}, 1e-5},
        {"voigt, Gaussian width 1e-6 of the Lorentzian", dravikfuns::voigt, {h, p, 1e-6 * f, f}, dravikfuns::lorentz,
         {h, p, f}, 1e-5},
        {"pearson7 M 1 is a Lorentzian", dravikfuns::pearson7, {h, p, f, 1.0}, dravikfuns::lorentz, {h, p, f}, 1e-12},
        {"pearson7 M 1e6 is a Gaussian", dravikfuns::pearson7, {h, p, f, 1e6}, dravikfuns::gauss, {h, p, f}, 1e-5},
        {"split pseudo-Voigt of equal sides", dravikfuns::spvoigt, {h, p, f, f, 0.3}, dravikfuns::pvoigt,
         {h, p, f, 0.3}, 1e-12},
        {"pearson7 M 2.5", dravikfuns::pearson7, {h, p, f, 2.5}, nullptr, {}, 0},
        {"voigt", dravikfuns::voigt, {h, p, 0.5, 0.4}, nullptr, {}, 0},
    };
    const auto x = grid(p - 3.0, p + 3.0, 121);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(at(c.fn, c.pars, p), h, 1e-9 * h);
        if (c.fn != Shape(dravikfuns::voigt)) {  // the half-width of a Voigt is neither of its widths
            EXPECT_NEAR(at(c.fn, c.pars, p - c.pars[2] / 2), h / 2, 1e-9 * h);
        }
        if (!c.like) continue;
        const auto a = c.fn(c.pars, x), b = c.like(c.like_pars, x);
        for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(a[k], b[k], c.tolerance * h) << x[k];
    }
    // Each side of a split pseudo-Voigt has its own half-width.
    EXPECT_NEAR(at(dravikfuns::spvoigt, {h, p, 0.4, 1.2, 0.5}, p - 0.2), h / 2, 1e-12);
    EXPECT_NEAR(at(dravikfuns::spvoigt, {h, p, 0.4, 1.2, 0.5}, p + 0.6), h / 2, 1e-12);
    // The area form integrates to its area (the Lorentzian tails beyond the grid, added
    // analytically, carry nearly all that the Gaussian part does not), and its height
    // form is the same curve scaled.
    const double a = 3.0, half = 400.0, fl = 0.2;
    const auto wide = grid(p - half, p + half, 400001);
    const double tail = 2.0 * a / std::numbers::pi * std::atan(fl / (2.0 * half));
    EXPECT_NEAR(trapezoid(wide, dravikfuns::avoigt(std::vector<double>{a, p, 0.3, fl}, wide)) + tail, a, 1e-5);
    const double peak = at(dravikfuns::avoigt, {a, p, 0.3, fl}, p);
    EXPECT_NEAR(at(dravikfuns::voigt, {peak, p, 0.3, fl}, p + 0.17), at(dravikfuns::avoigt, {a, p, 0.3, fl}, p + 0.17),
                1e-12 * peak);
}

// The new shapes' exact derivatives against a five-point difference quotient, over a table of
// parameters including a Voigt near its Gaussian and near its Lorentzian limit, a peak far
// from x = 0 and the exponents of Pearson VII from Lorentzian to nearly Gaussian.
TEST(Shapes, VoigtPearsonAndSplitDerivativesMatchAccurateDifferenceQuotients) {
    struct Case {
        const char* name;
        Shape f;
        Deriv d;
        std::vector<double> pars;  // one group; widths from position 2 on
        std::size_t widths;
    } cases[] = {
        {"voigt", dravikfuns::voigt, dravikfuns::voigt_deriv, {7.0, 1.5, 0.5, 0.4}, 2},
        {"voigt, Gaussian limit", dravikfuns::voigt, dravikfuns::voigt_deriv, {7.0, 1.5, 0.8, 1e-4}, 2},
        {"voigt, Lorentzian limit", dravikfuns::voigt, dravikfuns::voigt_deriv, {7.0, 1.5, 8e-3, 0.8}, 2},
        {"voigt, far position", dravikfuns::voigt, dravikfuns::voigt_deriv, {250.0, 1.2e5, 0.5, 0.3}, 2},
        {"avoigt", dravikfuns::avoigt, dravikfuns::avoigt_deriv, {3.0, -4.0, 0.7, 0.2}, 2},
        {"avoigt, Gaussian limit", dravikfuns::avoigt, dravikfuns::avoigt_deriv, {3.0, -4.0, 0.7, 1e-4}, 2},
        {"avoigt, Lorentzian limit", dravikfuns::avoigt, dravikfuns::avoigt_deriv, {3.0, -4.0, 7e-3, 0.7}, 2},
        {"pearson7 M 1", dravikfuns::pearson7, dravikfuns::pearson7_deriv, {7.0, 1.5, 0.8, 1.0}, 1},
        {"pearson7 M 2.5", dravikfuns::pearson7, dravikfuns::pearson7_deriv, {-2.0, 15.4985, 0.00077, 2.5}, 1},
        {"pearson7 M 30", dravikfuns::pearson7, dravikfuns::pearson7_deriv, {7.0, 1.5, 0.8, 30.0}, 1},
        {"spvoigt", dravikfuns::spvoigt, dravikfuns::spvoigt_deriv, {7.0, 1.5, 0.6, 1.1, 0.3}, 2},
        {"spvoigt, far position", dravikfuns::spvoigt, dravikfuns::spvoigt_deriv, {250.0, 1.2e5, 0.5, 0.2, 0.8}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t size = c.pars.size();
        // Two groups, the second one off to the side: only the group holding the parameter
        // may contribute.
        std::vector<double> pars = c.pars;
        const double f = std::max(c.pars[2], c.widths > 1 ? c.pars[3] : 0.0);
        for (std::size_t i = 0; i < size; ++i) pars.push_back(i == 1 ? c.pars[1] + 1.5 * f : c.pars[i] * 1.2);
        // No point at P itself, where a split peak's curvature jumps and a difference quotient
        // across it is off by the order of its step.
        const auto x = grid(c.pars[1] - 3.0 * f, c.pars[1] + 4.5 * f, 62);
        for (std::size_t i = 0; i < pars.size(); ++i) {
            SCOPED_TRACE("parameter " + std::to_string(i));
            const std::size_t w = i % size;
            const double scale = w == 1 ? f : w >= 2 && w < 2 + c.widths ? pars[i] : std::abs(pars[i]);
            expect_derivative(c.f, c.d, pars, i, x, 1e-3 * scale);
        }
    }
}

}  // namespace
