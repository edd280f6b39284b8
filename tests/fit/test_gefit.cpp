// The constrained Levenberg-Marquardt engine: every constraint code and the edge cases of
// bounds, ties, ignored parameters, weights and the even-point first iterations.
#include "fit/Gefit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace quarvel::fit;

// y = a + b*x
const Model kLine = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
    for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] + p[1] * x[k];
};

FitData line_data(double a, double b, std::size_t n = 20) {
    FitData d;
    for (std::size_t k = 0; k < n; ++k) {
        d.x.push_back(static_cast<double>(k));
        d.y.push_back(a + b * static_cast<double>(k) + (k % 2 ? 0.01 : -0.01));
    }
    return d;
}

TEST(Constraint, CodesByNumberOrName) {
    EXPECT_EQ(constraint_code("FREE"), CFREE);
    EXPECT_EQ(constraint_code("POSITIVE"), CPOSITIVE);
    EXPECT_EQ(constraint_code("QUOTED"), CQUOTED);
    EXPECT_EQ(constraint_code("FIXED"), CFIXED);
    EXPECT_EQ(constraint_code("FACTOR"), CFACTOR);
    EXPECT_EQ(constraint_code("DELTA"), CDELTA);
    EXPECT_EQ(constraint_code("SUM"), CSUM);
    EXPECT_EQ(constraint_code("IGNORED"), CIGNORED);
    EXPECT_EQ(constraint_code("IGNORE"), CIGNORED);
    EXPECT_EQ(constraint_code("free"), CFREE);  // any other text
    EXPECT_EQ(constraint_code("ADD"), CFREE);
    EXPECT_EQ(constraint_name(CIGNORED), "IGNORE");
    EXPECT_EQ(Constraint("FACTOR", 2.9, 1.5).cons1, 2.0);  // tied references become integers
    EXPECT_EQ(Constraint("QUOTED", 2.9, 1.5).cons1, 2.9);
    EXPECT_EQ(Constraint(4, 1.0, 2.0).code, CFACTOR);
}

TEST(Gefit, UnconstrainedFitOfALine) {
    const FitData d = line_data(3.0, -0.5);
    const std::vector<double> start = {0.0, 1.0};
    const FitResult r = LeastSquaresFit(kLine, start, d, 100, {}, 0, {}, 1e-12);
    EXPECT_NEAR(r.parameters[0], 3.0, 1e-2);
    EXPECT_NEAR(r.parameters[1], -0.5, 1e-3);
    EXPECT_GT(r.sigma[0], 0.0);
    EXPECT_FALSE(r.niter.has_value());
    const FitResult full = LeastSquaresFit(kLine, start, d, 100, {}, 0, {}, 1e-12, true);
    ASSERT_TRUE(full.niter && full.lastdeltachi);
    EXPECT_GE(*full.niter, 1);
    EXPECT_EQ(full.parameters, r.parameters);
}

TEST(Gefit, PositiveParameterIsReflected) {
    const FitData d = line_data(3.0, 0.5);
    const FitResult r = RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, -0.2}, d, 100,
                                                  {Constraint{CFREE}, Constraint{CPOSITIVE}}, 0, {}, 1e-12);
    EXPECT_NEAR(r.parameters[1], 0.5, 1e-3);
    // Data asking for a negative slope: the positive one goes to the smallest it can be.
    const FitData down = line_data(3.0, -0.5);
    const FitResult r2 = RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.2}, down, 100,
                                                   {Constraint{CFREE}, Constraint{CPOSITIVE}}, 0, {}, 1e-12);
    EXPECT_GE(r2.parameters[1], 0.0);
    // A positive parameter at exactly 0 has no derivative.
    EXPECT_THROW(RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.0}, d, 100,
                                           {Constraint{CFREE}, Constraint{CPOSITIVE}}, 0),
                 LinAlgError);
}

TEST(Gefit, BoundsInEitherOrderKeepTheParameterInside) {
    const FitData d = line_data(3.0, 0.5);
    for (const auto& c : {Constraint{CQUOTED, 0.0, 0.4}, Constraint{CQUOTED, 0.4, 0.0}}) {
        const FitResult r =
            RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.2}, d, 100, {Constraint{}, c}, 0, {}, 1e-10);
        EXPECT_LT(r.parameters[1], 0.4);
        EXPECT_GT(r.parameters[1], 0.39);  // pressed against the bound the data pull it to
        EXPECT_GE(r.sigma[1], 0.0);
    }
    const FitResult inside = RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.2}, d, 100,
                                                       {Constraint{}, Constraint{CQUOTED, 1.0, -1.0}}, 0, {}, 1e-12);
    EXPECT_NEAR(inside.parameters[1], 0.5, 1e-3);
}

