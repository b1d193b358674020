// The native frame: serving the largest embedded asset, the time from exec to
// the page's bridge, navigation start to the mounted front end, 10,000 inline
// and 10,000 task IPC round trips made from the page, and the notification
// centre's push-to-event latency and first showing (under a private X display).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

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

// One repetition reloads the main window and waits for the boot trace's
// "app.mount complete". The trace counts from its own start, which runs inside
// the module script, so it is placed at DOMContentLoaded: the figure is at most
// that short synchronous stretch too high.
void BM_NavigationToMountComplete(benchmark::State& state) {
  static RunDirs dirs;
  static FrameDriver driver(dirs);
  const char* mounted = R"(
    if (window.benchOld || !window.__bootSummary) return -1;
    const done = window.__bootSummary().find((r) => r.name === 'app.mount complete');
    if (!done) return -1;
    const nav = performance.getEntriesByType('navigation')[0];
    return nav.domContentLoadedEventStart + done.t;)";
  auto wait_mounted = [&] {
    for (int i = 0; i < 3000; ++i) {
      // While the page reloads the evaluation may fail and carry no number.
      auto r = driver.eval("main", mounted);
      if (r["value"].is_number() && r["value"].get<double>() >= 0) return r["value"].get<double>();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1.0;
  };
  if (wait_mounted() < 0) state.SkipWithError("the page never mounted");
  for (auto _ : state) {
    driver.eval("main", "window.benchOld = true; setTimeout(() => location.reload(), 0); return true;");
    double ms = wait_mounted();
    if (ms < 0) state.SkipWithError("the page never mounted after a reload");
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK(BM_NavigationToMountComplete)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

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

// Stands in for the notification page: waits for the window's bridge, then
// counts the pushed items it receives and calls ready.
void notify_page_ready(FrameDriver& driver) {
  for (int i = 0; i < 600; ++i) {
    auto r = driver.eval("notify_center", "return document.readyState === 'complete' && !!window.__norvaIpc;");
    if (r.value("value", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  driver.eval("notify_center", R"(
    window.count = 0;
    window.__norvaIpc.addListener('notify_center_push', () => { window.count++; window.last = Date.now(); });
    await window.__norvaIpc.invoke('notify_center_ready', {});
    return true;)");
}

const char* kPushOne = "window.__norvaIpc.invoke('notify_center_push', {item: {id: 'b', kind: 'bench', title: 't'}})";

// One iteration: 1,000 pushes from the main page until the last event has
// reached the ready notification page; the time is per push.
void BM_NotifyPushToEvent(benchmark::State& state) {
  static RunDirs dirs;
  static FrameDriver driver(dirs);
  static bool ready = [] {
    driver.eval("main", std::string("await ") + kPushOne + "; return true;");
    notify_page_ready(driver);
    return true;
  }();
  benchmark::DoNotOptimize(ready);
  for (auto _ : state) {
    driver.eval("notify_center", "window.count = 0; return true;");
    auto start = driver.eval("main", std::string("const t0 = Date.now(); for (let i = 0; i < 1000; ++i) await ") +
                                         kPushOne + "; return t0;");
    double t0 = start.value("value", 0.0), last = 0;
    for (int i = 0; i < 1000; ++i) {
      auto r = driver.eval("notify_center", "return window.count === 1000 ? window.last : 0;");
      last = r.value("value", 0.0);
      if (last > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.SetIterationTime((last - t0) / 1000.0 / 1000.0);
  }
}
BENCHMARK(BM_NotifyPushToEvent)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

// From the first push to the window shown: creation, page load and ready.
void BM_NotifyFirstPushToShown(benchmark::State& state) {
  for (auto _ : state) {
    RunDirs dirs;
    FrameDriver driver(dirs);
    auto start = std::chrono::steady_clock::now();
    driver.eval("main", std::string("await ") + kPushOne + "; return true;");
    notify_page_ready(driver);
    while (!driver.state("notify_center").value("visible", false))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_NotifyFirstPushToShown)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
