// What the tests' child helper costs per program over a bare spawn and wait: benchmarks time
// children through it (bench_sps, bench_specfile). Run with
//   bench_child --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so the two alternate and their medians compare.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "child.hpp"

extern char** environ;

namespace {

// The floor: posix_spawn of /bin/true with nothing redirected, then waitpid.
void BM_bare_spawn(benchmark::State& state) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
        int st = 0;
        waitpid(pid, &st, 0);
    }
}
BENCHMARK(BM_bare_spawn)->Unit(benchmark::kMicrosecond);

// The helper: PATH lookup, captured outputs, signal defaults, pidfd wait.
void BM_helper_run(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(testutil::run("/bin/true", {}).status);
}
BENCHMARK(BM_helper_run)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
