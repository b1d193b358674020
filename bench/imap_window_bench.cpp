// The external accounts' listing through the real bridge: the page of the
// program's main window (WebKitGTK under the private X display) calls
// "imap_list_messages" as the front end's getMessages does, on a local Dovecot
// user with 5,000 messages in INBOX, after one untimed listing has filled the
// account's cache.
//
//   imap_window_bench --benchmark_filter=List/999999  all 5,000 summaries
//   imap_window_bench --benchmark_filter=List/1       one summary: the same
//                                                     round trip and IMAP check,
//                                                     without the 5,000 rows'
//                                                     reading, JSON and transfer
// Counters: the answer's size as JSON text and the page's time to parse it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "harness/frame_driver.hpp"
#include "imap/client/session.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/small_messages.hpp"

namespace {

using norva::testing::FrameDriver;
using norva::testing::RunDirs;
namespace peers = norva::imap::testing;

constexpr int kMessages = 5'000;

std::string fill(uint16_t port) {
  auto task = [port]() -> asio::awaitable<std::string> {
    auto session = co_await norva::imap::ImapSession::open("localhost", port);
    if (!session.ok()) co_return session.error();
    if (auto login = co_await (*session)->login("bench", "bench-pw"); !login.ok()) co_return login.error();
    auto filling = peers::append_small_messages(**session, "INBOX", kMessages);
    std::string filled = co_await std::move(filling);
    (*session)->close();
    co_return filled;
  };
  return peers::run(task());
}

// The filled Dovecot user, added as an account in the program's window. Made once.
struct Window {
  Window() {
    dovecot.add_user("bench", "bench-pw", "*:storage=200M");
    failure = fill(dovecot.port());
    if (!failure.empty()) return;
    auto added = driver.invoke("main", "imap_add_account",
                               R"({"config":{"imap_host":"localhost","imap_port":)" + std::to_string(dovecot.port()) +
                                   R"(,"username":"bench","password":"bench-pw"}})");
    if (!added.value("ok", false)) {
      failure = added.dump();
      return;
    }
    account = added["value"]["id"].get<std::string>();
  }

  // The page's time for one listing in ms and, for comparison, its time to
  // parse the answer's JSON text again; or the page's error.
  FrameDriver::Json list(int limit, int expected) {
    return driver.eval("main", "const t0 = performance.now();"
                               "const listed = await window.__norvaIpc.invoke('imap_list_messages', {accountId: '" +
                                   account + "', mailbox: 'INBOX', limit: " + std::to_string(limit) +
                                   "});"
                                   "const total = performance.now() - t0;"
                                   "if (listed.length !== " +
                                   std::to_string(expected) +
                                   ") throw new Error('listed ' + listed.length);"
                                   "const text = JSON.stringify(listed);"
                                   "const t1 = performance.now();"
                                   "JSON.parse(text);"
                                   "return [total, performance.now() - t1, text.length];");
  }

  peers::DovecotPeer dovecot;
  RunDirs dirs;
  FrameDriver driver{dirs, {}, true, {{"SSL_CERT_FILE", (peers::test_certificates() / "ca.pem").string()}}};
  std::string account;
  std::string failure;  // empty once the account is ready
};

Window& window() {
  static auto* w = new Window();
  return *w;
}

void List(benchmark::State& state) {
  Window& w = window();
  if (!w.failure.empty()) return state.SkipWithError(w.failure.c_str());
  const int limit = static_cast<int>(state.range(0));
  const int expected = std::min(limit, kMessages);
  (void)w.list(limit, expected);
  double parse_ms = 0;
  for (auto _ : state) {
    auto r = w.list(limit, expected);
    if (!r["value"].is_array()) return state.SkipWithError(r.dump().c_str());
    state.SetIterationTime(r["value"][0].get<double>() / 1000.0);
    parse_ms += r["value"][1].get<double>();
    state.counters["json_bytes"] = r["value"][2].get<double>();
  }
  state.counters["page_parse_ms"] = parse_ms / static_cast<double>(state.iterations());
}
BENCHMARK(List)->Arg(999999)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
