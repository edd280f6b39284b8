// The constrained Levenberg-Marquardt engine: every constraint code and the edge cases of
// bounds, ties, ignored parameters, weights and the even-point first iterations.
#include "fit/Gefit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace quarvel::fit;

// y = a + b*x
const Model kLine = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
    for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] + p[1] * x[k];
};

// A fit run until no step lowers chi-square.
constexpr int kBudget = 10000;
constexpr double kTiny = 0.0;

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

// A parameter felt by the odd points only (as a fast decay is by the points before it dies
// out) does not make the even-point evaluations singular: they take every point instead.
TEST(Gefit, ParameterFeltOnlyByTheOddPointsIsFitted) {
    const Model odd = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k)
            out[k] = p[0] + (static_cast<int>(x[k]) % 2 == 1 ? p[1] * x[k] : 0.0);
    };
    FitData d;
    for (int k = 0; k < 10; ++k) d.x.push_back(k), d.y.push_back(2.0 + (k % 2 ? 0.5 * k : 0.0));
    const FitResult r = LeastSquaresFit(odd, std::vector<double>{1.0, 1.0}, d, 100, {}, 0, {}, 1e-12);
    EXPECT_NEAR(r.parameters[0], 2.0, 1e-6);
    EXPECT_NEAR(r.parameters[1], 0.5, 1e-6);
    EXPECT_TRUE(r.convergence.all_points);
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