TEST(Gefit, BoundedParameterOnOrOutsideItsBoundsIsHeld) {
    const FitData d = line_data(3.0, 0.5);
    struct Case {
        double start;
        Constraint c;
    } cases[] = {
        {0.4, Constraint{CQUOTED, 0.0, 0.4}},   // on the upper bound
        {0.0, Constraint{CQUOTED, 0.4, 0.0}},   // on the lower bound
        {0.9, Constraint{CQUOTED, 0.0, 0.4}},   // outside
        {0.2, Constraint{CQUOTED, 0.2, 0.2}},   // equal bounds
        {0.25, Constraint{CFIXED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const FitResult r =
            RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, c.start}, d, 100, {Constraint{}, c.c}, 0);
        EXPECT_EQ(r.parameters[1], c.start);
        EXPECT_EQ(r.sigma[1], c.start);  // its own value as uncertainty
    }
}

TEST(Gefit, TiedParametersFollowTheirReferenceAlsoInDerivatives) {
    // y = p0 + p1 on every point: the tie puts p1's influence into p0's derivative.
    const Model sum = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] + p[1] * x[k];
    };
    const std::vector<double> x = {1.0, 1.0, 1.0, 1.0}, y = {0, 0, 0, 0}, w = {1, 1, 1, 1};
    const std::vector<double> p = {2.0, 5.0};
    struct Case {
        Constraint c;
        double deriv;  // d model / d p0
    } cases[] = {{{CFACTOR, 0, 3.0}, 4.0}, {{CDELTA, 0, 7.0}, 2.0}, {{CSUM, 0, 7.0}, 0.0}};
    for (const auto& c : cases) {
        const AlphaBeta ab = ChisqAlphaBeta(sum, p, x, y, w, {Constraint{}, c.c});
        ASSERT_EQ(ab.nfree, 1);
        EXPECT_NEAR(ab.alpha(0, 0), 4 * c.deriv * c.deriv, 1e-6);
    }
    // A tie whose derivative cancels leaves the reference without influence.
    const FitData d{x, {1, 1, 1, 1}, {}};
    EXPECT_THROW(RestreinedLeastSquaresFit(sum, p, d, 10, {Constraint{}, Constraint{CSUM, 0, 7.0}}, 0), LinAlgError);

    // Values and uncertainties of the tied parameters.
    const FitData line = line_data(3.0, 6.0);
    const FitResult r = RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.0}, line, 100,
                                                  {Constraint{}, Constraint{CFACTOR, 0, 2.0}}, 0, {}, 1e-12);
    EXPECT_NEAR(r.parameters[1], 2.0 * r.parameters[0], 1e-12);
    EXPECT_NEAR(r.sigma[1], 2.0 * r.sigma[0], 1e-12);
    const FitResult rd = RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.0}, line, 100,
                                                   {Constraint{}, Constraint{CDELTA, 0, 3.0}}, 0, {}, 1e-12);
    EXPECT_NEAR(rd.parameters[1], rd.parameters[0] + 3.0, 1e-12);
    EXPECT_EQ(rd.sigma[1], rd.sigma[0]);
}

TEST(Gefit, IgnoredParameterIsNeverSeenByTheModel) {
    const Model strict = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        if (p.size() != 2) throw std::logic_error("model saw the ignored parameter");
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] + p[1] * x[k];
    };
    const FitData d = line_data(3.0, 0.5);
    const FitResult r = RestreinedLeastSquaresFit(strict, std::vector<double>{1.0, 99.0, 0.1}, d, 100,
                                                  {Constraint{}, Constraint{CIGNORED}, Constraint{}}, 0, {}, 1e-12);
    EXPECT_EQ(r.parameters[1], 0.0);
    EXPECT_EQ(r.sigma[1], 0.0);
    EXPECT_NEAR(r.parameters[2], 0.5, 1e-3);
    // The tie's reference counts positions in the full vector, ignored entries included.
    EXPECT_EQ(getparameters(std::vector<double>{1.0, 2.0, 3.0}, {Constraint{CIGNORED}, Constraint{}, Constraint{CFACTOR, 0, 2}}),
              (std::vector<double>{0.0, 2.0, 2.0}));
}

TEST(Gefit, TiesResolveFromTheInputValues) {
    // p2 follows p1's input value, not p1's resolved one.
    const auto v = getparameters(std::vector<double>{4.0, -1.0, 0.0},
                                 {Constraint{}, Constraint{CFACTOR, 0, 2.0}, Constraint{CDELTA, 1, 10.0}});
    EXPECT_EQ(v, (std::vector<double>{4.0, 8.0, 9.0}));
    EXPECT_EQ(getparameters(std::vector<double>{-3.0}, {Constraint{CPOSITIVE}}), std::vector<double>{3.0});
}

