// The start-up pass over the registered accounts: each account's mailboxes
// indexed into its cache, then its INBOX watched, one account after the other.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "accounts/bridge_state.hpp"

namespace norva::accounts {

// Logs "Indexed {} messages for {}" or "Index failed for {}: {}" and then
// "IDLE on INBOX for {}" (tag "BRIDGE") per account, starts the account's
// IDLE watcher on `events` without waiting for it, and goes on with the next
// account whatever happened.
asio::awaitable<void> bridge_task(std::shared_ptr<BridgeState> state, imap::ImapEventSender events, LogLine log);

}  // namespace norva::accounts