namespace {

// How a fit ended is in every result, fulloutput or not.
TEST(Gefit, ConvergenceTellsWhyAndOnWhichPointsTheFitEnded) {
    const FitData d = line_data(3.0, -0.5);
    const std::vector<double> start = {0.0, 1.0};
    // A derivative of the wrong sign sends every step uphill: no step is ever accepted.
    const ModelDeriv uphill = [](std::span<const double>, std::size_t i, std::span<const double> x,
                                 std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? -1.0 : -x[k];
    };
    struct Case {
        const char* name;
        int maxiter;
        double deltachi;
        ModelDeriv deriv;
        StopReason reason;
        bool all_points;
    } cases[] = {
        {"default rule", 100, 0.01, {}, StopReason::DeltaChi, true},
        {"one trial", 1, 0.01, {}, StopReason::Budget, false},  // 20 points, 2 parameters: even points
        {"three trials", 3, 1e-300, {}, StopReason::Budget, true},
        {"uphill", 100, 0.01, uphill, StopReason::Lambda, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult r = LeastSquaresFit(kLine, start, d, c.maxiter, {}, 0, c.deriv, c.deltachi);
        EXPECT_EQ(r.convergence.reason, c.reason) << stop_reason_text(r.convergence.reason);
        EXPECT_EQ(r.convergence.all_points, c.all_points);
        EXPECT_EQ(r.convergence.points, c.all_points ? 20u : 10u);
        EXPECT_GE(r.convergence.evaluations, 1);
    }
    EXPECT_STREQ(stop_reason_text(StopReason::DeltaChi), "chi-square decrease below deltachi");
    EXPECT_STREQ(stop_reason_text(StopReason::Budget), "iteration budget used");
    EXPECT_STREQ(stop_reason_text(StopReason::Lambda), "lambda above 1000");
    // The same figures as fulloutput gives.
    const FitResult full = LeastSquaresFit(kLine, start, d, 100, {}, 0, {}, 0.01, true);
    EXPECT_EQ(full.convergence.evaluations, *full.niter);
    EXPECT_EQ(full.convergence.lastdeltachi, *full.lastdeltachi);
    // The scaled uncertainty is sigma * sqrt(reduced chi-square); a fixed parameter keeps
    // its value in both.
    const FitResult fx = RestreinedLeastSquaresFit(kLine, std::vector<double>{0.0, -0.5}, d, 100,
                                                   {Constraint{}, Constraint{CFIXED}}, 0, {}, 1e-12);
    EXPECT_NEAR(fx.sigma_scaled[0], fx.sigma[0] * std::sqrt(fx.chisq), 1e-15);
    EXPECT_EQ(fx.sigma_scaled[1], -0.5);
}

// Given derivatives carry the parameters tied to the free one, as the difference quotient
// over the resolved vector does.
TEST(Gefit, GivenDerivativesIncludeTheTiedParameters) {
    const std::vector<double> x = {0.0, 1.0, 2.0, 5.0}, y = {1, 2, 0, 4}, w = {1, 2, 1, 0.5};
    const ModelDeriv deriv = [](std::span<const double>, std::size_t i, std::span<const double> xs,
                                std::span<double> out) {
        for (std::size_t k = 0; k < xs.size(); ++k) out[k] = i == 0 ? 1.0 : xs[k];
    };
    const std::vector<double> p = {2.0, 5.0};
    for (const Constraint& c : {Constraint{CFACTOR, 0, -3.0}, Constraint{CDELTA, 0, 7.0}, Constraint{CSUM, 0, 7.0},
                                Constraint{CFREE}}) {
        SCOPED_TRACE(constraint_name(c.code));
        const AlphaBeta num = ChisqAlphaBeta(kLine, p, x, y, w, {Constraint{}, c});
        const AlphaBeta exact = ChisqAlphaBeta(kLine, p, x, y, w, {Constraint{}, c}, deriv);
        ASSERT_EQ(num.nfree, exact.nfree);
        EXPECT_TRUE(exact.alpha.isApprox(num.alpha, 1e-8)) << exact.alpha << "\nvs\n" << num.alpha;
        EXPECT_TRUE(exact.beta.isApprox(num.beta, 1e-8)) << exact.beta << "\nvs\n" << num.beta;
    }
}

// Chi-square, gradient and curvature are the weighted sums of their definition, with given
// and with numerical derivatives, whatever the weights (0 included); a negative weight is
// refused.
TEST(Gefit, ChisqGradientAndCurvatureFollowTheWeights) {
    const std::vector<double> x = {0.0, 1.0, 2.0, 5.0}, y = {1, 2, 0, 4}, p = {2.0, -0.5};
    const ModelDeriv deriv = [](std::span<const double>, std::size_t i, std::span<const double> xs,
                                std::span<double> out) {
        for (std::size_t k = 0; k < xs.size(); ++k) out[k] = i == 0 ? 1.0 : xs[k];
    };
    const std::vector<std::vector<double>> weights = {{1, 1, 1, 1}, {1, 2, 1, 0.5}, {0, 4, 1e-6, 9}};
    for (const auto& w : weights) {
        SCOPED_TRACE(::testing::PrintToString(w));
        double chisq = 0.0;
        Eigen::Matrix2d alpha = Eigen::Matrix2d::Zero();
        Eigen::RowVector2d beta = Eigen::RowVector2d::Zero();
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double r = y[k] - (p[0] + p[1] * x[k]);
            const Eigen::RowVector2d d(1.0, x[k]);
            chisq += w[k] * r * r;
            beta += w[k] * r * d;
            alpha += w[k] * d.transpose() * d;
        }
        for (const bool given : {false, true}) {
            SCOPED_TRACE(given ? "given derivatives" : "numerical derivatives");
            const AlphaBeta ab = ChisqAlphaBeta(kLine, p, x, y, w, Constraints(2), given ? deriv : ModelDeriv{});
            EXPECT_DOUBLE_EQ(ab.chisq, chisq);
            EXPECT_TRUE(ab.alpha.isApprox(alpha, 1e-9)) << ab.alpha << "\nvs\n" << alpha;
            EXPECT_TRUE(ab.beta.isApprox(beta, 1e-9)) << ab.beta << "\nvs\n" << beta;
            EXPECT_EQ(ab.alpha(0, 1), ab.alpha(1, 0));
        }
    }
    try {
        ChisqAlphaBeta(kLine, p, x, y, std::vector<double>{1, -1, 1, 1}, Constraints(2));
        ADD_FAILURE() << "a negative weight was taken";
    } catch (const FitError& e) {
        EXPECT_STREQ(e.what(), "the weight of point 1 is negative");
    }
}

// A bounded parameter well inside wide bounds is the free parameter seen through the
// transform: same value, same uncertainty. A negative factor ties with its sign; the tied
// uncertainty is |k| times the reference's.
TEST(Gefit, BoundTransformAndNegativeFactorInUncertainties) {
    const FitData d = line_data(3.0, 0.5);
    const std::vector<double> start = {1.0, 0.2};
    const FitResult free = RestreinedLeastSquaresFit(kLine, start, d, 1000, {Constraint{}, Constraint{}}, 0, {}, 1e-14);
    for (const Constraint& c : {Constraint{CQUOTED, -1000.0, 1000.0}, Constraint{CQUOTED, 1.0, -0.1}}) {
        SCOPED_TRACE(c.cons1);
        const FitResult b = RestreinedLeastSquaresFit(kLine, start, d, 1000, {Constraint{}, c}, 0, {}, 1e-14);
        EXPECT_NEAR(b.parameters[1], free.parameters[1], 1e-9);
        EXPECT_NEAR(b.sigma[1], free.sigma[1], 1e-6 * free.sigma[1]);
        EXPECT_NEAR(b.sigma[0], free.sigma[0], 1e-6 * free.sigma[0]);
    }
    EXPECT_EQ(getparameters(std::vector<double>{4.0, 9.0}, {Constraint{}, Constraint{CFACTOR, 0, -2.5}}),
              (std::vector<double>{4.0, -10.0}));
    // y = a + b x with b = -2 a: the data (a = 3, b = -6) are met only with the sign kept.
    const FitData neg = line_data(3.0, -6.0);
    const FitResult r = RestreinedLeastSquaresFit(kLine, std::vector<double>{1.0, 0.0}, neg, 100,
                                                  {Constraint{}, Constraint{CFACTOR, 0, -2.0}}, 0, {}, 1e-12);
    EXPECT_NEAR(r.parameters[0], 3.0, 1e-3);
    EXPECT_NEAR(r.parameters[1], -6.0, 2e-3);
    EXPECT_NEAR(r.sigma[1], 2.0 * r.sigma[0], 1e-12);
    EXPECT_GT(r.sigma[1], 0.0);
}

// A trial is the best point moved by the step. Built from the start vector instead, a
// parameter tied to a tied one would keep the value its reference had in the start table,
// and a bounded parameter held at the bound it reached would jump back to its start value.
TEST(Gefit, TrialsStartFromTheBestPoint) {
    // y = p0 + p1 x + p2 x^2 with p1 = 2 p0 and p2 = 3 p1; the table's start value of p1
    // (50) does not satisfy its tie.
    const Model quad = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] + p[1] * x[k] + p[2] * x[k] * x[k];
    };
    FitData d;
    for (int k = 0; k < 30; ++k) {
        const double x = 0.1 * k;
        d.x.push_back(x);
        d.y.push_back(1.5 + 3.0 * x + 9.0 * x * x);
    }
    const Constraints chain = {Constraint{}, Constraint{CFACTOR, 0, 2.0}, Constraint{CFACTOR, 1, 3.0}};
    const FitResult r =
        RestreinedLeastSquaresFit(quad, std::vector<double>{1.0, 50.0, 0.0}, d, kBudget, chain, 0, {}, kTiny);
    EXPECT_NEAR(r.parameters[0], 1.5, 1e-6);
    EXPECT_NEAR(r.parameters[1], 3.0, 1e-6);
    EXPECT_NEAR(r.parameters[2], 9.0, 1e-5);

    // y = a + b x with b bounded to [0, 0.4] from 0.2 (theta 0, B 0.2). The data's slope is
    // chosen so that the first step, theta = (s - 0.2) / (0.2 (1 + lambda)) with the exact
    // derivative, is pi/2: b lands exactly on its bound and is held from then on, while the
    // intercept must still go on to its best value for that slope (3, as sum x = 0).
    const double s_data = 0.2 + 0.2 * 1.001 * std::numbers::pi / 2;
    FitData d2;
    for (int k = -5; k <= 5; ++k) d2.x.push_back(k), d2.y.push_back(3.0 + s_data * k);
    const ModelDeriv exact = [](std::span<const double>, std::size_t i, std::span<const double> x,
                                std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? 1.0 : x[k];
    };
    const FitResult b = RestreinedLeastSquaresFit(kLine, std::vector<double>{0.0, 0.2}, d2, 100,
                                                  {Constraint{}, Constraint{CQUOTED, 0.0, 0.4}}, 0, exact, 1e-12);
    EXPECT_EQ(b.parameters[1], 0.4);
    EXPECT_EQ(b.sigma[1], 0.4);  // held: its value as uncertainty
    EXPECT_NEAR(b.parameters[0], 3.0, 1e-9);
    EXPECT_NE(b.convergence.reason, StopReason::Lambda);
}

}  // namespace

