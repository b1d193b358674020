// The native frame: serving the largest embedded asset, the time from exec to
// the page's bridge, and 10,000 inline and 10,000 task IPC round trips made
// from the page (under a private X display).
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/assets.hpp"
#include "app/embedded_assets.hpp"
#include "harness/frame_driver.hpp"

namespace {

using norva::testing::FrameDriver;
using norva::testing::RunDirs;

void BM_ServeLargestAsset(benchmark::State& state) {
  const norva::app::EmbeddedAsset* largest = nullptr;
  for (const auto& a : norva::app::embedded_assets())
    if (!largest || a.size > largest->size) largest = &a;
  for (auto _ : state) benchmark::DoNotOptimize(norva::app::serve_asset(largest->key));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largest->size));
  state.SetLabel(std::string(largest->key));
}
BENCHMARK(BM_ServeLargestAsset);

void BM_ExecToPageBridge(benchmark::State& state) {
  for (auto _ : state) {
    RunDirs dirs;
    auto start = std::chrono::steady_clock::now();
    FrameDriver driver(dirs);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_ExecToPageBridge)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Arg 0: an inline command; 1: a task command. One iteration is 10,000 calls.
void BM_PageRoundTrips(benchmark::State& state) {
  static RunDirs dirs;
  static FrameDriver driver(dirs);
  std::string command = state.range(0) == 0 ? "console_log_path" : "offline_root_path";
  std::string script =
      "const t0 = performance.now(); for (let i = 0; i < 10000; ++i) await window.__norvaIpc.invoke('" + command +
      "', {}); return performance.now() - t0;";
  for (auto _ : state) {
    auto r = driver.eval("main", script);
    state.SetIterationTime(r.value("value", 0.0) / 1000.0);
  }
  state.SetLabel(command);
}
BENCHMARK(BM_PageRoundTrips)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
