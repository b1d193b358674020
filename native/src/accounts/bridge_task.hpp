// The start-up pass over the registered accounts: each account's mailboxes
// indexed into its cache, one account after the other.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "accounts/bridge_state.hpp"

namespace norva::accounts {

// Logs "Indexed {} messages for {}" or "Index failed for {}: {}" (tag
// "BRIDGE") per account and goes on with the next whatever happened.
asio::awaitable<void> bridge_task(std::shared_ptr<BridgeState> state, LogLine log);

}  // namespace norva::accounts
