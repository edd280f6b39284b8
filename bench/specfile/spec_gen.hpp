// A synthetic SPEC data file for the reader's benchmarks: scans with a header like SPEC's and
// data lines of 6 to 16 columns, most scans short and some long, close to a given size.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace bench {

inline void append_number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
    out.append(buf, r.ptr);
}

// One scan: a header like SPEC's and `points` data lines of `cols` values.
inline void write_scan(std::string& out, int number, int points, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    out += "\n#S " + std::to_string(number) + "  ascan  th 10 12  " + std::to_string(points - 1) + " 1\n";
    out += "#D Mon Dec 14 06:00:00 2026\n#T 1  (Seconds)\n#G0 0 0 1 0 0 1 0 0 0 0 0 0 50 0 0.1 0 68 68 50 -1 1 1\n";
    out += "#Q 1 1 1\n#P0 14.2215 28.443 90 0 0.5 1.25 -0.75 8.979\n#N " + std::to_string(cols) + "\n#L Theta";
    for (int c = 1; c < cols; ++c) out += "  C" + std::to_string(c);
    out += '\n';
    for (int p = 0; p < points; ++p) {
        append_number(out, 10 + 2.0 * p / points);
        for (int c = 1; c < cols; ++c) {
            out += ' ';
            if (c % 3 == 0) append_number(out, u(rng) * 1e5);
            else out += std::to_string(static_cast<int>(u(rng) * 100000));
        }
        out += '\n';
    }
}

// Writes `scans` scans of about `target` bytes in all to `file`; returns the bytes written.
// `rng` goes on from where the file ends, for callers that append more scans.
inline std::uint64_t write_file(const std::filesystem::path& file, std::uint64_t target, int scans, std::mt19937& rng) {
    std::ofstream out(file, std::ios::binary);
    out << "#F big.spec\n#E 1765680000\n#D Mon Dec 14 06:00:00 2026\n#C bench  User = nobody\n"
           "#O0 Theta  Two Theta  Chi  Phi  Slit Gap  Sample X  Sample Y  Energy\n";
    std::string buf;
    std::uint64_t written = 0;
    const double mean_bytes = static_cast<double>(target) / scans;
    std::uniform_int_distribution<int> cols_d(6, 16);
    std::exponential_distribution<double> size_d(1.0);
    for (int s = 1; s <= scans; ++s) {
        const int cols = cols_d(rng);
        const double line_bytes = 7.0 * cols;
        const double remaining = static_cast<double>(target > written ? target - written : 0);
        const double want = std::min(remaining / (scans - s + 1) * size_d(rng), 40 * mean_bytes);
        const int points = std::max(1, static_cast<int>(want / line_bytes));
        write_scan(buf, s, points, cols, rng);
        if (buf.size() > (8u << 20)) {
            out << buf;
            written += buf.size();
            buf.clear();
        }
    }
    out << buf;
    written += buf.size();
    return written;
}

}  // namespace bench
