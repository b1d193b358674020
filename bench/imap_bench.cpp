// IMAP bridge: reading FETCH answers, and the session pool under load.
//
//   imap_bench --benchmark_filter=Parse   50,000 FETCH ENVELOPE responses
//                                         (about 25 MB): MB/s, peak memory
//   imap_bench --benchmark_filter=Pool    50 concurrent operations, each a
//                                         checkout, a NOOP and a release,
//                                         against a local Dovecot
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <string>
#include <vector>

#include "imap/client/mailbox_commands.hpp"
#include "imap/client/response_parser.hpp"
#include "imap/pool/imap_pool.hpp"
#include "support/peers.hpp"

namespace {

using namespace norva::imap;

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// About 500 bytes per answer, with a literal subject and a literal header
// section, as a listing fetch returns them.
std::string fetch_stream(int count) {
  std::string out;
  out.reserve(static_cast<size_t>(count) * 520);
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    std::string subject = "Quarterly report " + n + ": numbers, plans and the next steps";
    out += "* " + n + " FETCH (UID " + n + " FLAGS (\\Seen $Forwarded) RFC822.SIZE " + std::to_string(4000 + i) +
           " ENVELOPE (\"Tue, 1 Dec 2026 10:00:00 +0100\" {" + std::to_string(subject.size()) + "}\r\n" + subject +
           " ((\"Doe, John\" NIL \"john.doe\" \"example.org\")) ((\"Doe, John\" NIL \"john.doe\" \"example.org\")) "
           "NIL ((NIL NIL \"team\" \"example.org\")(\"=?UTF-8?Q?J=C3=B6rg?=\" NIL \"joerg\" \"example.org\")) "
           "((NIL NIL \"cc\" \"example.org\")) NIL NIL \"<msg-" +
           n +
           "@example.org>\") "
           "BODY[HEADER.FIELDS (CONTENT-TYPE)] {48}\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n)\r\n";
  }
  return out;
}

void Parse50kFetchEnvelopes(benchmark::State& state) {
  const std::string stream = fetch_stream(50'000);
  size_t responses = 0;
  for (auto _ : state) {
    std::string_view rest = stream;
    ResponseFramer framer;
    while (!rest.empty()) {
      auto length = framer.next(rest);
      if (!length.ok() || *length == 0) {
        state.SkipWithError("framing failed");
        return;
      }
      auto response = parse_response(rest.substr(0, *length));
      if (!response.ok()) {
        state.SkipWithError(response.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(response);
      rest.remove_prefix(*length);
      ++responses;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["responses"] = benchmark::Counter(static_cast<double>(responses), benchmark::Counter::kIsRate);
  state.counters["input_MB"] = static_cast<double>(stream.size()) / (1024.0 * 1024.0);
  state.counters["peak_RSS_MB"] = peak_rss_mb();
}
BENCHMARK(Parse50kFetchEnvelopes)->Unit(benchmark::kMillisecond);

void Pool50ConcurrentOperations(benchmark::State& state) {
  norva::imap::testing::DovecotPeer dovecot;
  dovecot.add_user("bench", "bench-pw");
  asio::thread_pool threads(4);
  ImapPoolRegistry registry;
  ImapPoolSettings settings{"localhost", dovecot.port(), "bench", "bench-pw"};
  auto pool = asio::co_spawn(threads, registry.get_or_create("bench", settings), asio::use_future).get();

  auto operation = [pool]() -> asio::awaitable<bool> {
    auto guard = co_await imap_pool_acquire(pool);
    if (!guard.ok()) co_return false;
    auto answer = co_await noop(guard->session());
    co_return answer.ok();
  };
  for (auto _ : state) {
    std::vector<std::future<bool>> running;
    for (int i = 0; i < 50; ++i) running.push_back(asio::co_spawn(threads, operation(), asio::use_future));
    for (auto& r : running) {
      if (!r.get()) {
        state.SkipWithError("an operation failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 50);
  state.counters["idle_sessions"] = static_cast<double>(pool->idle_count());
}
BENCHMARK(Pool50ConcurrentOperations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
