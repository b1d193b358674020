// IMAP IDLE watchers against a local Dovecot (which sends its keep-alive
// every second).
//
//   imap_idle_bench --benchmark_filter=AppendToEvent   200 APPENDs, each
//       timed from its start to the "new_mail" event: median and p99
//   imap_idle_bench --benchmark_filter=FiftyWatchers   50 watchers idle for
//       NORVA_IDLE_BENCH_SECONDS (600 by default): memory growth, context
//       switches (the process's wake-ups) and events
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "imap/client/message_commands.hpp"
#include "imap/idle/idle_watcher.hpp"
#include "support/event_inbox.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace {

using namespace norva::imap;
using Clock = std::chrono::steady_clock;

// Measures IDLE watchers end to end: detached coroutines on a two-thread pool publish to one event
// sender, and an inbox made on the same sender reads what they report. Both benchmarks take one
// event per watcher before the timed loop, as the sign that it is connected. One then appends mail
// over a second session and times each message until its event; the other leaves fifty watchers
// alone and compares memory and context switches of the whole process before and after.
double rss_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The field is in kB, and stod skips the leading blanks and stops at the unit, so "VmRSS:
    // 20480 kB" gives 20.0.
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  // Reached when there is no such line, or when the file could not be opened and the loop never
  // ran.
  return 0;
}

double context_switches() {
  // These counters run from process start and cover all its threads, so only the difference
  // between two calls means anything. Voluntary switches come from a thread that blocks,
  // involuntary ones from preemption.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

std::shared_ptr<const ImapAdapter> adapter_for(uint16_t port, const std::string& user) {
  norva::records::AccountConfig config;
  config.id = user;
  config.imap_host = "localhost";
  config.imap_port = port;
  config.username = user;
  config.password = "pw";
  return new_mail_adapter(config);
}

void AppendToEvent(benchmark::State& state) {
  testing::DovecotPeer dovecot;
  dovecot.add_user("latency", "pw");
  asio::thread_pool pool(2);
  ImapEventSender events(kImapEventSlots);
  // Made before the watcher is spawned, so that the first event cannot come ahead of its reader.
  testing::EventInbox inbox(pool, events);
  asio::co_spawn(pool, run_idle_watcher(adapter_for(dovecot.port(), "latency"), "latency", "INBOX", events),
                 asio::detached);
  if (!inbox.next()) return state.SkipWithError("the watcher did not connect");

  const ImapPoolSettings login{"localhost", dovecot.port(), "latency", "pw", std::nullopt};
  // A session of its own, so the mail arrives from outside the watcher's connection. The closure
  // is a temporary that lives to the end of this statement, which is long enough because run
  // returns only with the coroutine's result.
  auto writer = testing::run(pool, [&]() -> asio::awaitable<std::unique_ptr<ImapSession>> {
    auto s = co_await imap_connect_tls(login);
    co_return s.ok() ? std::move(*s) : nullptr;
  }());
  if (!writer) return state.SkipWithError("no writer session");
  const std::string new_mail = mailbox_event("latency", "INBOX", 1);
  const std::vector<std::string> no_flags;
  std::vector<double> latencies_ms;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      // The clock starts before the APPEND, so each sample holds the command's own round trip as
      // well as the wait for the event. The next APPEND starts only after this event has been
      // read, which keeps the samples apart.
      const auto start = Clock::now();
      bool appended = testing::run(pool, [&]() -> asio::awaitable<bool> {
        auto done = co_await append(*writer, "INBOX", no_flags, std::nullopt, "Subject: x\r\n\r\nbody\r\n");
        co_return done.ok();
      }());
      if (!appended) return state.SkipWithError("APPEND failed");
      if (inbox.next_other_than(mailbox_event("latency", "INBOX", 0)) != new_mail) {
        return state.SkipWithError("no new_mail event");
      }
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  // With 200 sorted samples this is index 100, the upper of the two middle values; the p99 below
  // is 200 * 99 / 100 = index 198, the second largest.
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
}
BENCHMARK(AppendToEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void FiftyWatchers(benchmark::State& state) {
  const char* seconds_text = std::getenv("NORVA_IDLE_BENCH_SECONDS");
  const auto quiet = std::chrono::seconds(seconds_text ? std::atoi(seconds_text) : 600);
  testing::DovecotPeer dovecot;
  asio::thread_pool pool(2);
  ImapEventSender events(kImapEventSlots);
  testing::EventInbox inbox(pool, events);
  for (int i = 0; i < 50; ++i) {
    const std::string user = "idle" + std::to_string(i);
    dovecot.add_user(user, "pw");
    asio::co_spawn(pool, run_idle_watcher(adapter_for(dovecot.port(), user), user, "INBOX", events), asio::detached);
  }
  // Waiting here keeps connecting and logging in out of the memory and switch figures.
  for (int i = 0; i < 50; ++i) {
    if (!inbox.next()) return state.SkipWithError("a watcher did not connect");
  }
  for (auto _ : state) {
    const double rss_before = rss_mb();
    const double switches_before = context_switches();
    std::this_thread::sleep_for(quiet);
    state.counters["rss_MB"] = rss_mb();
    state.counters["rss_growth_MB"] = rss_mb() - rss_before;
    // Switches are divided by watchers and by minutes: 6,000 of them in 600 seconds make 6,000 /
    // 50 / 10 = 12.
    state.counters["wakeups_per_watcher_per_min"] =
        (context_switches() - switches_before) / 50.0 / (static_cast<double>(quiet.count()) / 60.0);
  }
  // The fifty connection events were taken above, so this counts only what came after them. The
  // zero timeout ends the loop at the first empty read.
  int later_events = 0;
  while (inbox.next(std::chrono::milliseconds(0))) ++later_events;
  state.counters["events"] = later_events;
}
BENCHMARK(FiftyWatchers)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
