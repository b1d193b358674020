// The IDLE watcher of one account: a connection of its own in IDLE on one
// mailbox, reporting every change and every change of its health as event
// texts, and reconnecting by itself with growing waits after a failure.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/records/account_config.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/idle/imap_event.hpp"

namespace norva::imap {

// The watcher's limits; tests shorten them and record the waits.
struct IdleTimings {
  using Duration = std::chrono::steady_clock::duration;
  Duration step_limit = std::chrono::seconds(30);    // starting IDLE, DONE, EXAMINE
  Duration quiet_limit = std::chrono::seconds(540);  // silence before the mailbox is looked at anyway
  Duration first_retry_wait = std::chrono::seconds(5);
  Duration max_retry_wait = std::chrono::seconds(30);
  // Waits before the next attempt; empty: a timer.
  std::function<asio::awaitable<void>(Duration)> pause;
};

// Never returns: runs until the process ends.
asio::awaitable<void> run_idle_watcher(std::shared_ptr<const ImapAdapter> adapter, std::string account_id,
                                       std::string mailbox, ImapEventSender events, IdleTimings timings = {});

// The watcher of an account's mailbox, with the account's own adapter.
asio::awaitable<void> idle_task(records::AccountConfig config, std::string mailbox, ImapEventSender events,
                                IdleTimings timings = {});

}  // namespace norva::imap
