// IMAP cache, listing, search and the saved accounts.
//
//   imap_listing_bench --benchmark_filter=List      first and steady-state
//                                                   listing of a 20,000-message
//                                                   mailbox on a local Dovecot
//   imap_listing_bench --benchmark_filter=Search    a search over 50,000 cached
//                                                   rows (cache road)
//   imap_listing_bench --benchmark_filter=Restore   start-up restore of 50 saved
//                                                   accounts, secret-store reads
//                                                   from gnome-keyring included
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <string>
#include <vector>

#include "accounts/accounts_db.hpp"
#include "accounts/bridge_state.hpp"
#include "harness/keyring.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/ops/listing.hpp"
#include "imap/ops/search.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/small_messages.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norva;
using namespace norva::imap;

// Times mailbox listing, search over cached rows and the restore of saved accounts. Coroutines are
// started on a thread pool and the benchmark thread blocks until the result is there. The two
// listing benchmarks share one server mailbox that is filled on first use, while search and
// restore each write their own rows or accounts before the timed loop. All of them point
// XDG_DATA_HOME at a temporary directory before opening a store; the variable belongs to the whole
// process, so that order matters and the benchmarks cannot run side by side.
template <class T>
T wait(asio::thread_pool& threads, asio::awaitable<T> task) {
  return norva::imap::testing::run(threads, std::move(task));
}

// The login is the same for every id, so several ids can reach one mailbox while each starts with
// a cache of its own. The adapter keeps a bare pointer to the registry, which therefore has to
// outlive it.
std::shared_ptr<ImapAdapter> adapter_for(const std::string& id, uint16_t port, ImapPoolRegistry& registry) {
  records::AccountConfig config;
  config.id = id;
  config.imap_host = "localhost";
  config.imap_port = port;
  config.username = "bench";
  config.password = "bench-pw";
  auto adapter = new_mail_adapter(config);
  adapter->pools = &registry;
  return adapter;
}

// One Dovecot mailbox of 20,000 small messages, filled once per process.
struct FullMailbox {
  FullMailbox() {
    dovecot.add_user("bench", "bench-pw");
    // Set before the filler's adapter is made, so that its files land in the temporary directory;
    // the final 1 overwrites a value that is already set.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // The closure is a named local because the coroutine reads its captured this after each
    // suspension; it stays alive until wait returns. Errors come back as text, and an empty string
    // means success.
    auto fill = [this]() -> asio::awaitable<std::string> {
      auto adapter = adapter_for("filler", dovecot.port(), registry);
      // The guard stays in the coroutine's frame until the filling is done, since the session it
      // lends is used throughout.
      auto guard = co_await account_session(*adapter);
      if (!guard.ok()) co_return guard.error();
      auto filling = norva::imap::testing::append_small_messages(guard->session(), "INBOX", 20'000);
      co_return co_await std::move(filling);
    };
    failure = wait(threads, fill());
  }
  norva::imap::testing::DovecotPeer dovecot;
  norva::testing::TempDir data;
  asio::thread_pool threads{4};
  ImapPoolRegistry registry;
  std::string failure;  // empty once the mailbox is full
};

// Built by whichever listing benchmark runs first and never destroyed, so the costly filling is
// not repeated. A failed filling is kept too, which is why each caller checks failure before it
// starts timing.
FullMailbox& full_mailbox() {
  static auto* box = new FullMailbox();
  return *box;
}

void ListFirst20k(benchmark::State& state) {
  auto& box = full_mailbox();
  if (!box.failure.empty()) return state.SkipWithError(box.failure.c_str());
  // Iterations(3) gives the ids first-0, first-1 and first-2, so no iteration profits from the
  // listing before it.
  int run = 0;
  for (auto _ : state) {
    // A fresh account id: an empty cache and no verified mark.
    auto adapter = adapter_for("first-" + std::to_string(run++), box.dovecot.port(), box.registry);
    auto list = wait(box.threads, list_messages(*adapter, "INBOX", std::nullopt, 50));
    if (list.size() != 50) return state.SkipWithError("short listing");
  }
}
BENCHMARK(ListFirst20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void ListSteady20k(benchmark::State& state) {
  auto& box = full_mailbox();
  if (!box.failure.empty()) return state.SkipWithError(box.failure.c_str());
  // One adapter serves all the iterations, and the untimed listing after it does the first-time
  // work, leaving only repeat listings in the measurement.
  auto adapter = adapter_for("steady", box.dovecot.port(), box.registry);
  (void)wait(box.threads, list_messages(*adapter, "INBOX", std::nullopt, 50));
  for (auto _ : state) {
    auto list = wait(box.threads, list_messages(*adapter, "INBOX", std::nullopt, 50));
    // Nothing else reads the result, so this keeps the compiler from dropping it.
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(ListSteady20k)->Unit(benchmark::kMillisecond)->UseRealTime();

void Search50kCachedRows(benchmark::State& state) {
  norva::testing::TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  {
    // The inner scope lets go of this handle and the 50,000 rows before the search begins. The
    // name has to match the adapter's id below, or the search would look in another cache.
    auto db = open_mail_cache("search");
    std::vector<records::MessageSummary> rows(50'000);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Numbering starts at 1 because zero is not a valid IMAP UID.
      rows[i].uid = std::to_string(i + 1);
      rows[i].subject = "Quarterly report " + std::to_string(i) + ": numbers and plans";
      // A hundred senders take turns, so each has 50,000 / 100 = 500 rows. That is the number of
      // hits expected for "jane42@", where the @ ends the number.
      rows[i].from = {{"Jane Doe", "jane" + std::to_string(i % 100) + "@example.org"}};
      rows[i].to = {{"Team", "team@example.org"}};
      rows[i].date = "Tue, 01 Dec 2026 10:00:00 +0100";
    }
    upsert_cached_messages(*db, "INBOX", rows);
  }
  asio::thread_pool threads(2);
  ImapPoolRegistry registry;
  // No server is started for this benchmark, so the hits have to come from the cached rows.
  auto adapter = adapter_for("search", 1, registry);
  for (auto _ : state) {
    auto hits = wait(threads, search_messages(*adapter, SearchQuery{"jane42@", {}, "from"}));
    if (!hits.ok() || hits->size() != 500) return state.SkipWithError("unexpected hits");
  }
}
BENCHMARK(Search50kCachedRows)->Unit(benchmark::kMillisecond);

void Restore50Accounts(benchmark::State& state) {
  // Comes before the first save_account, so that the made-up passwords do not go to the user's own
  // keyring.
  norva::testing::use_private_keyring();
  norva::testing::TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  {
    auto db = accounts::open_accounts_db();
    for (int i = 0; i < 50; ++i) {
      records::AccountConfig c;
      c.id = "account-" + std::to_string(i);
      c.name = "Account " + std::to_string(i);
      c.email = "user" + std::to_string(i) + "@example.org";
      c.username = c.email;
      c.password = "secret-" + std::to_string(i);
      accounts::save_account(*db, c);
    }
  }
  for (auto _ : state) {
    // A new map for each iteration, so the count of 50 below proves this restore and not an
    // earlier one.
    accounts::AccountMap map;
    accounts::restore_accounts(map, [](std::string_view, std::string_view) {});
    if (map.size() != 50) return state.SkipWithError("accounts missing");
  }
}
BENCHMARK(Restore50Accounts)->Unit(benchmark::kMillisecond);

}  // namespace