namespace {

// A model that counts its calls, for what the budget allows.
struct Counted {
    Model model;
    int calls = 0;
    Model operator()() {
        return [this](std::span<const double> p, std::span<const double> x, std::span<double> out) {
            ++calls;
            model(p, x, out);
        };
    }
};

// Every trial, refused or accepted, counts against maxiter: with exact derivatives a fit makes
// one model evaluation per curvature evaluation and one per trial, so the calls beyond the
// evaluations are the trials.
TEST(Gefit, RefusedTrialsCountAgainstTheBudget) {
    const FitData d = line_data(3.0, -0.5);
    const ModelDeriv uphill = [](std::span<const double>, std::size_t i, std::span<const double> x,
                                 std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? -1.0 : -x[k];
    };
    const ModelDeriv exact = [](std::span<const double>, std::size_t i, std::span<const double> x,
                                std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? 1.0 : x[k];
    };
    struct Case {
        const char* name;
        int maxiter;
        ModelDeriv deriv;
        StopReason reason;
    } cases[] = {
        // lambda needs 7 refusals from 0.001 to pass 1000: 3 end the fit first
        {"refusals only, small budget", 3, uphill, StopReason::Budget},
        {"refusals only, large budget", 100, uphill, StopReason::Lambda},
        {"accepted steps", 2, exact, StopReason::Budget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counted counted{kLine};
        const FitResult r = LeastSquaresFit(counted(), std::vector<double>{0.0, 1.0}, d, c.maxiter, {}, 0, c.deriv,
                                            1e-300);
        EXPECT_EQ(r.convergence.reason, c.reason) << stop_reason_text(r.convergence.reason);
        EXPECT_LE(counted.calls - r.convergence.evaluations, c.maxiter);
        for (double p : r.parameters) EXPECT_TRUE(std::isfinite(p));
        EXPECT_TRUE(std::isfinite(r.chisq));
    }
}

// The convergence record's lastdeltachi is the relative decrease of the last accepted step,
// whatever ended the fit; fulloutput keeps the traditional value (chi-square of the last
// evaluation when no step after it was accepted).
TEST(Gefit, LastDeltachiIsRelativeWhateverEndedTheFit) {
    const FitData d = line_data(3.0, -0.5);
    const ModelDeriv uphill = [](std::span<const double>, std::size_t i, std::span<const double> x,
                                 std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = i == 0 ? -1.0 : -x[k];
    };
    const FitResult refused = LeastSquaresFit(kLine, std::vector<double>{0.0, 1.0}, d, 100, {}, 0, uphill, 0.01, true);
    ASSERT_EQ(refused.convergence.reason, StopReason::Lambda);
    EXPECT_EQ(refused.convergence.lastdeltachi, 0.0);
    EXPECT_GT(*refused.lastdeltachi, 1.0);  // the absolute chi-square, as before

    // To convergence on exact data, the last evaluation refuses every step: lambda ends it.
    const FitData exact = line_data(3.0, -0.5);
    const FitResult conv = LeastSquaresFit(kLine, std::vector<double>{0.0, 1.0}, exact, kBudget, {}, 0, {}, kTiny);
    EXPECT_GE(conv.convergence.lastdeltachi, 0.0);
    EXPECT_LE(conv.convergence.lastdeltachi, 1.0);
}

// A fit whose stop rule is met on a step over the even points goes on over every point:
// even points at 0, odd ones at 10, a constant model from 0, the even points' minimum (the
// first step gains nothing there); the answer over all points is 5.
TEST(Gefit, StopRuleMetOnTheEvenPointsTakesAStepOnEveryPoint) {
    const Model constant = [](std::span<const double> p, std::span<const double>, std::span<double> out) {
        std::fill(out.begin(), out.end(), p[0]);
    };
    FitData d;
    for (int k = 0; k < 10; ++k) d.x.push_back(k), d.y.push_back(k % 2 ? 10.0 : 0.0);
    for (const double deltachi : {0.01, 0.5}) {
        SCOPED_TRACE(deltachi);
        const FitResult r = LeastSquaresFit(constant, std::vector<double>{0.0}, d, 100, {}, 0, {}, deltachi);
        EXPECT_TRUE(r.convergence.all_points);
        EXPECT_EQ(r.convergence.points, 10u);
        EXPECT_EQ(r.convergence.reason, StopReason::DeltaChi);
        EXPECT_NEAR(r.parameters[0], 5.0, 0.1);
    }
}

// Model values that overflow past an accepted step end the fit with the last parameters
// whose evaluation was finite, never with overflowed numbers or a failure without result.
TEST(Gefit, ParametersLeavingTheFiniteRangeEndTheFitAtTheLastFinitePoint) {
    // The derivative overflows once p0 passes 4; the data pull p0 to 10.
    const Model constant = [](std::span<const double> p, std::span<const double>, std::span<double> out) {
        std::fill(out.begin(), out.end(), p[0]);
    };
    const ModelDeriv blows = [](std::span<const double> p, std::size_t, std::span<const double>,
                                std::span<double> out) {
        std::fill(out.begin(), out.end(), p[0] > 4.0 ? HUGE_VAL : 1.0);
    };
    FitData d;
    for (int k = 0; k < 10; ++k) d.x.push_back(k), d.y.push_back(10.0);
    const FitResult r = LeastSquaresFit(constant, std::vector<double>{1.0}, d, 100, {}, 0, blows, 1e-9);
    EXPECT_EQ(r.convergence.reason, StopReason::NotFinite);
    EXPECT_STREQ(stop_reason_text(r.convergence.reason), "parameters left the finite range");
    ASSERT_EQ(r.parameters.size(), 1u);
    EXPECT_TRUE(std::isfinite(r.parameters[0]));
    EXPECT_LE(r.parameters[0], 4.0);
    EXPECT_TRUE(std::isfinite(r.sigma[0]));
    // Not finite at the start: a failure naming it.
    try {
        LeastSquaresFit(constant, std::vector<double>{5.0}, d, 100, {}, 0, blows);
        FAIL() << "no failure";
    } catch (const FitError& e) {
        EXPECT_NE(std::string(e.what()).find("not finite at the start"), std::string::npos) << e.what();
    }
}

// How far from its minimum a fit ended: near 0 at the minimum, sizeable after too few steps,
// the warning flag following the rule (1 % of chi-square; 1 in chi-square when weighted).
TEST(Gefit, PredictedDecreaseMeasuresTheDistanceToTheMinimum) {
    const Model expo = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] * std::exp(-p[1] * x[k]);
    };
    FitData d;
    for (int k = 0; k < 30; ++k) {
        d.x.push_back(0.2 * k);
        d.y.push_back(100.0 * std::exp(-0.7 * 0.2 * k) + (k % 3 == 0 ? 1.0 : -0.5));
    }
    struct Case {
        const char* name;
        int maxiter;
        double deltachi;
        int weight;
        bool short_of_minimum;
    } cases[] = {
        {"at the minimum", kBudget, kTiny, 0, false},
        {"at the minimum, weighted", kBudget, kTiny, 1, false},
        {"two steps", 2, 0.01, 0, true},
        {"two steps, weighted", 2, 0.01, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult r = LeastSquaresFit(expo, std::vector<double>{50.0, 0.2}, d, c.maxiter, {}, c.weight, {},
                                            c.deltachi);
        EXPECT_EQ(r.convergence.short_of_minimum, c.short_of_minimum) << r.convergence.predicted_decrease;
        if (c.short_of_minimum) EXPECT_GT(r.convergence.predicted_decrease, 0.01);
        else EXPECT_LT(r.convergence.predicted_decrease, 1e-6);
    }
}

// With deltachi 0 a step that moves nothing ends the fit as "parameters settled": a start at
// the exact minimum of noise-free data takes a zero step at once.
TEST(Gefit, AZeroStepAtTheMinimumEndsAsParametersSettled) {
    FitData d;
    for (int k = 0; k < 8; ++k) d.x.push_back(k), d.y.push_back(1.0 + 2.0 * k);
    const FitResult r = LeastSquaresFit(kLine, std::vector<double>{1.0, 2.0}, d, 100, {}, 0, {}, kTiny);
    EXPECT_EQ(r.convergence.reason, StopReason::Settled);
    EXPECT_STREQ(stop_reason_text(r.convergence.reason), "parameters settled");
    EXPECT_EQ(r.parameters, (std::vector<double>{1.0, 2.0}));
    const FitResult dflt = LeastSquaresFit(kLine, std::vector<double>{1.0, 2.0}, d, 100, {}, 0, {}, 0.01);
    EXPECT_EQ(dflt.convergence.reason, StopReason::DeltaChi);
}

}  // namespace

