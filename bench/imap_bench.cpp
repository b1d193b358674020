// IMAP bridge: reading FETCH answers, the session pool under load, and the
// mail commands.
//
//   imap_bench --benchmark_filter=Parse    50,000 FETCH ENVELOPE responses
//                                          (about 25 MB): MB/s, peak memory
//   imap_bench --benchmark_filter=Pool     50 concurrent operations, each a
//                                          checkout, a NOOP and a release,
//                                          against a local Dovecot
//   imap_bench --benchmark_filter=Read     imap_get_message of a 20 MB message
//                                          of 200 parts: first read (time, peak
//                                          memory) against the cached read
//   imap_bench --benchmark_filter=PartWalk reading the parts of a message of
//                                          2,500 to 10,000 parts (growth)
//   imap_bench --benchmark_filter=List     imap_list_messages on a mailbox of
//                                          20,000: all of them, and 1,000 calls
//                                          with limit 50 (median and p99)
//   imap_bench --benchmark_filter=Parts    20 parts of the 20 MB message: one
//                                          imap_get_attachments_batch against
//                                          20 imap_get_attachment calls, and 20
//                                          parallel attachment-scheme requests
//                                          on the pool's 3 sessions (time, MB
//                                          fetched, peak memory)
//   imap_bench --benchmark_filter=Ephemeral 100 account-less appends of 50 KB
//                                          messages, ten at a time (messages
//                                          and MB per second), and the IMAPS
//                                          probe's round trip on loopback
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "accounts/bridge_state.hpp"
#include "accounts/ephemeral_imap.hpp"
#include "accounts/mail_commands.hpp"
#include "app/attachment_scheme.hpp"
#include "core/base64.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/client/response_parser.hpp"
#include "imap/ops/read_message.hpp"
#include "imap/pool/imap_pool.hpp"
#include "support/hostile_mime.hpp"
#include "support/ipc_call.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/small_messages.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norva;
using namespace norva::imap;

