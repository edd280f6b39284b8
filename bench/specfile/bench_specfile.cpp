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
#include "specfile/specfile.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed seconds on the steady clock, which wall-clock adjustments do not move.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Returns the number after `key` on the first line of /proc/self/status that starts with it; the
// VmRSS and VmHWM lines give it in kB. Returns -1 when no line matches or the file cannot be read.
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

// Appends at most 7 significant digits in the shorter of fixed or scientific form, with no
// terminator; for example 12345.678 becomes "12345.68".
void append_number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
    out.append(buf, r.ptr);
}

// One scan: a header like SPEC's and `points` data lines of `cols` values.
void write_scan(std::string& out, int number, int points, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    // The leading newline leaves a blank line before each #S line.
    out += "\n#S " + std::to_string(number) + "  ascan  th 10 12  " + std::to_string(points - 1) + " 1\n";
    out += "#D Mon Dec 14 06:00:00 2026\n#T 1  (Seconds)\n#G0 0 0 1 0 0 1 0 0 0 0 0 0 50 0 0.1 0 68 68 50 -1 1 1\n";
    out += "#Q 1 1 1\n#P0 14.2215 28.443 90 0 0.5 1.25 -0.75 8.979\n#N " + std::to_string(cols) + "\n#L Theta";
    for (int c = 1; c < cols; ++c) out += "  C" + std::to_string(c);
    out += '\n';
    for (int p = 0; p < points; ++p) {
        // The first column steps evenly from 10 toward 12 without reaching it: with 4 points it is
        // 10, 10.5, 11 and 11.5.
        append_number(out, 10 + 2.0 * p / points);
        for (int c = 1; c < cols; ++c) {
            out += ' ';
            // Every third column is a float; the others are whole numbers from 0 to 99999, so
            // lines mix both forms.
            if (c % 3 == 0) append_number(out, u(rng) * 1e5);
            else out += std::to_string(static_cast<int>(u(rng) * 100000));
        }
        out += '\n';
    }
}

