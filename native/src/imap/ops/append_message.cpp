/*
 * Appends one message by wrapping the APPEND command in a sequence that the adapter's shared
 * operation runner carries out on a session.
 */
#include "imap/ops/append_message.hpp"

#include <functional>
#include <utility>

#include "imap/client/message_commands.hpp"
#include "imap/helpers/append_date.hpp"
#include "imap/ops/flags.hpp"

namespace norva::imap {

asio::awaitable<Status> append_message(const ImapAdapter& adapter, std::string mailbox, std::string raw,
                                       std::vector<std::string> flags) {
  std::optional<std::string> date = append_internal_date(raw);
  std::function<asio::awaitable<Result<Unit>>(ImapSession&)> sequence =
      [&, names = imap_flag_names(flags)](ImapSession& session) -> asio::awaitable<Result<Unit>> {
    auto appended = co_await append(session, mailbox, names, date, raw);
    // Success carries no value, so only the error text is passed on.
    if (!appended) co_return error(appended.error());
    co_return Unit{};
  };
  co_return co_await run_operation<Unit>(adapter, sequence);
}

}  // namespace norva::imap
