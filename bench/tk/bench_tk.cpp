// Costs of the Tcl layer: one command, one C++ callback from Tcl, and BLT vector traffic
// through the C API (whole arrays, one live point).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "tk/Blt.hpp"

namespace tk = quarvel::tk;

namespace {
// One interpreter is created on first use and shared by every benchmark below.
tk::Interp& interp() {
  static auto in = std::make_unique<tk::Interp>();
  return *in;
}
}  // namespace

static void Call(benchmark::State& state) {
  // The value is full of characters special to Tcl (brackets, $, ; and %), so the timing covers
  // passing such text through.
  for (auto _ : state) benchmark::DoNotOptimize(interp().call("set", "::x", "scan [12] $HOME; 50%.spec"));
}
BENCHMARK(Call);

static void CallbackFromTcl(benchmark::State& state) {
  int n = 0;
  // The callback adds up the argument counts, and `n` is kept live after the loop, so the calls
  // have an effect that cannot be dropped.
  tk::Command cmd = interp().command([&](const tk::Args& a) { n += static_cast<int>(a.size()); });
  for (auto _ : state) interp().call(cmd, 1, 2);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(CallbackFromTcl);

static void VectorSet(benchmark::State& state) {
  tk::Vector v(interp());
  std::vector<double> data(static_cast<std::size_t>(state.range(0)));
  std::iota(data.begin(), data.end(), 0.0);
  for (auto _ : state) v.set(data);
  // Items per second here counts values written, not calls.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(VectorSet)->Arg(1000)->Arg(100000)->Arg(1000000);

static void VectorAppendOne(benchmark::State& state) {
  tk::Vector v(interp());
  std::vector<double> data(static_cast<std::size_t>(state.range(0)), 1.0);
  v.set(data);
  double x = 0;
  // The vector starts with range(0) values and grows by one point per iteration, so later appends
  // act on a slightly longer vector.
  for (auto _ : state) v.append(x += 1);
}
BENCHMARK(VectorAppendOne)->Arg(100000);

static void VectorGet(benchmark::State& state) {
  tk::Vector v(interp());
  v.set(std::vector<double>(static_cast<std::size_t>(state.range(0)), 2.0));
  for (auto _ : state) benchmark::DoNotOptimize(v.get());
}
BENCHMARK(VectorGet)->Arg(1000000);

int main(int argc, char** argv) {
  // Without DISPLAY the program returns 0 without running anything, so a run on a machine without
  // X still counts as success.
  if (!std::getenv("DISPLAY")) return 0;  // needs X
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
