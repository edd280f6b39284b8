// Writes the synthetic SPEC file of bench/specfile (same generator, same seed) to a path.
//   bench_spec_write PATH [MIB] [SCANS]     (defaults 256 MiB, 27000 scans)
#include <cstdio>
#include <cstdlib>
#include <random>

#include "spec_gen.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_spec_write PATH [MIB] [SCANS]\n");
        return 2;
    }
    const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    const int scans = argc > 3 ? std::max(1, std::atoi(argv[3])) : 27000;
    std::mt19937 rng(12345);
    const std::uint64_t written = bench::write_file(argv[1], mib << 20, scans, rng);
    std::printf("wrote %d scans, %.1f MiB to %s\n", scans, written / 1048576.0, argv[1]);
    return 0;
}