// The time includes spawning and reaping `wc`, not only its reading of the file.
double run_wc(const fs::path& file) {
    auto t0 = Clock::now();
    testutil::run("wc", {"-l", file.string()});
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1100;
    // The size is chosen in order: the default, then the environment variable, then argv[1]. Text
    // that does not parse gives 0.
    if (const char* env = std::getenv("QUARVEL_BENCH_SPEC_MB")) mib = std::strtoull(env, nullptr, 10);
    if (argc > 1) mib = std::strtoull(argv[1], nullptr, 10);
    const int scans = argc > 2 ? std::atoi(argv[2]) : 50000;
    // The size in bytes: 1100 MiB is 1153433600.
    const std::uint64_t target = mib << 20;

    std::string dir_templ = (fs::temp_directory_path() / "quarvel-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself; on failure the program ends with 1 before
    // anything is written.
    if (!::mkdtemp(dir_templ.data())) return 1;
    const fs::path dir = dir_templ;
    const fs::path file = dir / "big.spec";

    // Mixed sizes: most scans short, some long, the mean chosen to reach the target size.
    std::mt19937 rng(12345);
    {
        auto t0 = Clock::now();
        std::ofstream out(file, std::ios::binary);
        out << "#F big.spec\n#E 1765680000\n#D Mon Dec 14 06:00:00 2026\n#C bench  User = nobody\n"
               "#O0 Theta  Two Theta  Chi  Phi  Slit Gap  Sample X  Sample Y  Energy\n";
        std::string buf;
        std::uint64_t written = 0;
        // With the defaults this is 1153433600 / 50000, about 23068 bytes per scan.
        const double mean_bytes = static_cast<double>(target) / scans;
        std::uniform_int_distribution<int> cols_d(6, 16);
        std::exponential_distribution<double> size_d(1.0);
        for (int s = 1; s <= scans; ++s) {
            const int cols = cols_d(rng);
            // This is a rough estimate of about 7 bytes per value, used only to turn a byte goal
            // into a point count.
            const double line_bytes = 7.0 * cols;
            // The test keeps the unsigned subtraction from wrapping once the flushed bytes pass
            // the target. `written` only grows at each flush, so the estimate lags by up to 8 MiB.
            const double remaining = static_cast<double>(target > written ? target - written : 0);
            // This is the fair share of what remains, times an exponential draw of mean 1, capped
            // at 40 means. For the first scan, a draw of 0.3 gives about 6920 bytes.
            const double want = std::min(remaining / (scans - s + 1) * size_d(rng), 40 * mean_bytes);
            // At least one point: 6920 bytes at 10 columns (70 bytes a line) gives 98 points.
            const int points = std::max(1, static_cast<int>(want / line_bytes));
            write_scan(buf, s, points, cols, rng);
            // Flushing every 8 MiB bounds the memory used to build the file.
            if (buf.size() > (8u << 20)) {
                out << buf;
                written += buf.size();
                buf.clear();
            }
        }
        out << buf;
        written += buf.size();
        std::printf("generated %d scans, %.1f MiB in %.1f s\n", scans, written / 1048576.0, seconds_since(t0));
    }
    const double size = static_cast<double>(fs::file_size(file));

    // This first run is not recorded; it only loads the file into the page cache.
    run_wc(file);  // warm the page cache
    double wc = 1e9, index = 1e9;
    // The best of three runs is kept, as for indexing below.
    for (int i = 0; i < 3; ++i) wc = std::min(wc, run_wc(file));

    long base_rss = status_kib("VmRSS:");
    {
        // On Linux, writing 5 resets VmHWM to the current RSS, so the peak read next measures
        // growth from this point only.
        std::ofstream("/proc/self/clear_refs") << "5";  // reset the peak RSS
    }
    auto t0 = Clock::now();
    auto f = std::make_unique<specfile::File>(file);
    index = seconds_since(t0);
    // The peak is read after the first build only; the two builds below are for timing and are not
    // counted.
    const long peak = status_kib("VmHWM:");
    for (int i = 0; i < 2; ++i) {
        auto t = Clock::now();
        specfile::File again(file);
        index = std::min(index, seconds_since(t));
    }

    t0 = Clock::now();
    // The middle scan by index, for example 25000 of 50000. The time covers the lookup and the
    // data() read.
    auto scan = (*f)[f->scanno() / 2];
    const auto data = scan.data();
    const double access = seconds_since(t0);

    {
        std::string one;
        write_scan(one, scans + 1, 100, 8, rng);
        // The temporary stream is closed at the end of this statement, so the appended bytes are
        // in the file before update() runs.
        std::ofstream(file, std::ios::binary | std::ios::app) << one;
    }
    t0 = Clock::now();
    const int changed = f->update();
    const double update = seconds_since(t0);
    t0 = Clock::now();
    // A second call with nothing new appended measures the cost when the file is unchanged.
    const int unchanged = f->update();
    const double noop = seconds_since(t0);

    std::printf("file           %.1f MiB, %zu scans\n", size / 1048576.0, f->scanno());
    std::printf("wc -l          %.3f s  (%.0f MiB/s)\n", wc, size / wc / 1048576.0);
    std::printf("index          %.3f s  (%.0f MiB/s, %.2f of wc -l's speed)\n", index, size / index / 1048576.0,
                wc / index);
    // VmHWM and VmRSS are in KiB, so dividing by 1024 gives MiB, and multiplying by 1024 gives
    // bytes for the percentage of the file size.
    std::printf("index memory   %.2f MiB held (%.3f%% of the file); peak RSS growth while indexing %.2f MiB (%.3f%%)\n",
                f->index_bytes() / 1048576.0, 100.0 * f->index_bytes() / size, (peak - base_rss) / 1024.0,
                100.0 * (peak - base_rss) * 1024.0 / size);
    std::printf("one scan       %.3f ms  (scan %s: %zu lines x %zu columns)\n", access * 1e3, scan.key().c_str(),
                data.lines(), data.columns());
    std::printf("update         %.3f ms after appending one scan (returned %d, now %zu scans); %.3f ms unchanged "
                "(returned %d)\n",
                update * 1e3, changed, f->scanno(), noop * 1e3, unchanged);
    // The reader is released before its file and directory are removed.
    f.reset();
    fs::remove_all(dir);
    return 0;
}
