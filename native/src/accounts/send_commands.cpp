/*
 * Each command decodes a message from its arguments, starts one adapter operation and reports how
 * it ended. They differ in how the message arrives: as JSON parsed on the spot, as a record
 * argument that relies on the reader registered at the end, or as base64 of the finished message.
 */
#include "accounts/send_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "accounts/mail_commands.hpp"
#include "core/base64.hpp"
#include "core/records/send_request.hpp"
#include "core/records/value_builder.hpp"

namespace norva::accounts {

namespace {

using ipc::Args;
using ipc::Reply;

// `msg` is read only after the lookup, so an unknown account is reported
// first whatever it holds.
asio::awaitable<Reply> send_message(const Args& a, imap::MailBackend& mail) {
  auto request = records::deserialize_send_request(a.json("msg"));
  if (!request) co_return Reply(error("invalid send params: " + request.error()));
  auto operation = mail.send_message(std::move(*request));
  auto sent = co_await std::move(operation);
  co_return Reply(sent);
}

asio::awaitable<Reply> save_draft(const Args& a, imap::MailBackend& mail) {
  auto operation = mail.save_draft(a.record<records::SendRequest>("msg"), a.opt<std::string>("replaceUid"));
  auto saved = co_await std::move(operation);
  if (!saved) co_return Reply(error(saved.error()));
  json::Value out = json::Value::object();
  // The number becomes text, the form in which the mailbox commands read a "uid" too.
  records::put_str_entry(out, "uid", std::to_string(saved->uid));
  records::put_str_entry(out, "mailbox", saved->mailbox);
  co_return Reply(out);
}

asio::awaitable<Reply> append_message(const Args& a, imap::MailBackend& mail) {
  auto raw = base64_decode_any_form(a.text("rawRfc822Base64"));
  // Undecodable input ends the command before the adapter is called.
  if (!raw) co_return Reply(error("invalid base64: " + raw.error()));
  // A missing list and an empty one mean the same: no flags.
  auto flags = a.opt<std::vector<std::string>>("flags").value_or(std::vector<std::string>{});
  auto operation = mail.append_message(a.text("mailbox"), std::move(*raw), std::move(flags));
  auto appended = co_await std::move(operation);
  co_return Reply(appended);
}

}  // namespace

void register_send_commands(ipc::Dispatcher& d) {
  ipc::register_record_reader("SendRequest", [](const json::Value& v) -> Result<std::any> {
    auto request = records::deserialize_send_request(v);
    if (!request) return error(request.error());
    // std::any gives the value back only to a cast naming the same type, so what is stored must be
    // the SendRequest itself, not the Result around it.
    return std::any(std::move(*request));
  });
  on_mail(d, "imap_send_message", send_message);
  on_mail(d, "imap_save_draft", save_draft);
  on_mail(d, "imap_append_message", append_message);
}

}  // namespace norva::accounts
