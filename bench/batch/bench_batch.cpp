// quarvel-cli fit --scans over a generated file: one thread against all processors.
//
//   bench_batch [SCANS] [POINTS] [ROUNDS]     (defaults 1000 scans of 200 points, 5 rounds)
//
// Writes a SPEC file of SCANS peak scans into a fresh temporary directory (removed at the
// end), then runs `quarvel-cli fit FILE --scans 1:SCANS --y det --jobs J` for J = 1 and J =
// the number of processors, interleaved (1, N, 1, N, ...) so that a busy neighbour on the
// machine slows both alike, and prints the median wall and processor time of each, the
// speed-up and whether the two tables are identical. On a machine busier than its processors
// the wall times follow the share the scheduler grants, not the work: read the processor
// times beside them.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "bench_support.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchutil::median;

namespace {

// A Gaussian peak on a sloped background with Poisson-like noise; its position, width and
// height drift from scan to scan.
void write_scan(std::ostream& out, int number, int points, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 1.0);
    const double centre = 10 + 0.001 * number, fwhm = 0.3 + 0.0001 * number, height = 1000 + number;
    out << "\n#S " << number << "  ascan  th 8 12  " << points - 1 << " 1\n#N 3\n#L Theta  Monitor  det\n";
    for (int p = 0; p < points; ++p) {
        const double x = 8 + 4.0 * p / (points - 1);
        const double d = (x - centre) / fwhm;
        const double y = 50 + 2 * x + height * std::exp(-4 * std::log(2.0) * d * d);
        out << x << ' ' << 100000 << ' ' << std::max(0.0, std::round(y + std::sqrt(y) * noise(rng))) << '\n';
    }
}

// Runs quarvel-cli: its wall and processor times and the table; a negative wall time when it
// fails otherwise than by rows that failed (exit status 3: a fit of a noisy scan may).
struct Run {
    double wall = -1;
    double cpu = 0;  // user + system time of the child
    std::string table;
};
Run run(const std::vector<std::string>& args) {
    const auto cpu_of_children = [] {
        rusage u{};
        ::getrusage(RUSAGE_CHILDREN, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const double cpu0 = cpu_of_children();
    const auto t0 = Clock::now();
    auto r = testutil::run(testutil::bin("quarvel-cli"), args);
    Run out;
    out.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r.status != 0 && r.status != 3) out.wall = -1;
    out.cpu = cpu_of_children() - cpu0;
    out.table = std::move(r.out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int scans = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int points = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;

    std::string dir_templ = (fs::temp_directory_path() / "quarvel-bench-XXXXXX").string();
    if (!::mkdtemp(dir_templ.data())) return 1;
    const fs::path dir = dir_templ;
    const fs::path file = dir / "many.spec";
    {
        std::ofstream out(file);
        out << "#F many.spec\n#E 1765680000\n#D Mon Dec 14 06:00:00 2026\n";
        std::mt19937 rng(2026);
        for (int s = 1; s <= scans; ++s) write_scan(out, s, points, rng);
    }
    // No user's fit defaults take part.
    ::setenv("HOME", dir.c_str(), 1);

    const std::vector<int> jobs = {1, cores};
    std::vector<std::vector<double>> times(jobs.size()), cpu(jobs.size());
    std::vector<std::string> tables(jobs.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            Run one = run({"fit", file.string(), "--scans", "1:" + std::to_string(scans), "--y", "det", "--jobs",
                           std::to_string(jobs[j])});
            if (one.wall < 0) {
                std::fprintf(stderr, "bench_batch: quarvel-cli failed\n");
                fs::remove_all(dir);
                return 1;
            }
            times[j].push_back(one.wall);
            cpu[j].push_back(one.cpu);
            tables[j] = std::move(one.table);
        }
    const std::string& table = tables[0];
    const bool same = tables[0] == tables[1];
    int failed = 0;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line))
        if (line.find("\tok\t") == std::string::npos) ++failed;
    std::printf("%d fits of %d-point scans, %d processors, median of %d interleaved runs:\n", scans, points, cores,
                rounds);
    for (std::size_t j = 0; j < jobs.size(); ++j)
        std::printf("  --jobs %-3d %8.3f s wall (%.2f ms per fit), %.3f s processor time\n", jobs[j],
                    median(times[j]), 1000 * median(times[j]) / scans, median(cpu[j]));
    std::printf("  speed-up %.2f; tables %s; %d fits failed\n", median(times[0]) / median(times[1]),
                same ? "identical" : "DIFFER", failed);
    fs::remove_all(dir);
    return same ? 0 : 1;
}