namespace {

// Fits from a start where a rate parameter is barely felt: a step that makes the decay
// complete at every point (the rate then has no influence at all) and a rate whose damping
// vanished with its influence used to end the fit singular or on lambda, far from the
// minimum. Each row's data are the model at `truth` with a fixed scatter.
TEST(Gefit, ParametersThatLoseTheirInfluenceAreStillFitted) {
    struct Case {
        const char* name;
        Model model;
        std::vector<double> x, truth, start;
    };
    const Model rise = [](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) out[k] = p[0] * (1.0 - std::exp(-p[1] * x[k]));
    };
    const Case cases[] = {
        {"saturating rise from rate 1", rise, {1, 2, 3, 5, 7, 10}, {200.0, 0.5}, {1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitData d;
        d.x = c.x;
        d.y.resize(c.x.size());
        c.model(c.truth, d.x, d.y);
        for (std::size_t k = 0; k < d.y.size(); ++k) d.y[k] += k % 2 ? -0.02 * d.y[k] : 0.02 * d.y[k];
        const FitResult r = RestreinedLeastSquaresFit(c.model, c.start, d, kBudget,
                                                      Constraints(c.start.size()), 0, {}, kTiny);
        // The minimum, from the truth.
        const FitResult at = RestreinedLeastSquaresFit(c.model, c.truth, d, kBudget,
                                                       Constraints(c.start.size()), 0, {}, kTiny);
        for (std::size_t i = 0; i < c.start.size(); ++i)
            EXPECT_NEAR(r.parameters[i], at.parameters[i], 1e-6 * std::abs(at.parameters[i])) << i;
    }
}

}  // namespace

namespace {

// A fit whose start leaves a parameter without influence fails with the same error whatever
// the number of parameters after it, and learns it from that parameter's derivative
// instead of computing all the others first (twice: on the even points, then on all).
TEST(Gefit, AParameterWithoutInfluenceAtTheStartFailsAtItsOwnDerivative) {
    constexpr std::size_t kParams = 20;
    Counted counted{[](std::span<const double> p, std::span<const double> x, std::span<double> out) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            out[k] = p[0];
            for (std::size_t i = 2; i < p.size(); ++i) out[k] += p[i] * std::sin(static_cast<double>(i) * x[k]);
        }
    }};
    FitData d;
    for (int k = 0; k < 200; ++k) d.x.push_back(0.05 * k), d.y.push_back(1.0 + std::sin(2.0 * 0.05 * k));
    const std::vector<double> start(kParams, 0.5);
    try {
        RestreinedLeastSquaresFit(counted(), start, d, 100, Constraints(kParams), 0);
        ADD_FAILURE() << "no error";
    } catch (const LinAlgError& e) {
        EXPECT_STREQ(e.what(), "Singular matrix: parameter 1 has no influence on the model");
        EXPECT_EQ(e.parameter, std::optional<std::size_t>(1));
    }
    // f0 and two difference quotients on the even points, then on all of them.
    EXPECT_LE(counted.calls, 10);
}

}  // namespace