// Linux gives ru_maxrss in KB. It is the peak since the process started and never falls, so
// benchmarks that ran earlier in the same process can raise it; run with a filter for a figure of
// its own.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// About 500 bytes per answer, with a literal subject and a literal header
// section, as a listing fetch returns them.
std::string fetch_stream(int count) {
  std::string out;
  // One allocation for the whole stream, a little above the expected size, so building 50,000
  // answers does not keep copying a growing string.
  out.reserve(static_cast<size_t>(count) * 520);
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    std::string subject = "Quarterly report " + n + ": numbers, plans and the next steps";
    // The number in braces must equal the byte count of the literal after its CR LF, or the framer
    // loses its place. The subject's is computed, 53 for n = 1; the header section's is fixed at
    // 48, its two line ends included, and has to change with that text.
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
    // A new framer for each pass, so no state is carried over from the end of the previous one.
    ResponseFramer framer;
    while (!rest.empty()) {
      auto length = framer.next(rest);
      // The whole stream is in memory, so a length of 0 cannot be cured by waiting for more input.
      // It counts as a failure, since removing 0 bytes would repeat this loop forever.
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
      // Moves the view past the answer just parsed without copying the rest, which keeps the cost
      // of walking 25 MB linear.
      rest.remove_prefix(*length);
      ++responses;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // The count runs over all iterations, and kIsRate divides it by the elapsed time, giving
  // responses per second.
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
  // Waits for the pool before the timed loop, so creating it is not part of the measurement.
  auto pool = asio::co_spawn(threads, registry.get_or_create("bench", settings), asio::use_future).get();

  auto operation = [pool]() -> asio::awaitable<bool> {
    // The guard holds the session for the rest of the coroutine. Its destruction at co_return ends
    // the checkout, after the NOOP has been answered.
    auto guard = co_await imap_pool_acquire(pool);
    if (!guard.ok()) co_return false;
    auto answer = co_await noop(guard->session());
    co_return answer.ok();
  };
  for (auto _ : state) {
    std::vector<std::future<bool>> running;
    // All 50 are started before the first result is awaited; waiting inside this loop would run
    // them one after another and put no load on the pool.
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
// The operations run on the thread pool while this thread waits, so its CPU time would say little;
// real time is reported instead.
BENCHMARK(Pool50ConcurrentOperations)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten batches of ten concurrent appends on one key: its pool opens at most
// five sessions and keeps three of them idle afterwards.
void EphemeralAppend100Of50KB(benchmark::State& state) {
  norva::imap::testing::DovecotPeer dovecot;
  dovecot.add_user("bench", "bench-pw", "*:storage=2G");
  asio::thread_pool threads(4);
  ImapPoolRegistry registry;
  std::string raw = "Subject: bench\r\n\r\n";
  while (raw.size() < 50 * 1024) raw += std::string(76, 'x') + "\r\n";
  const std::string encoded = base64_encode(raw);
  for (auto _ : state) {
    for (int batch = 0; batch < 10; ++batch) {
      std::vector<std::future<std::optional<Status>>> running;
      for (int i = 0; i < 10; ++i) {
        // Built anew for each append because it is moved into the coroutine; the encoded message
        // is copied into it each time, within the measured time.
        accounts::EphemeralAppend request{"localhost", dovecot.port(), "bench", "bench-pw", "INBOX", encoded, {}};
        running.push_back(asio::co_spawn(threads,
                                         norva::imap::testing::as_optional(accounts::append_ephemeral(
                                             registry, std::move(request), accounts::kEphemeralAppendLimit)),
                                         asio::use_future));
      }
      // Collecting all ten results before the next batch starts is what limits the load to ten
      // appends at a time.
      for (auto& r : running) {
        auto appended = r.get();
        if (!appended->ok()) {
          state.SkipWithError(appended->error().c_str());
          return;
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
  // Counts the message as decoded, not the base64 handed over, which is about a third larger.
  state.SetBytesProcessed(state.iterations() * 100 * static_cast<int64_t>(raw.size()));
}
BENCHMARK(EphemeralAppend100Of50KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void EphemeralProbeRoundTrip(benchmark::State& state) {
  norva::imap::testing::DovecotPeer dovecot;
  dovecot.add_user("bench", "bench-pw");
  asio::thread_pool threads(2);
  for (auto _ : state) {
    ImapPoolSettings settings{"localhost", dovecot.port(), "bench", "bench-pw"};
    // Blocks until the probe has its answer, so each iteration is one full probe and no two
    // overlap.
    bool accepted = norva::imap::testing::run(threads, accounts::probe_imaps(settings, accounts::kProbeLimit));
    if (!accepted) {
      state.SkipWithError("the probe was refused");
      return;
    }
  }
}
BENCHMARK(EphemeralProbeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The process's peak resident memory since the last reset, in MB.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value follows the six characters of the label, in kB; stod skips the blanks before it
    // and stops at the unit. A line with 20480 kB gives 20. Without such a line the function
    // returns 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// 20 MB: a text body and 198 base64 attachments of 75,000 bytes each, the
// root counted, 200 parts.
std::string big_message() {
  std::string out = "From: Jane <jane@example.org>\r\nTo: bob@example.org\r\nSubject: big\r\n"
                    "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nContent-Type: multipart/mixed; boundary=big\r\n\r\n"
                    "--big\r\nContent-Type: text/plain\r\n\r\nThe figures are attached.\r\n";
  // 75,000 bytes encode to exactly 100,000 characters without padding. Cut into lines of 76 that
  // is 1,316 lines, the last of 60, and 102,632 bytes with line ends; 198 copies make about 20.3
  // MB.
  std::string payload(75'000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) % 251);
  std::string encoded = norva::base64_encode(payload);
  std::string lines;
  for (size_t i = 0; i < encoded.size(); i += 76) lines += encoded.substr(i, 76) + "\r\n";
  for (int i = 0; i < 198; ++i) {
    // The encoded lines end in CR LF, so the next delimiter starts at the beginning of a line, as
    // MIME requires. The parts differ only in their file name.
    out += "--big\r\nContent-Type: application/octet-stream; name=\"figures-" + std::to_string(i) +
           ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + lines;
  }
  return out + "--big--\r\n";
}

// A Dovecot user with 20,000 small messages in INBOX and the big one in
// "Big", the account registered behind the mail commands. Filled once.
struct MailCommands {
  // Members are built in declaration order, so the server, the data directory, the state and the
  // dispatcher exist before this body runs. A failure while filling does not throw: its text goes
  // to failure, which each benchmark using this object checks first.
  MailCommands() {
    dovecot.add_user("bench", "bench-pw", "*:storage=200M");
    // Set before the account is registered and before any command runs, so the data they keep
    // under this variable goes to the temporary directory.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    accounts::register_account(state->account_map->map,
                               norva::imap::testing::local_account("bench", dovecot.port(), "bench", "bench-pw"));
    accounts::register_mail_commands(dispatcher);
    dispatcher.manage_state(state);
    auto fill = [this]() -> asio::awaitable<std::string> {
      auto session = co_await ImapSession::open("localhost", dovecot.port());
      if (!session.ok()) co_return session.error();
      if (auto login = co_await (*session)->login("bench", "bench-pw"); !login.ok()) co_return login.error();
      const std::vector<std::string> none;
      (void)co_await create_mailbox(**session, "Big");
      // The result of creating the mailbox is dropped because this append is checked: it fails if
      // the mailbox is not there.
      if (auto big = co_await append(**session, "Big", none, std::nullopt, big_message()); !big.ok()) {
        co_return big.error();
      }
      auto filling = norva::imap::testing::append_small_messages(**session, "INBOX", 20'000);
      std::string filled = co_await std::move(filling);
      (*session)->close();
      co_return filled;
    };
    // run blocks until the coroutine has finished, so the lambda and the object it captures
    // outlive it.
    failure = norva::imap::testing::run(fill());
  }
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }

  norva::imap::testing::DovecotPeer dovecot;
  norva::testing::TempDir data;
  std::shared_ptr<accounts::BridgeState> state = std::make_shared<accounts::BridgeState>();
  ipc::Dispatcher dispatcher;
  std::string failure;  // empty once filled
};

// Filled at the first call, so a filter that selects none of these benchmarks does not pay for it.
// The object is never deleted, so its members' destructors do not run at exit.
MailCommands& mail_commands() {
  static auto* bench = new MailCommands();
  return *bench;
}

// The big message is the first one appended to a new mailbox, hence UID 1. Appending anything to
// it earlier would make this name another message.
const char* kReadBig = R"({"accountId":"bench","mailbox":"Big","uid":"1"})";

void ReadFirst20MB(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  (void)m.call("imap_list_messages", R"({"accountId":"bench","mailbox":"Big"})");
  double peak = 0;
  for (auto _ : state) {
    // Each iteration needs a read without a cached body, but the one before has just stored it.
    // Emptying the table and resetting the peak happen with the clock stopped.
    state.PauseTiming();
    open_mail_cache("bench")->exec("DELETE FROM bodies");
    reset_peak_memory();
    const double before = peak_memory_mb();
    state.ResumeTiming();
    std::string answer = m.call("imap_get_message", kReadBig);
    if (answer.rfind("ok: ", 0) != 0) return state.SkipWithError(answer.c_str());
    // Keeps the largest growth over the memory already resident at the reset, so the cost of the
    // read is told apart from what the process held before it.
    peak = std::max(peak, peak_memory_mb() - before);
  }
  state.counters["peak_extra_MB"] = peak;
}
BENCHMARK(ReadFirst20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void ReadCached20MB(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  (void)m.call("imap_list_messages", R"({"accountId":"bench","mailbox":"Big"})");
  (void)m.call("imap_get_message", kReadBig);
  // Reset only after the untimed read above has filled the cache; otherwise the peak of that first
  // read would hide the smaller one measured here.
  reset_peak_memory();
  const double before = peak_memory_mb();
  for (auto _ : state) {
    std::string answer = m.call("imap_get_message", kReadBig);
    if (answer.rfind("ok: ", 0) != 0) return state.SkipWithError(answer.c_str());
  }
  state.counters["peak_extra_MB"] = peak_memory_mb() - before;
}
BENCHMARK(ReadCached20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void PartWalk(benchmark::State& state) {
  FetchData item;
  item.envelope = Envelope{};
  item.sections.push_back(
      {"", std::nullopt, norva::imap::testing::many_parts_message(static_cast<int>(state.range(0)))});
  for (auto _ : state) {
    auto message = message_from_fetch(item, "INBOX", "1");
    // A walk that stopped early would look fast, so the number of attachments is compared with the
    // number asked for.
    if (message.attachments.size() != static_cast<size_t>(state.range(0))) return state.SkipWithError("parts lost");
  }
  state.SetComplexityN(state.range(0));
}
// The range gives both ends and the powers of two between them: 2,500, 4,096, 8,192 and 10,000.
// Complexity() fits a growth curve to these times, using the N set in each run.
BENCHMARK(PartWalk)->RangeMultiplier(2)->Range(2'500, 10'000)->Unit(benchmark::kMillisecond)->Complexity();

void ListAll20k(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  for (auto _ : state) {
    // The limit only has to exceed the 20,000 messages, so that none is cut off. The opening
    // bracket in the check below makes sure the answer is a list.
    std::string answer = m.call("imap_list_messages", R"({"accountId":"bench","mailbox":"INBOX","limit":999999})");
    if (answer.rfind("ok: [", 0) != 0) return state.SkipWithError(answer.c_str());
    state.counters["answer_MB"] = static_cast<double>(answer.size()) / (1024.0 * 1024.0);
  }
}
BENCHMARK(ListAll20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void ListWarm50Of20k(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  // No limit is given, so the page size is the command's default. The first call stays outside the
  // measurement because it may have to fill the cache.
  const char* args = R"({"accountId":"bench","mailbox":"INBOX"})";
  (void)m.call("imap_list_messages", args);
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < 1'000; ++i) {
      auto start = std::chrono::steady_clock::now();
      std::string answer = m.call("imap_list_messages", args);
      // The clock is read before the answer is checked, so the check is not part of the sample.
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (answer.rfind("ok: [", 0) != 0) return state.SkipWithError(answer.c_str());
    }
  }
  std::sort(ms.begin(), ms.end());
  // With 1,000 sorted samples the median is index 500 and p99 is index 990, which 990 samples
  // precede. Both need the sort above.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(ListWarm50Of20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Parts 2 to 21 of the big message, each 75,000 bytes.
std::vector<std::string> twenty_parts() {
  std::vector<std::string> ids;
  // Part 1 is the text body and the attachments are 2 to 199, so all twenty ids name attachments.
  for (int i = 2; i < 22; ++i) ids.push_back(std::to_string(i));
  return ids;
}

void PartsBatchOf20(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  std::string list;
  // The first id gets no comma before it, so the list reads "2","3" and so on up to "21".
  for (const auto& id : twenty_parts()) list += (list.empty() ? "\"" : ",\"") + id + "\"";
  const std::string args = R"({"accountId":"bench","mailbox":"Big","uid":"1","partIds":[)" + list + "]}";
  reset_peak_memory();
  const double before = peak_memory_mb();
  for (auto _ : state) {
    std::string answer = m.call("imap_get_attachments_batch", args);
    if (answer.rfind("ok: ", 0) != 0) return state.SkipWithError(answer.c_str());
  }
  state.counters["MB_fetched"] = big_message().size() / 1e6;  // one download
  state.counters["peak_extra_MB"] = peak_memory_mb() - before;
}
BENCHMARK(PartsBatchOf20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PartsOneBy20(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  reset_peak_memory();
  const double before = peak_memory_mb();
  for (auto _ : state) {
    // Each call returns before the next starts, so nothing overlaps and the time is the sum of
    // twenty reads.
    for (const auto& id : twenty_parts()) {
      std::string answer = m.call("imap_get_attachment", std::string(R"({"accountId":"bench","mailbox":"Big",)") +
                                                             R"("uid":"1","partId":")" + id + "\"}");
      if (answer.rfind("ok: ", 0) != 0) return state.SkipWithError(answer.c_str());
    }
  }
  state.counters["MB_fetched"] = 20 * big_message().size() / 1e6;  // the whole message per part
  state.counters["peak_extra_MB"] = peak_memory_mb() - before;
}
BENCHMARK(PartsOneBy20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 20 scheme requests at once; the time is the slowest one's, the mean per
// request a counter.
void PartsScheme20Parallel(benchmark::State& state) {
  auto& m = mail_commands();
  if (!m.failure.empty()) return state.SkipWithError(m.failure.c_str());
  // Uses the same state as the mail commands, so the requests find the account registered there.
  auto handler = app::on_attachment_request(m.state);
  double mean_ms = 0;
  for (auto _ : state) {
    std::vector<std::future<double>> answers;
    // One start time for all twenty, so a request's figure includes its wait for a free session.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& id : twenty_parts()) {
      // The callback may run after this pass of the loop has ended, so it shares ownership of the
      // promise and keeps it alive until the value is set.
      auto done = std::make_shared<std::promise<double>>();
      answers.push_back(done->get_future());
      shell::SchemeRequest request{"attachment://localhost/imap/bench/Big/1/" + id + "/part.bin", "", "GET"};
      handler(request, [done, started](Result<shell::SchemeResponse>) {
        done->set_value(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      });
    }
    double sum = 0;
    // Waits for every answer, so the iteration ends with the slowest one. The mean is overwritten
    // each time, and the counter shows the last iteration's.
    for (auto& a : answers) sum += a.get();
    mean_ms = sum / 20;
  }
  state.counters["mean_ms_per_request"] = mean_ms;
  // Computed from the message's size, one whole download per request, not measured on the
  // connection.
  state.counters["MB_fetched"] = 20 * big_message().size() / 1e6;
}
BENCHMARK(PartsScheme20Parallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
