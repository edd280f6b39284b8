// The peak estimate on a curve whose pre-fit cannot succeed: the 10,201-point hklmesh scan
// 17.1 of 33bm_spec.dat read as one curve (H as x: every H repeats 101 times, so the
// estimate's narrow start widths leave the first peak's position without influence),
// against its own peak search as the floor. Run with
//   bench_estimate --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so the two alternate and their medians compare; to compare two builds, run their
// binaries in turn (A, B, A, B) and take the medians of each.
#include "fit/DravikCore.hpp"

#include <benchmark/benchmark.h>
#include <specfile/specfile.hpp>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace quarvel::fit;

struct Curve {
    std::vector<double> x, y;
};

const Curve* mesh() {
    static const Curve curve = [] {
        Curve c;
        const char* env = std::getenv("QUARVEL_CORPUS_DIR");
        const std::filesystem::path file =
            std::filesystem::path(env ? env : QUARVEL_CORPUS_DIR) / "spec" / "spec2nexus" / "33bm_spec.dat";
        if (!std::filesystem::exists(file)) return c;
        const specfile::Scan scan = specfile::File(file).select("17.1");
        c.x = scan.column(0);
        c.y = scan.column(scan.columns() - 1);
        return c;
    }();
    return curve.x.empty() ? nullptr : &curve;
}

void BM_estimate_mesh(benchmark::State& state) {
    const Curve* c = mesh();
    if (!c) return state.SkipWithError("no corpus");
    DravikCore core;
    core.pretreat(c->x, c->y);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(core.estimate());
            state.SkipWithError("the estimate succeeded: not the case measured");
        } catch (const EstimateError&) {
        }
    }
}
BENCHMARK(BM_estimate_mesh)->Unit(benchmark::kMillisecond);

// The floor: the estimate's peak search over the same curve.
void BM_seek_mesh(benchmark::State& state) {
    const Curve* c = mesh();
    if (!c) return state.SkipWithError("no corpus");
    DravikCore core;
    core.pretreat(c->x, c->y);
    for (auto _ : state) benchmark::DoNotOptimize(core.seek(core.ydata(), {}, 1.0, 10, 3.25));
}
BENCHMARK(BM_seek_mesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
