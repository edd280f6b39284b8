// Indexing speed and memory of the SPEC file reader on a large synthetic file.
//
//   bench_specfile [MIB] [SCANS]     (defaults 1100 MiB, 50000 scans; QUARVEL_BENCH_SPEC_MB too)
//
// Writes the file into a fresh temporary directory (removed at the end), then measures with a
// warm page cache: `wc -l` on the file, indexing it, reading one scan's data after indexing,
// update() after one more scan is appended, and the memory that indexing takes.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "child.hpp"
#include "spec_gen.hpp"
#include "specfile/specfile.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

double run_wc(const fs::path& file) {
    auto t0 = Clock::now();
    testutil::run("wc", {"-l", file.string()});
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1100;
    if (const char* env = std::getenv("QUARVEL_BENCH_SPEC_MB")) mib = std::strtoull(env, nullptr, 10);
    if (argc > 1) mib = std::strtoull(argv[1], nullptr, 10);
    const int scans = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::uint64_t target = mib << 20;

    std::string dir_templ = (fs::temp_directory_path() / "quarvel-bench-XXXXXX").string();
    if (!::mkdtemp(dir_templ.data())) return 1;
    const fs::path dir = dir_templ;
    const fs::path file = dir / "big.spec";

    std::mt19937 rng(12345);
    {
        auto t0 = Clock::now();
        const std::uint64_t written = bench::write_file(file, target, scans, rng);
        std::printf("generated %d scans, %.1f MiB in %.1f s\n", scans, written / 1048576.0, seconds_since(t0));
    }
    const double size = static_cast<double>(fs::file_size(file));

    run_wc(file);  // warm the page cache
    double wc = 1e9, index = 1e9;
    for (int i = 0; i < 3; ++i) wc = std::min(wc, run_wc(file));

    long base_rss = status_kib("VmRSS:");
    {
        std::ofstream("/proc/self/clear_refs") << "5";  // reset the peak RSS
    }
    auto t0 = Clock::now();
    auto f = std::make_unique<specfile::File>(file);
    index = seconds_since(t0);
    const long peak = status_kib("VmHWM:");
    for (int i = 0; i < 2; ++i) {
        auto t = Clock::now();
        specfile::File again(file);
        index = std::min(index, seconds_since(t));
    }

    t0 = Clock::now();
    auto scan = (*f)[f->scanno() / 2];
    const auto data = scan.data();
    const double access = seconds_since(t0);

    {
        std::string one;
        bench::write_scan(one, scans + 1, 100, 8, rng);
        std::ofstream(file, std::ios::binary | std::ios::app) << one;
    }
    t0 = Clock::now();
    const int changed = f->update();
    const double update = seconds_since(t0);
    t0 = Clock::now();
    const int unchanged = f->update();
    const double noop = seconds_since(t0);

    std::printf("file           %.1f MiB, %zu scans\n", size / 1048576.0, f->scanno());
    std::printf("wc -l          %.3f s  (%.0f MiB/s)\n", wc, size / wc / 1048576.0);
    std::printf("index          %.3f s  (%.0f MiB/s, %.2f of wc -l's speed)\n", index, size / index / 1048576.0,
                wc / index);
    std::printf("index memory   %.2f MiB held (%.3f%% of the file); peak RSS growth while indexing %.2f MiB (%.3f%%)\n",
                f->index_bytes() / 1048576.0, 100.0 * f->index_bytes() / size, (peak - base_rss) / 1024.0,
                100.0 * (peak - base_rss) * 1024.0 / size);
    std::printf("one scan       %.3f ms  (scan %s: %zu lines x %zu columns)\n", access * 1e3, scan.key().c_str(),
                data.lines(), data.columns());
    std::printf("update         %.3f ms after appending one scan (returned %d, now %zu scans); %.3f ms unchanged "
                "(returned %d)\n",
                update * 1e3, changed, f->scanno(), noop * 1e3, unchanged);
    f.reset();
    fs::remove_all(dir);
    return 0;
}
