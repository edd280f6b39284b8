// Cost of copying a large array out of shared memory, how soon a reader sees a write, and
// quarvel-cli shm on a large environment and on many SPEC versions (run as a user runs it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "child.hpp"
#include "sources/spswrap.hpp"
#include "sps/reader.hpp"
#include "sps/writer.hpp"

namespace {

constexpr std::uint32_t kRows = 100000, kCols = 16;

const std::string& spec_name() {
    static const std::string name = "bench_" + std::to_string(::getpid());
    return name;
}

// One large DOUBLE array for the whole run.
sps::SharedArray& big_array() {
    static sps::SharedArray a = [] {
        sps::SharedArray arr(spec_name(), "BIG", kRows, kCols, sps::DOUBLE);
        std::vector<double> v(std::size_t{kRows} * kCols);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5;
        arr.set_all(v);
        return arr;
    }();
    return a;
}

void BM_getdata(benchmark::State& state) {
    big_array();
    sps::Reader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.getdata(spec_name(), "BIG"));
    state.SetBytesProcessed(state.iterations() * std::int64_t{kRows} * kCols * 8);
}
BENCHMARK(BM_getdata)->Unit(benchmark::kMillisecond);

void BM_getdatacol(benchmark::State& state) {
    big_array();
    sps::Reader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.getdatacol(spec_name(), "BIG", 7));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_getdatacol)->Unit(benchmark::kMicrosecond);

void BM_spswrap_getdata(benchmark::State& state) {
    big_array();
    for (auto _ : state) benchmark::DoNotOptimize(quarvel::spswrap::getdata(spec_name(), "BIG"));
}
BENCHMARK(BM_spswrap_getdata)->Unit(benchmark::kMillisecond);

void BM_spswrap_getdatacol(benchmark::State& state) {
    big_array();
    for (auto _ : state) benchmark::DoNotOptimize(quarvel::spswrap::getdatacol(spec_name(), "BIG", 7));
}
BENCHMARK(BM_spswrap_getdatacol)->Unit(benchmark::kMicrosecond);

void BM_isupdated(benchmark::State& state) {
    big_array();
    sps::Reader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.isupdated(spec_name(), "BIG"));
}
BENCHMARK(BM_isupdated)->Unit(benchmark::kMicrosecond);

// Time from the end of a write in one thread to a reader polling isupdated in another seeing it.
void BM_write_to_isupdated(benchmark::State& state) {
    sps::SharedArray& a = big_array();
    sps::Reader reader;
    std::atomic<int> go{0};
    std::atomic<bool> quit{false};
    std::atomic<std::int64_t> written_at{0};
    std::thread writer([&] {
        int seen = 0;
        while (!quit) {
            if (go.load() == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = go.load();
            a.begin_write();
            a.bytes()[0] = std::byte{static_cast<unsigned char>(seen)};
            written_at = std::chrono::steady_clock::now().time_since_epoch().count();
            a.end_write();
        }
    });
    for (auto _ : state) {
        reader.updatedone(spec_name(), "BIG");
        ++go;
        while (!reader.isupdated(spec_name(), "BIG")) {
        }
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        state.SetIterationTime(static_cast<double>(now - written_at.load()) * 1e-9);
    }
    quit = true;
    writer.join();
}
BENCHMARK(BM_write_to_isupdated)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Runs quarvel-cli with `args`; false when it fails.
bool run_cli(const std::vector<std::string>& args) { return testutil::run(testutil::bin("quarvel-cli"), args).exited(0); }

// `shm show SPEC E_ENV --env` on an environment of state.range(0) keys, in text
// (state.range(1) 0) or with --json (1): both are linear in the keys.
void BM_cli_env(benchmark::State& state) {
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint32_t cols = 64;
    sps::SharedEnv env(spec_name(), "E_ENV", rows, cols);
    env.begin_write();  // written directly: setenv looks for the key's row first
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::string text = "key" + std::to_string(r) + "=value of key " + std::to_string(r);
        std::memcpy(env.bytes().data() + std::size_t{r} * cols, text.data(), text.size());
    }
    env.end_write();
    std::vector<std::string> args{"shm", "show", spec_name(), "E_ENV", "--env"};
    if (state.range(1)) args.push_back("--json");
    for (auto _ : state)
        if (!run_cli(args)) state.SkipWithError("quarvel-cli failed");
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_cli_env)
    ->ArgsProduct({{50000, 100000}, {0, 1}})
    ->ArgNames({"keys", "json"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// `shm list` with state.range(0) SPEC versions running, two arrays each.
void BM_cli_list(benchmark::State& state) {
    std::vector<sps::SharedArray> arrays;
    for (long v = 0; v < state.range(0); ++v) {
        const std::string spec = spec_name() + "_" + std::to_string(v);
        arrays.emplace_back(spec, "SCAN_D", 1, 1, sps::DOUBLE);
        arrays.emplace_back(sps::SharedEnv(spec, "SCAN_D_ENV", 1, 8));
    }
    for (auto _ : state)
        if (!run_cli({"shm", "list"})) state.SkipWithError("quarvel-cli failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_cli_list)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_getenvall(benchmark::State& state) {
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    sps::SharedEnv env(spec_name(), "G_ENV", rows, 32);
    env.begin_write();
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::string text = "k" + std::to_string(r) + "=" + std::to_string(r);
        std::memcpy(env.bytes().data() + std::size_t{r} * 32, text.data(), text.size());
    }
    env.end_write();
    sps::Reader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.getenvall(spec_name(), "G_ENV"));
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_getenvall)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
