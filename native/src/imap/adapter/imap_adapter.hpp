// The adapter of one external mail account: its IMAP and SMTP settings, how
// an operation gets a pooled session, and the frame every operation runs in
// (a time limit, and one retry on a fresh session when the first one was
// lost or too slow).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/records/account_config.hpp"
#include "core/result.hpp"
#include "imap/adapter/mail_backend.hpp"
#include "imap/async/async_semaphore.hpp"
#include "imap/async/deadline.hpp"
#include "imap/pool/imap_pool.hpp"
#include "imap/smtp/smtp_transport.hpp"

namespace norva::imap {

// A value found once and kept: the account's trash mailbox, or the mark
// that it has none (an empty inner value). Only a definite answer belongs
// here; a lookup that failed leaves the cell empty, so the next one asks again.
class TrashMailboxCell {
 public:
  std::optional<std::optional<std::string>> get() const;
  // The first fill wins; later ones are ignored.
  void fill(std::optional<std::string> trash);
  // Held by the one task that looks the trash up; the others wait for it.
  asio::awaitable<AsyncSemaphore::Permit> lock_filling() { return filling_->acquire(); }

 private:
  mutable std::mutex mutex_;
  std::optional<std::optional<std::string>> value_;
  std::shared_ptr<AsyncSemaphore> filling_ = AsyncSemaphore::create(1);
};

// What UID MOVE did on this server so far.
enum MoveSupport : uint8_t { kMoveUnknown = 0, kMoveWorks = 1, kMoveUnsupported = 255 };

// The account's MailBackend.
struct ImapAdapter final : MailBackend {
  std::string account_id;
  std::string imap_host;
  uint16_t imap_port = 993;
  std::string username;
  std::string password;
  std::string smtp_host;
  uint16_t smtp_port = 587;
  std::string smtp_username;
  std::string smtp_password;
  std::atomic<uint8_t> move_support{kMoveUnknown};
  TrashMailboxCell trash_mailbox;

  // Where the sessions come from and how long one attempt may take; the
  // program's pools and 60 seconds, shortened by tests.
  ImapPoolRegistry* pools = &imap_pools();
  std::chrono::steady_clock::duration operation_limit = std::chrono::seconds(60);

  // The SMTP transport, made on the first send and kept; its step limit and
  // pool limits, shortened by tests.
  SmtpTransportCell smtp_transport;
  std::chrono::steady_clock::duration smtp_step_limit = std::chrono::seconds(60);
  SmtpPoolLimits smtp_limits;

  asio::awaitable<Result<std::vector<records::ImapMailbox>>> list_mailboxes() override;
  asio::awaitable<Result<std::vector<records::MessageSummary>>> list_messages(std::string mailbox,
                                                                              std::optional<std::string> since_uid,
                                                                              uint32_t limit) override;
  asio::awaitable<Result<ImapMessageDetail>> get_message(std::string mailbox, std::string uid) override;
  asio::awaitable<Status> set_flags(std::string mailbox, std::string uid, std::vector<std::string> flags) override;
  asio::awaitable<Status> delete_message(std::string mailbox, std::string uid) override;
  asio::awaitable<Status> delete_messages_batch(std::string mailbox, std::vector<std::string> uids) override;
  asio::awaitable<Status> move_message(std::string mailbox, std::string uid, std::string target) override;
  asio::awaitable<Status> move_messages_batch(std::string mailbox, std::vector<std::string> uids,
                                              std::string target) override;
  asio::awaitable<Status> copy_messages_batch(std::string mailbox, std::vector<std::string> uids,
                                              std::string target) override;
  asio::awaitable<Status> set_flags_batch(std::string mailbox, std::vector<std::string> uids,
                                          std::vector<std::string> flags) override;
  asio::awaitable<Status> send_message(records::SendRequest request) override;
  asio::awaitable<Status> append_message(std::string mailbox, std::string raw, std::vector<std::string> flags) override;
  asio::awaitable<Result<SavedDraft>> save_draft(records::SendRequest request,
                                                 std::optional<std::string> replace_uid) override;
  asio::awaitable<Result<std::vector<records::MessageSummary>>> search_messages(SearchQuery query) override;
  asio::awaitable<Result<std::string>> get_attachment(std::string mailbox, std::string uid,
                                                      std::string part_id) override;
  asio::awaitable<Status> create_mailbox(std::string path) override;
  asio::awaitable<Status> delete_mailbox(std::string path, bool recursive) override;
  asio::awaitable<Status> rename_mailbox(std::string from, std::string to) override;
  asio::awaitable<Result<std::string>> get_hierarchy_delimiter() override;
};

// The adapter of an account: IMAP port 993 and SMTP port 587 when the
// account names none, hosts empty when absent. Opens no connection.
std::shared_ptr<ImapAdapter> new_mail_adapter(const records::AccountConfig& config);

// A logged-in session of the account's pool; refused at once while the
// simulated-offline switch is on.
asio::awaitable<Result<PoolGuard>> account_session(const ImapAdapter& adapter);

// Whether an error of the IMAP client means the session can no longer be
// trusted (the connection failed, or the server could not follow it).
bool is_session_lost_error(std::string_view error);

// Runs `sequence` on a pooled session of the account under the adapter's
// time limit. When the session was lost or the limit passed, the session is
// closed and the whole sequence runs once more on a fresh one; any other
// error ends the operation at once and the session goes back to the pool.
// The sequence must therefore be safe to start again from its beginning.
template <class T>
asio::awaitable<Result<T>> run_operation(const ImapAdapter& adapter,
                                         std::function<asio::awaitable<Result<T>>(ImapSession&)> sequence) {
  for (int attempt = 0;; ++attempt) {
    auto guard = co_await account_session(adapter);
    if (!guard.ok()) co_return error(guard.error());
    std::optional<Result<T>> outcome = co_await within(adapter.operation_limit, sequence(guard->session()));
    const bool retry = attempt > 0;
    if (outcome && outcome->ok()) co_return std::move(*outcome);
    const bool lost = !outcome || is_session_lost_error(outcome->error());
    if (lost) guard->reusable = false;
    if (retry) {
      if (!outcome) co_return error("IMAP op timed out after retry");
      co_return error(outcome->error() + " (after retry)");
    }
    if (!lost) co_return error(outcome->error());
    // The guard is released here, before the fresh session is asked for.
  }
}

}  // namespace norva::imap