namespace {

// The damping schedule alone, without a model: each row a run of trials ('a' accepted, 'r'
// refused, 'p' the point of the last accepted one proved unusable), the lambda after it, and
// whether the fit may go on.
TEST(LambdaSchedule, TenfoldEachWayWithinItsBounds) {
    const struct {
        const char* name;
        std::string trials;
        double lambda;
        bool goes_on;
    } cases[] = {
        {"start", "", 0.001, true},
        {"accepted", "a", 1e-4, true},
        {"refused", "r", 0.01, true},
        {"refused up to the ceiling", "rrrrrr", 1000.0, true},
        {"past the ceiling", "rrrrrrr", 1e4, false},
        {"accepted then refused", "ar", 0.001, true},
        {"a long descent stops at the floor", std::string(400, 'a'), 1e-15, true},
        {"a refusal after it can grow again", std::string(400, 'a') + "r", 1e-14, true},
        {"accepted after refusals", "rra", 0.01, true},
        {"unusable after a refusal", "rrap", 1.0, true},
        {"unusable at 1000", "rrrrrrap", 1e4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaSchedule lambda;
        bool goes_on = true;
        for (const char t : c.trials) {
            if (t == 'a') lambda.accepted();
            else if (t == 'r') goes_on = lambda.refused();
            else goes_on = lambda.accepted_trial_refused();
        }
        EXPECT_DOUBLE_EQ(lambda.value(), c.lambda);
        EXPECT_EQ(goes_on, c.goes_on);
    }
}

}  // namespace
