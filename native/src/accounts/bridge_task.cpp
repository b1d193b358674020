/*
 * Copies the registered accounts, then indexes them one by one and leaves a detached INBOX watcher
 * running for each. Indexing is awaited, so a slow account delays those after it, while a failed
 * one is only logged and still gets its watcher.
 */
#include "accounts/bridge_task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "imap/adapter/imap_adapter.hpp"
#include "imap/idle/idle_watcher.hpp"
#include "imap/ops/indexing.hpp"

namespace norva::accounts {

asio::awaitable<void> bridge_task(std::shared_ptr<BridgeState> state, imap::ImapEventSender events, LogLine log) {
  std::vector<records::AccountConfig> accounts;
  {
    // Copied under the read lock and released before any network work.
    auto registry = state->account_map;
    auto hold = co_await registry->lock->read();
    // Full copies, because entries may be replaced or removed once the lock is released, and a
    // pointer into the map could then dangle.
    accounts = collect_accounts(registry->map);
  }
  for (const auto& config : accounts) {
    auto adapter = imap::new_mail_adapter(config);
    auto indexed = co_await imap::list_mailbox_messages(*adapter);
    if (indexed) {
      log("BRIDGE", "Indexed " + std::to_string(*indexed) + " messages for " + config.name);
    } else {
      log("BRIDGE", "Index failed for " + config.name + ": " + indexed.error());
    }
    log("BRIDGE", "IDLE on INBOX for " + config.name);
    asio::co_spawn(co_await asio::this_coro::executor, imap::idle_task(config, "INBOX", events), asio::detached);
  }
}

}  // namespace norva::accounts
