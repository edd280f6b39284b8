// Opening a NeXus file of many entries through quarvel-cli against the SPEC file of the same
// scans, as a user runs it: `scans FILE` (every scan listed), then `stats FILE` (the last
// scan's default curve).
//
//   bench_nexus [SCANS] [--rounds N] [--keep DIR]     (defaults 10000 scans, 7 rounds)
//
// Writes both files (SCANS scans of 3 counters and 21 points each) into a fresh temporary
// directory, removed at the end (with --keep, into DIR as many.spec and many.nxs, kept there
// for a profiler). With a warm page cache, runs SPEC and NeXus interleaved
// (spec, nexus, spec, nexus ...), output thrown away, and reports the medians and ratios.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "h5write.hpp"

namespace fs = std::filesystem;

using benchutil::median;
using benchutil::timed_run_times;

int main(int argc, char** argv) {
    int scans = 10000, rounds = 7;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else scans = std::max(1, std::atoi(a.c_str()));
    }
    const char* cli_env = std::getenv("QUARVEL_CLI");
    const std::string cli = cli_env ? cli_env : QUARVEL_BIN_DIR "/quarvel-cli";
    std::string templ = (fs::temp_directory_path() / "quarvel-bench-XXXXXX").string();
    if (!keep.empty()) {
        fs::create_directories(keep);
        templ = keep;
    } else if (!::mkdtemp(templ.data())) {
        return 1;
    }
    const fs::path dir = templ, spec = dir / "many.spec", nexus = dir / "many.nxs";
    {
        std::ofstream out(spec);
        h5w::Node f = h5w::create(nexus);
        out << "#F many.spec\n#E 1700000000\n\n";
        char buf[128];
        for (int s = 1; s <= scans; ++s) {
            std::vector<double> th, mon, det;
            for (int i = 0; i <= 20; ++i) {
                th.push_back(0.1 * i);
                mon.push_back(1000 + i % 3);
                det.push_back(std::round(10 + 500 * std::exp(-0.5 * std::pow((i - 10 - s % 5) / 2.0, 2))));
            }
            out << "#S " << s << " ascan th 0 2 20 1\n#N 3\n#L th  mon  det\n";
            for (std::size_t i = 0; i < th.size(); ++i) {
                std::snprintf(buf, sizeof buf, "%.12g %.12g %.12g\n", th[i], mon[i], det[i]);
                out << buf;
            }
            out << "\n";
            h5w::scan_entry(f, "scan_" + std::to_string(s), "ascan th 0 2 20 1", {"th", th}, {"det", det}, {{"mon", mon}});
        }
    }
    std::printf("%d scans: SPEC %.1f MiB, NeXus %.1f MiB\n", scans, fs::file_size(spec) / 1048576.0,
                fs::file_size(nexus) / 1048576.0);
    for (const char* cmd : {"scans", "stats"}) {
        const std::vector<std::string> a = {cli, cmd, spec.string()}, b = {cli, cmd, nexus.string()};
        timed_run_times(a, "bench_nexus");
        timed_run_times(b, "bench_nexus");
        std::vector<double> wa, wb, ca, cb;
        for (int r = 0; r < rounds; ++r) {
            const auto x = timed_run_times(a, "bench_nexus"), y = timed_run_times(b, "bench_nexus");
            wa.push_back(x.wall);
            ca.push_back(x.cpu);
            wb.push_back(y.wall);
            cb.push_back(y.cpu);
        }
        std::printf("%-6s wall: SPEC %.3f s  NeXus %.3f s  ratio %.2f;  cpu: SPEC %.3f s  NeXus %.3f s  ratio %.2f"
                    "  (medians of %d)\n",
                    cmd, median(wa), median(wb), median(wb) / median(wa), median(ca), median(cb),
                    median(cb) / median(ca), rounds);
        std::fflush(stdout);
    }
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
