/*
 * Fills the cache of an account, lists its mailboxes through the same adapter and starts a watcher
 * on each one chosen by watched_mailboxes. Indexing and listing are awaited in that order; the
 * watchers are detached, so the sync finishes while they run on.
 */
#include "accounts/initial_sync.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "imap/adapter/imap_adapter.hpp"
#include "imap/idle/idle_watcher.hpp"
#include "imap/ops/indexing.hpp"
#include "imap/ops/trash_folder.hpp"

namespace norva::accounts {

namespace {

// Attributes are case-insensitive in IMAP.
bool selectable(const imap::ListData& mailbox) {
  return std::none_of(mailbox.attributes.begin(), mailbox.attributes.end(), [](const std::string& a) {
    constexpr std::string_view kNoselect = "\\noselect";
    // The length is compared first because std::equal gets no end for the second range. Only the
    // server's side is lowered, the constant being lower case already: "\NoSelect" matches,
    // "\Noinferiors" fails on length.
    return a.size() == kNoselect.size() && std::equal(a.begin(), a.end(), kNoselect.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == y;
           });
  });
}

}  // namespace

// The fallback is for a failed listing only: one that succeeds without a selectable mailbox gives
// an empty list and no watcher. INBOX plus a \Noselect "Archive" gives just INBOX.
std::vector<std::string> watched_mailboxes(const Result<std::vector<imap::ListData>>& listing) {
  if (!listing) return {"INBOX"};
  std::vector<std::string> out;
  for (const auto& mailbox : *listing) {
    if (selectable(mailbox)) out.push_back(mailbox.name);
  }
  return out;
}

asio::awaitable<void> initial_account_sync(records::AccountConfig config, imap::ImapEventSender events) {
  std::shared_ptr<imap::ImapAdapter> adapter = imap::new_mail_adapter(config);
  // Its outcome shows in the cache; a failure is met again by the listing.
  auto indexing = imap::list_mailbox_messages(*adapter);
  (void)co_await std::move(indexing);
  // An asio awaitable starts running only when awaited, so the function is a named local that
  // lives past the await below.
  std::function<asio::awaitable<Result<std::vector<imap::ListData>>>(imap::ImapSession&)> sequence =
      imap::imap_list_all;
  auto listing = imap::run_operation<std::vector<imap::ListData>>(*adapter, sequence);
  auto listed = co_await std::move(listing);
  for (auto& mailbox : watched_mailboxes(listed)) {
    // Each watcher gets its own copy of config, while the mailbox name can be moved out of the
    // loop's temporary list.
    auto start = start_idle_for_account(config, std::move(mailbox), events);
    co_await std::move(start);
  }
}

// A coroutine only because the caller's executor is obtained with co_await; it does not wait for
// the watcher.
asio::awaitable<void> start_idle_for_account(records::AccountConfig config, std::string mailbox,
                                             imap::ImapEventSender events) {
  asio::co_spawn(co_await asio::this_coro::executor, imap::idle_task(std::move(config), std::move(mailbox), events),
                 asio::detached);
}

}  // namespace norva::accounts
