#include "accounts/mail_commands.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accounts/bridge_state.hpp"
#include "core/base64.hpp"
#include "core/records/imap_listing.hpp"
#include "core/records/value_builder.hpp"
#include "imap/ops/search.hpp"

namespace norva::accounts {

namespace {

using ipc::Args;
using ipc::CallContext;
using ipc::Reply;

constexpr uint32_t kDefaultListLimit = 50;

// One operation on the account's adapter, with the decoded arguments.
using MailBody = asio::awaitable<Reply> (*)(const Args&, imap::MailBackend&);

asio::awaitable<Reply> run_on_account(CallContext ctx, MailBody body) {
  std::shared_ptr<AccountRegistry> registry = ctx.bridge_state<BridgeState>().account_map;
  // Held until the operation has finished: a registration change waits for it.
  auto hold = co_await registry->lock->read();
  const AccountEntry* entry = find_account(registry->map, ctx.args.text("accountId"));
  if (entry == nullptr) co_return Reply(error("account not found"));
  std::shared_ptr<imap::MailBackend> mail = entry->mail;
  asio::awaitable<Reply> operation = body(ctx.args, *mail);
  Reply answer = co_await std::move(operation);
  co_return answer;
}

void on_mail(ipc::Dispatcher& d, std::string_view name, MailBody body) {
  d.on_async(name, [body](CallContext ctx) { return run_on_account(std::move(ctx), body); });
}

Reply summaries_reply(const Result<std::vector<records::MessageSummary>>& r) {
  if (!r) return Reply(error(r.error()));
  return Reply(records::message_summary_to_json(*r));
}

asio::awaitable<Reply> list_messages(const Args& a, imap::MailBackend& mail) {
  const uint32_t limit = a.opt<uint32_t>("limit").value_or(kDefaultListLimit);
  // Awaitables are named first: GCC 12 destroys temporaries of a co_await operand twice.
  auto operation = mail.list_messages(a.text("mailbox"), std::nullopt, limit);
  auto listed = co_await std::move(operation);
  co_return summaries_reply(listed);
}

asio::awaitable<Reply> search_messages(const Args& a, imap::MailBackend& mail) {
  imap::SearchQuery query;
  query.text = a.text("q");
  if (auto mailbox = a.opt<std::string>("mailbox")) query.mailboxes.push_back(std::move(*mailbox));
  query.field = a.opt<std::string>("field");
  auto operation = mail.search_messages(std::move(query));
  auto found = co_await std::move(operation);
  co_return summaries_reply(found);
}

asio::awaitable<Reply> get_message(const Args& a, imap::MailBackend& mail) {
  auto operation = mail.get_message(a.text("mailbox"), a.text("uid"));
  auto message = co_await std::move(operation);
  if (!message) co_return Reply(error(message.error()));
  co_return Reply(imap_message_json(*message));
}

asio::awaitable<Reply> get_attachment(const Args& a, imap::MailBackend& mail) {
  auto operation = mail.get_attachment(a.text("mailbox"), a.text("uid"), a.text("partId"));
  auto bytes = co_await std::move(operation);
  if (!bytes) co_return Reply(error(bytes.error()));
  json::Value out = json::Value::object();
  records::put_str_entry(out, "data_base64", base64_encode(*bytes));
  records::put_size_entry(out, bytes->size());
  co_return Reply(out);
}

}  // namespace

json::Value imap_message_json(const imap::ImapMessageDetail& m) {
  json::Value out = json::Value::object();
  records::put_str_entry(out, "uid", m.uid);
  records::put_str_entry(out, "mailbox", m.mailbox);
  records::put_str_entry(out, "subject", m.subject);
  records::put_mail_address_list_entry(out, "from", m.from);
  records::put_mail_address_list_entry(out, "to", m.to);
  records::put_mail_address_list_entry(out, "cc", m.cc);
  records::put_mail_address_list_entry(out, "bcc", m.bcc);
  records::put_str_entry(out, "date", m.date);
  records::put_str_list_entry(out, "flags", m.flags);
  records::put_str_entry(out, "text_body", m.text_body);
  records::put_str_entry(out, "html_body", m.html_body);
  records::put_attachment_list_entry(out, m.attachments);
  json::Value headers = json::Value::array();
  for (const auto& [name, value] : m.headers) {
    json::Value pair = json::Value::array();
    pair.push_back(name);
    pair.push_back(value);
    headers.push_back(std::move(pair));
  }
  records::put_entry(out, "headers", std::move(headers));
  return out;
}

void register_mail_commands(ipc::Dispatcher& d) {
  on_mail(d, "imap_list_messages", list_messages);
  on_mail(d, "imap_search_messages", search_messages);
  on_mail(d, "imap_get_message", get_message);
  on_mail(d, "imap_get_attachment", get_attachment);
}

}  // namespace norva::accounts
