/*
 * Turns a send request into message bytes, hands them to the account's SMTP transport and then, if
 * requested, files a copy by IMAP APPEND. The steps run strictly in that order, so an error in
 * building, transport or sending ends the work before a copy is filed. The copy goes over an IMAP
 * session of its own, and its outcome does not reach the caller.
 */
#include "imap/ops/send_message.hpp"

#include <chrono>

#include "imap/adapter/debug_log.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/smtp/outgoing_message.hpp"

namespace norva::imap {

namespace {

Result<std::shared_ptr<SmtpTransport>> account_transport(ImapAdapter& adapter) {
  // A kept transport is returned before the settings are looked at, so they matter only when none
  // is kept yet.
  if (auto kept = adapter.smtp_transport.get()) return kept;
  if (adapter.smtp_host.empty()) return error("SMTP relay: the account has no SMTP server");
  SmtpSettings settings{adapter.smtp_host,     adapter.smtp_port, adapter.smtp_username,
                        adapter.smtp_password, local_host_name(), adapter.smtp_step_limit};
  return adapter.smtp_transport.keep(SmtpTransport::create(std::move(settings), adapter.smtp_limits));
}

// Without a time limit of its own; every failure only goes to the log.
asio::awaitable<void> save_to_sent(const ImapAdapter& adapter, const std::string& bytes) {
  const std::filesystem::path log = debug_log_path();
  auto guard = co_await account_session(adapter);
  if (!guard) {
    write_debug_log(log, "[save-to-sent] acquire failed: " + guard.error());
    co_return;
  }
  const std::vector<std::string> no_flags;
  // A refused name just leads to the next one, and the return on success keeps the copy to a
  // single mailbox.
  for (const auto& candidate : sent_candidates()) {
    auto appended = co_await append(guard->session(), candidate, no_flags, std::nullopt, bytes);
    if (appended) {
      write_debug_log(log, "[save-to-sent] OK: " + candidate);
      co_return;
    }
    write_debug_log(log, "[save-to-sent] FAIL " + candidate + ": " + appended.error());
  }
  write_debug_log(log, "[save-to-sent] ALL FAILED");
}

}  // namespace

const std::vector<std::string>& sent_candidates() {
  static const std::vector<std::string> names = {"Gesendet", "Sent", "INBOX.Sent", "Sent Items", "Sent Messages"};
  return names;
}

asio::awaitable<Status> send_message(ImapAdapter& adapter, records::SendRequest request) {
  auto message = build_outgoing_message(request, std::chrono::system_clock::now());
  if (!message) co_return error(message.error());
  auto transport = account_transport(adapter);
  if (!transport) co_return error(transport.error());
  auto sent = co_await (*transport)->send(message->sender, message->recipients, message->bytes);
  if (!sent) co_return error("SMTP send: " + sent.error());
  // Awaited, so the caller's answer waits until the copy is filed or given up.
  if (request.save_to_sent) co_await save_to_sent(adapter, message->bytes);
  co_return ok();
}

}  // namespace norva::imap
