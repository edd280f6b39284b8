#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/SpecArithmetic.hpp"

using namespace quarvel::analysis;

namespace {

template <class X, class Y>
struct Curve {
    std::vector<X> x;
    std::vector<Y> y;
    std::span<const X> xs() const { return x; }
    std::span<const Y> ys() const { return y; }
};

}  // namespace

TEST(SpecArithmetic, WorkedExampleReal) {
    Curve<double, double> c{{0, 1, 2, 3, 4, 5, 6}, {0, 1, 5, 10, 5, 1, 0}};
    auto p = search_peak(c.xs(), c.ys());
    EXPECT_EQ(p.value, 10.0);
    EXPECT_EQ(p.position, 3.0);
    EXPECT_EQ(p.index, 3u);
    auto f = search_fwhm(c.xs(), c.ys());
    EXPECT_DOUBLE_EQ(f.fwhm, 2.0);
    EXPECT_DOUBLE_EQ(f.center, 3.0);
    EXPECT_DOUBLE_EQ(search_com(c.xs(), c.ys()), 3.0);
}

TEST(SpecArithmetic, WorkedExampleInteger) {
    Curve<long, long> c{{0, 1, 2, 3, 4, 5, 6}, {0, 1, 5, 10, 5, 1, 0}};
    auto p = search_peak(c.xs(), c.ys());
    EXPECT_EQ(p.value, 10);
    EXPECT_EQ(p.index, 3u);
    auto f = search_fwhm(c.xs(), c.ys());
    EXPECT_EQ(f.fwhm, 2);
    EXPECT_EQ(f.center, 3);
    EXPECT_EQ(search_com(c.xs(), c.ys()), 3);
}

TEST(SpecArithmetic, IntegerQuotientsRoundDown) {
    // hm = 7/2 = 3; crossings 3/7 -> 0 and -11/-7 -> 1; centre 1/2 -> 0.
    Curve<long, long> i{{0, 1, 2}, {0, 7, 0}};
    auto fi = search_fwhm(i.xs(), i.ys());
    EXPECT_EQ(fi.fwhm, 1);
    EXPECT_EQ(fi.center, 0);
    // The same values as reals: crossings 0.5 and 1.5.
    Curve<double, double> r{{0, 1, 2}, {0, 7, 0}};
    auto fr = search_fwhm(r.xs(), r.ys());
    EXPECT_DOUBLE_EQ(fr.fwhm, 1.0);
    EXPECT_DOUBLE_EQ(fr.center, 1.0);
    // Negative quotients round toward minus infinity, not toward zero.
    Curve<long, long> neg{{-3, -2, -1}, {1, 1, 1}};
    EXPECT_EQ(search_com(neg.xs(), neg.ys()), -2);
    Curve<long, long> negfrac{{-1, 0}, {1, 1}};
    EXPECT_EQ(search_com(negfrac.xs(), negfrac.ys()), -1);  // -1/2
}

TEST(SpecArithmetic, RealXWithIntegerY) {
    // Half maximum of integer counts is an integer quotient, the crossings real.
    Curve<double, long> c{{0, 1, 2}, {0, 7, 0}};
    auto f = search_fwhm(c.xs(), c.ys());
    EXPECT_DOUBLE_EQ(f.fwhm, 8.0 / 7.0);  // crossings 3/7 and 11/7
    EXPECT_DOUBLE_EQ(f.center, 1.0);
}

struct FwhmCase {
    const char* name;
    std::vector<double> x, y;
    double fwhm, center;
    std::size_t peak_index;
};

TEST(SpecArithmetic, FwhmEdgeCases) {
    const std::vector<FwhmCase> cases = {
        // lower stops at X[0]; upper between X0 and X1: (5-10)/(4-10) = 5/6
        {"peak at index 0", {0, 1, 2, 3}, {10, 4, 1, 0}, 5.0 / 6.0, 5.0 / 12.0, 0},
        // lower between X2 and X3: 2 + (5-4)/(10-4); upper stops at X[3]
        {"peak at last index", {0, 1, 2, 3}, {0, 1, 4, 10}, 5.0 / 6.0, 31.0 / 12.0, 3},
        {"flat positive", {1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}, 4, 3, 0},
        {"all zero", {1, 2, 3}, {0, 0, 0}, 2, 2, 0},
        {"two equal maxima", {0, 1, 2, 3, 4}, {0, 8, 0, 8, 0}, 1.0, 1.0, 1},
        {"decreasing X", {6, 5, 4, 3, 2, 1, 0}, {0, 1, 5, 10, 5, 1, 0}, 2, 3, 3},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        std::span<const double> xs(c.x), ys(c.y);
        auto p = search_peak(xs, ys);
        EXPECT_EQ(p.index, c.peak_index);
        auto f = search_fwhm(xs, ys);
        EXPECT_DOUBLE_EQ(f.fwhm, c.fwhm);
        EXPECT_DOUBLE_EQ(f.center, c.center);
    }
}

