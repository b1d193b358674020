/*
 * Downloads one whole message over a session opened for it and closed afterwards.
 * fetch_rfc822_once puts the overall limit around download, which sets its own shorter limits on
 * connecting and on LOGOUT. The settings, mailbox and UID are moved into download's parameters, so
 * the coroutine owns what it uses while suspended.
 */
#include "imap/ops/parts_batch.hpp"

#include <memory>
#include <optional>

#include "imap/async/deadline.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"

namespace norva::imap {

namespace {

// LOGOUT may be left unanswered; the message is already in hand.
constexpr std::chrono::seconds kLogoutLimit{5};

asio::awaitable<Status> logout(ImapSession& session) {
  auto outcome = co_await session.execute(Command("LOGOUT"));
  if (!outcome.ok()) co_return error(outcome.error());
  co_return ok();
}

asio::awaitable<Result<std::string>> download(ImapPoolSettings settings, std::string mailbox, UidSet uid,
                                              std::chrono::steady_clock::duration connect_limit) {
  auto opened = co_await probe_connect(std::move(settings), connect_limit);
  if (!opened.ok()) co_return error(opened.error());
  // `opened` has two layers: an error from connecting, handled above, and an empty value when the
  // limit ran out.
  if (!*opened) co_return error("IMAP connect timed out");
  std::unique_ptr<ImapSession> session = std::move(**opened);
  auto selected = co_await select_mailbox(*session, mailbox);
  if (!selected.ok()) co_return error(selected.error());
  auto answers = co_await uid_fetch(*session, uid, "RFC822");
  if (!answers.ok()) co_return error(answers.error());
  // Only the first answer is read; one without an RFC822 section also gives empty text.
  const std::string* text = answers->empty() ? nullptr : answers->front().section_data("RFC822");
  std::string raw = text ? *text : std::string();
  // This wait counts towards the overall limit too, since download runs inside it.
  auto done = co_await within(std::chrono::steady_clock::duration(kLogoutLimit), logout(*session));
  (void)done;
  session->close();
  co_return raw;
}

}  // namespace

asio::awaitable<Result<std::string>> fetch_rfc822_once(ImapPoolSettings settings, std::string mailbox, UidSet uid,
                                                       BatchLimits limits) {
  auto task = download(std::move(settings), std::move(mailbox), std::move(uid), limits.connect);
  auto outcome = co_await within(limits.whole, std::move(task));
  // Empty means the limit ran out; otherwise it holds download's own result, text or error, which
  // is passed on.
  if (!outcome) co_return error("IMAP fetch timed out");
  co_return std::move(*outcome);
}

}  // namespace norva::imap
