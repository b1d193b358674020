/*
 * Runs SELECT and then UID FETCH on a session the caller already holds, logging the start and
 * outcome of each. A failed step ends the sequence, and its error text goes back unchanged,
 * without the log prefix.
 */
#include "imap/ops/fetch_message.hpp"

#include "imap/adapter/imap_log.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"

namespace norva::imap {

// Both parameters are references kept across suspensions, so the session and the request must
// outlive the awaited call.
asio::awaitable<Result<std::vector<FetchData>>> fetch_whole_message(ImapSession& session, const MessageFetch& fetch) {
  const std::string prefix = "[" + std::string(fetch.operation) + "] " + fetch.mailbox + "/" + fetch.uid + ": ";
  imap_log(prefix + "SELECT");
  auto selected = co_await select_mailbox(session, fetch.mailbox);
  if (!selected) {
    imap_log(prefix + "SELECT FAIL: " + selected.error());
    co_return error(selected.error());
  }
  const std::string validity =
      selected->uid_validity ? "Some(" + std::to_string(*selected->uid_validity) + ")" : "None";
  imap_log(prefix + "SELECT OK exists=" + std::to_string(selected->exists) + " uidv=" + validity);
  imap_log(prefix + "UID FETCH " + fetch.uid + " " + std::string(fetch.items));
  auto answers = co_await uid_fetch(session, fetch.uids, fetch.items);
  if (!answers) {
    // The client words a lost connection alike while sending and reading;
    // only a refusal before sending is known to be the former.
    const bool unsent = answers.error().rfind("validate: ", 0) == 0;
    imap_log(prefix + (unsent ? "FETCH-issue FAIL: " : "FETCH-stream FAIL: ") + answers.error());
    co_return error(answers.error());
  }
  imap_log(prefix + "FETCH OK got " + std::to_string(answers->size()) + " item(s)");
  // An empty list is a success too: the caller has to handle a UID that the mailbox does not hold.
  co_return std::move(*answers);
}

}  // namespace norva::imap