// On a symmetric peak the centre of mass, the FWHM centre and the peak position coincide, so
// only a lopsided one tells them apart.
TEST(SpecArithmetic, AsymmetricPeakTellsComFwhmCentreAndPeakApart) {
    Curve<double, double> c{{0, 1, 2, 3, 4, 5}, {0, 2, 10, 6, 4, 0}};
    auto s = curve_statistics(c.xs(), c.ys());
    EXPECT_DOUBLE_EQ(s.peakpos, 2.0);
    EXPECT_DOUBLE_EQ(s.fwhm, 3.5 - 1.375);   // crossings 1 + 3/8 and 3 + 1/2
    EXPECT_DOUBLE_EQ(s.cfwhm, (3.5 + 1.375) / 2);
    EXPECT_DOUBLE_EQ(s.com, 56.0 / 22.0);  // (2 + 20 + 18 + 16) / 22
    EXPECT_DOUBLE_EQ(search_com(c.xs(), c.ys()), 56.0 / 22.0);
}

TEST(SpecArithmetic, CallerSuppliedPeakIsUsed) {
    Curve<double, double> c{{0, 1, 2, 3, 4}, {0, 8, 0, 8, 0}};
    auto f = search_fwhm(c.xs(), c.ys(), std::optional<double>(8.0), std::optional<std::size_t>(3));
    EXPECT_DOUBLE_EQ(f.fwhm, 1.0);
    EXPECT_DOUBLE_EQ(f.center, 3.0);
}

TEST(SpecArithmetic, DegenerateInputsDoNotFault) {
    Curve<double, double> empty;
    auto s = curve_statistics(empty.xs(), empty.ys());
    EXPECT_EQ(s.points, 0u);
    EXPECT_EQ(s.fwhm, 0.0);
    EXPECT_EQ(search_com(empty.xs(), empty.ys()), 0.0);
    // Zero sum of Y.
    Curve<double, double> z{{1, 2}, {1, -1}};
    EXPECT_EQ(search_com(z.xs(), z.ys()), 0.0);
    // Largest Y negative: the peak is below its own half maximum; no out-of-range read.
    Curve<double, double> negpeak{{0, 1, 2}, {-5, -3, -4}};
    auto f = search_fwhm(negpeak.xs(), negpeak.ys());
    EXPECT_EQ(f.fwhm, 0.0);
    EXPECT_EQ(f.center, 1.0);
    Curve<double, double> neglast{{0, 1, 2}, {-5, -4, -3}};
    EXPECT_EQ(search_fwhm(neglast.xs(), neglast.ys()).center, 2.0);
    // NaN values never become the peak.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Curve<double, double> withnan{{0, 1, 2}, {nan, 4, 1}};
    EXPECT_EQ(search_peak(withnan.xs(), withnan.ys()).index, 1u);
    // Single point.
    Curve<double, double> one{{7}, {3}};
    auto f1 = search_fwhm(one.xs(), one.ys());
    EXPECT_EQ(f1.fwhm, 0.0);
    EXPECT_EQ(f1.center, 7.0);
}

TEST(SpecArithmetic, PanelStatistics) {
    Curve<double, double> c{{0, 1, 2, 3}, {2, 4, 4, 6}};
    auto s = curve_statistics(c.xs(), c.ys());
    EXPECT_EQ(s.points, 4u);
    EXPECT_DOUBLE_EQ(s.ymin, 2);
    EXPECT_DOUBLE_EQ(s.ymax, 6);
    EXPECT_DOUBLE_EQ(s.ymean, 4);
    EXPECT_DOUBLE_EQ(s.ystd, std::sqrt(2.0));  // population, not sample
    EXPECT_DOUBLE_EQ(s.peak, 6);
    EXPECT_DOUBLE_EQ(s.peakpos, 3);
}

