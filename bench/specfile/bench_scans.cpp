// `quarvel-cli scans` against `wc -l` on a large SPEC file, as a user runs both.
//
//   bench_scans [MIB] [SCANS] [--file PATH] [--rounds N]     (defaults 256 MiB, 27000 scans, 7 rounds)
//
// Writes the file into a fresh temporary directory (removed at the end) unless --file names
// one to use (written there first when it does not exist, and kept). With a warm page cache,
// runs the two programs interleaved (wc, scans, wc, scans ...), their output thrown away,
// and reports the median wall time of each and their ratio, then the memory the reader's
// index of the file holds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "spec_gen.hpp"
#include "specfile/specfile.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchutil::median;
using benchutil::timed_run;

int main(int argc, char** argv) {
    std::uint64_t mib = 256;
    int scans = 27000, rounds = 7;
    fs::path keep;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--file" && i + 1 < argc) keep = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else positional.push_back(a);
    }
    if (positional.size() > 0) mib = std::strtoull(positional[0].c_str(), nullptr, 10);
    if (positional.size() > 1) scans = std::max(1, std::atoi(positional[1].c_str()));
    const char* cli_env = std::getenv("QUARVEL_CLI");
    const std::string cli = cli_env ? cli_env : QUARVEL_BIN_DIR "/quarvel-cli";

    fs::path dir, file = keep;
    if (keep.empty()) {
        std::string templ = (fs::temp_directory_path() / "quarvel-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return 1;
        dir = templ;
        file = dir / "big.spec";
    }
    if (!fs::exists(file)) {
        std::mt19937 rng(12345);
        const auto t0 = Clock::now();
        const std::uint64_t written = bench::write_file(file, mib << 20, scans, rng);
        std::printf("generated %d scans, %.1f MiB in %.1f s\n", scans, written / 1048576.0,
                    std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const std::vector<std::string> wc = {"wc", "-l", file.string()};
    const std::vector<std::string> list = {cli, "scans", file.string()};
    timed_run(wc, "bench_scans");  // warm the page cache and both programs
    timed_run(list, "bench_scans");
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        a.push_back(timed_run(wc, "bench_scans"));
        b.push_back(timed_run(list, "bench_scans"));
    }
    const double size = static_cast<double>(fs::file_size(file));
    const double ma = median(a), mb = median(b);
    std::printf("file                %.1f MiB\n", size / 1048576.0);
    std::printf("wc -l               %.3f s  (median of %d)\n", ma, rounds);
    std::printf("quarvel-cli scans   %.3f s  (median of %d)\n", mb, rounds);
    std::printf("ratio               %.2f x wc -l\n", mb / ma);
    {
        const specfile::File f(file);
        std::printf("index memory        %.2f MiB for %zu scans\n", f.index_bytes() / 1048576.0, f.scanno());
    }
    if (!dir.empty()) fs::remove_all(dir);
    return 0;
}
