// Cost of copying a large array out of shared memory, and how soon a reader sees a write.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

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

}  // namespace

BENCHMARK_MAIN();
