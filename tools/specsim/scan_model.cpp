/*
 * Produces the simulated measurements. plan draws each scan's range, shape and command, point
 * turns a plan into one row of SCAN_D, and spectrum fills the MCA-like array. Every draw comes
 * from one mt19937_64 seeded at construction, so a seed repeats its values only for the same order
 * of calls. The model keeps a reference to Options, which must outlive it.
 */
#include "scan_model.hpp"

#include <cmath>
#include <cstdio>

namespace specsim {

std::vector<std::string> ScanPlan::labels() const {
    return {kind == Kind::Time ? "Time" : "Two Theta", "Epoch", "Seconds", "Monitor", "Detector", "Fluo"};
}

std::string ScanPlan::axistitles() const {
    std::string out;
    for (const auto& label : labels()) {
        if (!out.empty()) out += ' ';
        out += label.find(' ') == std::string::npos ? label : "{" + label + "}";
    }
    return out;
}

ScanModel::ScanModel(const Options& options, std::uint64_t seed) : options_(options), rng_(seed) {}

double ScanModel::poisson(double mean) {
    // Negative, zero and NaN means all give 0, since the negated test is also true for NaN.
    if (!(mean > 0)) return 0;
    // Large means: the normal approximation, rounded, avoids the slow exact sampler.
    if (mean > 1e6) return std::max(0.0, std::round(std::normal_distribution<double>(mean, std::sqrt(mean))(rng_)));
    return static_cast<double>(std::poisson_distribution<long>(mean)(rng_));
}

ScanPlan ScanModel::plan(long nth, long number) {
    ScanPlan p;
    p.number = number;
    p.points = options_.points;
    p.count_time = options_.count_time;
    switch (options_.kind) {
        case Kind::Mix: p.kind = nth % 2 == 1 ? Kind::Peak : Kind::Step; break;
        default: p.kind = options_.kind;
    }
    std::uniform_real_distribution<double> u(0.0, 1.0);
    char buf[160];
    if (p.kind == Kind::Time) {
        std::snprintf(buf, sizeof buf, "timescan %g 0", options_.count_time);
        p.xbeg = p.xend = 0;
        p.centre = 0;
        p.width = 1;
    } else {
        // The start is drawn from 5 to 30 and the span from 2 to 6, both rounded to 0.01. The
        // centre falls in the middle 40% of the range, so a range of 10 to 14 puts it between 11.2
        // and 12.8. The width is a sixth to a fourteenth of the span.
        p.xbeg = std::round(100 * (5 + 25 * u(rng_))) / 100;
        p.xend = p.xbeg + std::round(100 * (2 + 4 * u(rng_))) / 100;
        const double span = p.xend - p.xbeg;
        p.centre = p.xbeg + span * (0.3 + 0.4 * u(rng_));
        p.width = span / (6 + 8 * u(rng_));
        std::snprintf(buf, sizeof buf, "ascan  tth %g %g  %ld %g", p.xbeg, p.xend, p.points - 1, options_.count_time);
    }
    p.command = buf;
    p.height = 2000 + 8000 * u(rng_);
    p.background = 20 + 80 * u(rng_);
    return p;
}

std::array<double, kColumns> ScanModel::point(const ScanPlan& p, long k, double epoch, double elapsed) {
    double x;
    double shape;
    if (p.kind == Kind::Time) {
        x = std::round(elapsed * 1000) / 1000;
        shape = 0.5 + 0.4 * std::sin(elapsed / 5.0);
    } else {
        x = p.xbeg + (p.xend - p.xbeg) * static_cast<double>(k) / static_cast<double>(p.points - 1);
        x = std::round(x * 1e4) / 1e4;
        const double z = (x - p.centre) / p.width;
        // The peak is a Gaussian whose full width at half maximum is width, since z = 0.5 gives
        // exp(-ln 2) = 0.5. The step is an erf edge rising from 0 to 1, passing 0.5 at centre.
        shape = p.kind == Kind::Peak ? std::exp(-4 * std::log(2.0) * z * z) : 0.5 * (1 + std::erf(z));
    }
    const double monitor = poisson(options_.monitor);
    // Dividing the drawn monitor by its mean makes Detector and Fluo follow it: 10100 counts
    // against a mean of 10000 raise both means by 1%.
    const double scale = monitor / options_.monitor;
    const double detector = poisson((p.background + p.height * shape) * scale);
    const double fluo = poisson((10 + 0.2 * p.height * shape) * scale);
    // SPEC writes whole seconds; the wall clock keeps its fraction, to time a point's journey.
    return {x, options_.wall_epoch ? epoch : std::floor(epoch), options_.count_time, monitor, detector, fluo};
}

std::vector<double> ScanModel::spectrum(std::uint32_t rows, std::uint32_t cols, double rate) {
    std::vector<double> out(std::size_t{rows} * cols);
    const double n = cols;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            const double x = c;
            auto line = [&](double at, double height) {
                const double z = (x - at * n) / std::max(1.0, n / 60);
                return height * std::exp(-0.5 * z * z);
            };
            // Row r is scaled by 1 + 0.2r. The falling background carries two lines at 30% and 60%
            // of the columns with sigma max(1, cols/60), so 1200 columns put them at channels 360
            // and 720 with sigma 20.
            const double mean = (1 + 0.2 * r) * (5 * std::exp(-x / n * 3) + rate * (line(0.3, 1.0) + line(0.6, 0.4)));
            out[std::size_t{r} * cols + c] = poisson(mean);
        }
    }
    return out;
}

}  // namespace specsim