// Every value of the panel for curves whose number type or missing points change the rule.
TEST(SpecArithmetic, PanelStatisticsTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The worked example: peak 10 at 3, FWHM 2 at 3, COM 3, min 0, max 10, mean 22/7.
    const double mean = 22.0 / 7.0;
    double ss = 0;
    for (double v : {0, 1, 5, 10, 5, 1, 0}) ss += (v - mean) * (v - mean);
    struct Row {
        const char* name;
        CurveStatistics got;
        double peak, peakpos, fwhm, cfwhm, com, ymin, ymax, ymean, ystd;
    };
    auto stats = [](std::vector<double> x, std::vector<double> y) {
        return curve_statistics(std::span<const double>(x), std::span<const double>(y));
    };
    const std::vector<long> ix{0, 1, 2}, iy{0, 7, 0};
    const std::vector<double> rx{0, 1, 2};
    const Row rows[] = {
        {"reals", stats({0, 1, 2, 3, 4, 5, 6}, {0, 1, 5, 10, 5, 1, 0}), 10, 3, 2, 3, 3, 0, 10, mean,
         std::sqrt(ss / 7)},
        // Integer arrays keep integer quotients: mean 7/3 -> 2, variance 33/3 = 11.
        {"integer X and Y", curve_statistics(std::span<const long>(ix), std::span<const long>(iy)), 7, 1, 1, 0, 1,
         0, 7, 2, std::sqrt(11.0)},
        {"real X, integer Y", curve_statistics(std::span<const double>(rx), std::span<const long>(iy)), 7, 1,
         8.0 / 7.0, 1, 1, 0, 7, 2, std::sqrt(11.0)},
        {"the same values as reals", stats({0, 1, 2}, {0, 7, 0}), 7, 1, 1, 1, 1, 0, 7, 7.0 / 3.0,
         std::sqrt((2 * 49.0 / 9 + 14.0 * 14.0 / 9) / 3)},
        // Points with a NaN take no part, wherever they are: the worked example again.
        {"NaN Y inside the peak", stats({0, 1, 2, 3, 3.5, 4, 5, 6}, {0, 1, 5, 10, nan, 5, 1, 0}), 10, 3, 2, 3, 3, 0,
         10, mean, std::sqrt(ss / 7)},
        {"NaN Y first and last", stats({-1, 0, 1, 2, 3, 4, 5, 6, 7}, {nan, 0, 1, 5, 10, 5, 1, 0, nan}), 10, 3, 2, 3,
         3, 0, 10, mean, std::sqrt(ss / 7)},
        {"NaN X", stats({0, 1, 2, 3, nan, 4, 5, 6}, {0, 1, 5, 10, 7, 5, 1, 0}), 10, 3, 2, 3, 3, 0, 10, mean,
         std::sqrt(ss / 7)},
        {"only NaN", stats({0, 1}, {nan, nan}), 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DOUBLE_EQ(r.got.peak, r.peak);
        EXPECT_DOUBLE_EQ(r.got.peakpos, r.peakpos);
        EXPECT_DOUBLE_EQ(r.got.fwhm, r.fwhm);
        EXPECT_DOUBLE_EQ(r.got.cfwhm, r.cfwhm);
        EXPECT_DOUBLE_EQ(r.got.com, r.com);
        EXPECT_DOUBLE_EQ(r.got.ymin, r.ymin);
        EXPECT_DOUBLE_EQ(r.got.ymax, r.ymax);
        EXPECT_DOUBLE_EQ(r.got.ymean, r.ymean);
        EXPECT_DOUBLE_EQ(r.got.ystd, r.ystd);
    }
    // The plain statistics alone skip NaN too, the first point included.
    const std::vector<double> y{nan, 2, nan, 4};
    const auto ys = y_stats(std::span<const double>(y));
    EXPECT_EQ(ys.min, 2);
    EXPECT_EQ(ys.max, 4);
    EXPECT_EQ(ys.mean, 3);
    EXPECT_EQ(ys.std, 1);
}
