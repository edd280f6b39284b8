// Command line of specsim.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sps/types.hpp"

namespace specsim {

// Bad command line: one line on stderr, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Kind { Peak, Step, Time, Mix };

struct Options {
    bool help = false;
    bool version = false;
    bool cleanup = false;
    bool quiet = false;
    std::string name;
    long scans = 0;           // 0: forever
    long points = 41;
    long interval_ms = 500;   // between points
    long pause_ms = 2000;     // between scans
    double count_time = 1.0;  // nominal seconds per point, written in the Seconds column
    double monitor = 10000;   // mean monitor counts per point
    std::uint32_t rows = 1024;
    Kind kind = Kind::Mix;
    std::string plotlist = "4";
    std::optional<std::string> datafile;
    std::vector<long> abort_scans;  // scans of this run (from 1) aborted halfway
    std::optional<std::pair<std::uint32_t, std::uint32_t>> mca;  // rows, columns
    std::string mca_name = "MCA_DATA";
    sps::Type mca_type = sps::ULONG;
    std::string calibration = "0:0.01:0";
    std::uint64_t seed = 0;  // 0: from the clock
    bool wall_epoch = false;  // Epoch column in seconds since 1970 (without a data file)
};

// Throws UsageError naming the option and the problem.
Options parse_options(const std::vector<std::string>& args);
const char* usage();

}  // namespace specsim
