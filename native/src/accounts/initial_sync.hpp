// The first synchronisation of an account added during the run: one indexing
// pass into its cache, then an IDLE watcher on every mailbox the server lets
// it select, or on "INBOX" alone when the listing fails. The watchers run
// until the program ends; nothing waits for or stops any of it.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/account_config.hpp"
#include "core/result.hpp"
#include "imap/client/response.hpp"
#include "imap/idle/imap_event.hpp"

namespace norva::accounts {

asio::awaitable<void> initial_account_sync(records::AccountConfig config, imap::ImapEventSender events);

// Starts the watcher of one mailbox on the caller's executor and returns.
asio::awaitable<void> start_idle_for_account(records::AccountConfig config, std::string mailbox,
                                             imap::ImapEventSender events);

// The mailboxes to watch, in listing order, names as the server sent them:
// every one without \Noselect, or "INBOX" when the listing failed.
std::vector<std::string> watched_mailboxes(const Result<std::vector<imap::ListData>>& listing);

}  // namespace norva::accounts