TEST(Gefit, WeightsFromSigmaOrCounts) {
    // Nothing free: the reduced chi-square is the weighted sum of squares over m.
    const Model zero = [](std::span<const double>, std::span<const double>, std::span<double> out) {
        std::fill(out.begin(), out.end(), 0.0);
    };
    const std::vector<double> p = {1.0};
    const Constraints fixed = {Constraint{CFIXED}};
    FitData d{{0, 1, 2}, {0, 2, 4}, {}};
    EXPECT_DOUBLE_EQ(RestreinedLeastSquaresFit(zero, p, d, 10, fixed, 0).chisq, (0 + 4 + 16) / 3.0);
    // 1/|y|, y = 0 counting as 1: 0 + 4/2 + 16/4.
    EXPECT_DOUBLE_EQ(RestreinedLeastSquaresFit(zero, p, d, 10, fixed, 1).chisq, (0 + 2 + 4) / 3.0);
    // 1/sigma^2, sigma = 0 counting as 1.
    d.sigma = {0, 2, -1};
    EXPECT_DOUBLE_EQ(RestreinedLeastSquaresFit(zero, p, d, 10, fixed, 1).chisq, (0 + 1 + 16) / 3.0);
    EXPECT_DOUBLE_EQ(RestreinedLeastSquaresFit(zero, p, d, 10, fixed, 0).chisq, (0 + 4 + 16) / 3.0);
}

TEST(Gefit, FirstIterationsUseTheEvenPoints) {
    // Even points at 0, odd points at 10: a fit ended in its first curvature evaluation sees
    // only the even ones (m = 5), a longer one all of them.
    const Model constant = [](std::span<const double> p, std::span<const double>, std::span<double> out) {
        std::fill(out.begin(), out.end(), p[0]);
    };
    FitData d;
    for (int k = 0; k < 10; ++k) d.x.push_back(k), d.y.push_back(k % 2 ? 10.0 : 0.0);
    const FitResult one = LeastSquaresFit(constant, std::vector<double>{1.0}, d, 1, {}, 0, {}, 0.0, true);
    EXPECT_EQ(*one.niter, 1);
    EXPECT_NEAR(one.chisq, 5 * one.parameters[0] * one.parameters[0] / 4.0, 1e-9);
    const FitResult many = LeastSquaresFit(constant, std::vector<double>{1.0}, d, 100, {}, 0, {}, 1e-12, true);
    EXPECT_NEAR(many.parameters[0], 5.0, 1e-6);
    EXPECT_NEAR(many.chisq, 250.0 / 9.0, 1e-6);
}

TEST(Gefit, SingularAndBadInputFailures) {
    const Model no_b = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] * x[k];
    };
    const FitData d = line_data(3.0, 0.5);
    try {
        LeastSquaresFit(no_b, std::vector<double>{1.0, 2.0}, d);
        FAIL() << "no failure";
    } catch (const LinAlgError& e) {
        ASSERT_TRUE(e.parameter.has_value());
        EXPECT_EQ(*e.parameter, 1u);
        EXPECT_NE(std::string(e.what()).find("Singular matrix"), std::string::npos);
    }
    EXPECT_THROW(RestreinedLeastSquaresFit(kLine, std::vector<double>{1, 2}, d, 10, {Constraint{}}, 0), FitError);
    EXPECT_THROW(RestreinedLeastSquaresFit(kLine, std::vector<double>{1, 2}, d, 10,
                                           {Constraint{}, Constraint{CFACTOR, 5, 1}}, 0),
                 FitError);
    EXPECT_THROW(LeastSquaresFit(kLine, std::vector<double>{1, 2}, FitData{}), FitError);
}

TEST(Gefit, TrialsThatAreNotNumbersAreRejected) {
    // sqrt of a negative value is NaN: a step into it must not be accepted.
    const Model root = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = std::sqrt(p[0]) * x[k];
    };
    FitData d;
    for (int k = 1; k <= 10; ++k) d.x.push_back(k), d.y.push_back(-1.0 * k);
    const FitResult r = LeastSquaresFit(root, std::vector<double>{0.5}, d, 50, {}, 0, {}, 1e-12);
    EXPECT_TRUE(std::isfinite(r.parameters[0]));
    EXPECT_GE(r.parameters[0], 0.0);
    EXPECT_TRUE(std::isfinite(r.chisq));
}

TEST(Gefit, AnalyticDerivativeReplacesTheNumericalOne) {
    int calls = 0;
    const ModelDeriv deriv = [&](std::span<const double>, std::size_t i, std::span<const double> x, std::span<double> out) {
        ++calls;
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? 1.0 : x[k];
    };
    const FitData d = line_data(3.0, 0.5);
    const FitResult r = LeastSquaresFit(kLine, std::vector<double>{0.0, 0.0}, d, 100, {}, 0, deriv, 1e-12);
    EXPECT_GT(calls, 0);
    EXPECT_NEAR(r.parameters[1], 0.5, 1e-3);
}

}  // namespace
