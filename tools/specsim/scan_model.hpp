// What the simulated SPEC measures: scan plans and Poisson counts of peaks and steps.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "options.hpp"

namespace specsim {

inline constexpr std::size_t kColumns = 6;  // x, Epoch, Seconds, Monitor, Detector, Fluo

struct ScanPlan {
    long number = 0;      // scan number (as in the data file)
    Kind kind = Kind::Peak;  // Peak, Step or Time
    std::string command;  // "ascan  tth 10 20  40 1"
    double xbeg = 0, xend = 0;
    long points = 0;
    double count_time = 1;  // seconds per point
    double centre = 0, width = 1, height = 0, background = 0;

    std::vector<std::string> labels() const;
    // Column labels for SCAN_D_ENV: blanks separate, a label with a blank goes in braces.
    std::string axistitles() const;
    std::string title() const { return "#S " + std::to_string(number) + "  " + command; }
    std::string scantype() const { return kind == Kind::Time ? "16" : "0"; }
};

class ScanModel {
public:
    ScanModel(const Options& options, std::uint64_t seed);

    // The plan of the n-th scan of this run (from 1) with the given scan number.
    ScanPlan plan(long nth, long number);
    // Point k of a scan; `epoch` is the Epoch column, `elapsed` the seconds since the scan began.
    std::array<double, kColumns> point(const ScanPlan& plan, long k, double epoch, double elapsed);
    // A fresh MCA-like spectrum per row, its intensity following the last detector counts.
    std::vector<double> spectrum(std::uint32_t rows, std::uint32_t cols, double rate);

private:
    double poisson(double mean);

    const Options& options_;
    std::mt19937_64 rng_;
};

}  // namespace specsim
