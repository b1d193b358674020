// The mail commands of the external accounts ("imap_list_messages", ...):
// each names the account by `accountId`, runs one operation of the account's
// mail adapter under the read lock of the account map, held until the
// operation's result is known, and answers the result as JSON or the
// operation's text unchanged. The attachment batch and the trash lookup work
// from the account's saved settings instead.
#pragma once

#include "imap/adapter/mail_backend.hpp"
#include "imap/adapter/message_detail.hpp"
#include "ipc/dispatcher.hpp"

namespace norva::accounts {

// One operation on the account's adapter, with the decoded arguments.
using MailBody = asio::awaitable<ipc::Reply> (*)(const ipc::Args&, imap::MailBackend&);

// Looks the account up by `accountId` under the read lock of the account
// map and runs `body` on its adapter while holding it.
asio::awaitable<ipc::Reply> run_on_account(ipc::CallContext ctx, MailBody body);
// Registers `name` as such a command.
void on_mail(ipc::Dispatcher& d, std::string_view name, MailBody body);

// Wires the mail commands of the external accounts.
void register_mail_commands(ipc::Dispatcher& d);

// The answer of "imap_get_message": the message's members by name, each
// header field as a [name, value] array.
json::Value imap_message_json(const imap::ImapMessageDetail& message);

}  // namespace norva::accounts
