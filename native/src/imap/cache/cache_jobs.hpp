// The cache's work as the operations use it: each job opens its own
// connection, does its work and closes it again, and runs on the run time's
// blocking pool, which the operation awaits. A cache that cannot be opened
// gives the job's empty result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/imap_listing.hpp"
#include "imap/cache/mail_cache.hpp"
#include "ipc/runtime.hpp"

namespace norva::imap {

// Runs `job` on the blocking pool and hands its result back to the task.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_blocking_pool(F job) {
  co_return co_await ipc::Runtime::instance().blocking(std::move(job));
}

// The mailbox's state row; all zero when there is none.
MailboxState read_cached_state(const std::string& account_id, const std::string& mailbox);
// Forgets the mailbox's messages, bodies and state row.
void reset_cached_mailbox(const std::string& account_id, const std::string& mailbox);
// The cached list rows, newest UID first.
std::vector<records::MessageSummary> cached_listing(const std::string& account_id, const std::string& mailbox,
                                                    uint32_t limit);
// The message with its bodies, when the cache holds both its rows.
std::optional<ImapMessageDetail> cached_message(const std::string& account_id, const std::string& mailbox,
                                                uint32_t uid);
// The bodies and attachment list of a message read from the server; always
// true (a job must answer something).
bool store_message_bodies(const std::string& account_id, const std::string& mailbox, uint32_t uid,
                          const ImapMessageDetail& message);
// Forgets one message's rows; always true.
bool forget_cached_message(const std::string& account_id, const std::string& mailbox, uint32_t uid);
// The mailbox and its children under either delimiter ("/" or "."); a
// sibling that only starts with the same letters stays.
void clear_cached_mailbox_tree(const std::string& account_id, const std::string& path);
// Forgets the rows of the messages whose UIDs read as numbers; others are skipped.
void remove_cached_messages(const std::string& account_id, const std::string& mailbox,
                            const std::vector<std::string>& uids);
// Gives the rows of the messages whose UIDs read as numbers the flags just
// stored on the server (names as the listing gives them); others are skipped.
void store_cached_flags(const std::string& account_id, const std::string& mailbox, const std::vector<std::string>& uids,
                        std::vector<std::string> flags);
// Every mailbox the cache knows, in name order.
std::vector<std::string> list_cached_mailboxes(const std::string& account_id);

}  // namespace norva::imap
