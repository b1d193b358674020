/*
 * Answers the mail commands: a handler reads its arguments, awaits the mail operation and turns
 * the outcome into JSON or an error reply. Handlers registered through on_mail are given the
 * account's mail backend. The attachment batch and the trash lookup take the whole call context
 * and find the account themselves, because they build their connection or adapter from its
 * settings. Failures travel as error replies carrying the operation's own text.
 */
#include "accounts/mail_commands.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_call.hpp"
#include "accounts/bridge_state.hpp"
#include "accounts/mailbox_commands.hpp"
#include "core/base64.hpp"
#include "core/records/imap_listing.hpp"
#include "core/records/value_builder.hpp"
#include "imap/helpers/mailbox_names.hpp"
#include "imap/ops/message_parts.hpp"
#include "imap/ops/parts_batch.hpp"
#include "imap/ops/search.hpp"
#include "imap/ops/trash_folder.hpp"

namespace norva::accounts {

namespace {

using ipc::Args;
using ipc::CallContext;
using ipc::Reply;

// Used only when the call has no limit; a limit of 0 that was sent is passed on as 0.
constexpr uint32_t kDefaultListLimit = 50;

}  // namespace

asio::awaitable<Reply> run_on_account(CallContext ctx, MailBody body) {
  return run_on_account_side(std::move(ctx), &AccountEntry::mail, body);
}

// The handler keeps its own copy of body, since it is called long after registration has returned,
// once for each request.
void on_mail(ipc::Dispatcher& d, std::string_view name, MailBody body) {
  d.on_async(name, [body](CallContext ctx) { return run_on_account(std::move(ctx), body); });
}

namespace {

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
  // Without a mailbox the list stays empty and the scope is left to the backend; a given one makes
  // a list of one.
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
  // JSON strings cannot carry raw bytes, hence base64. The size entry counts the decoded bytes,
  // not the text: 5 bytes give 8 base64 characters and a size of 5.
  records::put_str_entry(out, "data_base64", base64_encode(*bytes));
  records::put_size_entry(out, bytes->size());
  co_return Reply(out);
}

// Pairs the lists by position, so contents must hold at least as many items as ids and in the same
// order; nothing here checks that. An id asked for twice gives two elements.
json::Value batch_json(const std::vector<std::string>& ids, const std::vector<std::string>& contents) {
  json::Value list = json::Value::array();
  for (size_t i = 0; i < ids.size(); ++i) {
    json::Value element = json::Value::object();
    records::put_str_entry(element, "part_id", ids[i]);
    records::put_str_entry(element, "data_base64", base64_encode(contents[i]));
    records::put_size_entry(element, contents[i].size());
    list.push_back(std::move(element));
  }
  json::Value out = json::Value::object();
  records::put_entry(out, "attachments", std::move(list));
  return out;
}

// Answered before any lookup: nothing asked, or a uid that is no number.
std::optional<Reply> batch_answered_early(const Args& a) {
  // Tested first, so an empty list is answered with an empty "attachments" array even when the uid
  // is malformed or the account unknown.
  if (a.text_list("partIds").empty()) return Reply(json::Value::object({{"attachments", json::Value::array()}}));
  const std::string& uid = a.text("uid");
  // Only digits pass because the batch reads a single message: "42" goes on, while "3:7" and
  // "3,5", valid sets in IMAP, are refused, as are "" and "-1".
  if (uid.empty() || uid.find_first_not_of("0123456789") != std::string::npos) {
    return Reply(error("uid `" + uid + "` is not a message number"));
  }
  return std::nullopt;
}

// One download of the whole message on a connection of its own, under the
// read lock like the adapter's commands.
asio::awaitable<Reply> get_attachments_batch(CallContext ctx) {
  if (auto answer = batch_answered_early(ctx.args)) co_return std::move(*answer);
  const BridgeState& bridge = ctx.bridge_state<BridgeState>();
  std::shared_ptr<AccountRegistry> registry = bridge.account_map;
  // Held until the coroutine ends, since entry and config point into the map and are used up to
  // the download; releasing it earlier would let a removal invalidate them.
  auto hold = co_await registry->lock->read();
  const AccountEntry* entry = find_account(registry->map, ctx.args.text("accountId"));
  if (entry == nullptr) co_return Reply(error("account not found"));
  const records::AccountConfig& config = entry->config;
  // A missing port falls back to 993, the standard port for IMAP over TLS; a missing host becomes
  // "", which leaves the failure to the connection attempt.
  imap::ImapPoolSettings settings{config.imap_host.value_or(""), config.imap_port.value_or(993), config.username,
                                  config.password, std::nullopt};
  // The digit check does not bound the number, so the parse can still fail and its error is passed
  // on.
  auto uid = imap::UidSet::parse(ctx.args.text("uid"));
  if (!uid) co_return Reply(error(uid.error()));
  auto operation = imap::fetch_rfc822_once(std::move(settings), ctx.args.text("mailbox"), *uid, bridge.batch_limits);
  auto raw = co_await std::move(operation);
  if (!raw) co_return Reply(error(raw.error()));
  const std::vector<std::string>& ids = ctx.args.text_list("partIds");
  // Cuts the parts out of the message already in memory, so ten ids cost one download. An error
  // fails the whole batch; the page does not get a partial list.
  auto contents = imap::message_parts_contents(*raw, ids);
  if (!contents) co_return Reply(error(contents.error()));
  co_return Reply(batch_json(ids, *contents));
}

// The lock only while the settings are copied: the listing runs without it.
asio::awaitable<Reply> resolve_trash(CallContext ctx) {
  std::shared_ptr<AccountRegistry> registry = ctx.bridge_state<BridgeState>().account_map;
  // Filled inside the block and read after it, so an empty value afterwards means that the account
  // was not found.
  std::optional<records::AccountConfig> config;
  {
    auto hold = co_await registry->lock->read();
    if (const AccountEntry* entry = find_account(registry->map, ctx.args.text("accountId"))) config = entry->config;
  }
  if (!config) co_return Reply(error("account not found"));
  // Built from the copy instead of borrowing the entry's adapter, so the account may be changed or
  // removed while the listing runs.
  auto adapter = imap::new_mail_adapter(*config);
  auto operation = imap::resolve_trash_folder(*adapter);
  auto trash = co_await std::move(operation);
  if (!trash) co_return Reply(error(trash.error()));
  // Three outcomes are kept apart: a failed lookup is an error, a lookup that finds no trash
  // folder is null, and a found one is its decoded name. The first dereference opens the result,
  // the second the optional inside it.
  if (!*trash) co_return Reply::null();
  co_return Reply(json::Value(imap::decode_mailbox_name(**trash)));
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
  // A list of [name, value] pairs, not an object, because header names may repeat and their order
  // matters: two Received headers stay two pairs, where an object would keep one.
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

// The first four bodies take the arguments and a backend, so they go through on_mail; the next two
// take the call context and are registered directly. The mailbox commands are added here too, so
// one call registers them all.
void register_mail_commands(ipc::Dispatcher& d) {
  on_mail(d, "imap_list_messages", list_messages);
  on_mail(d, "imap_search_messages", search_messages);
  on_mail(d, "imap_get_message", get_message);
  on_mail(d, "imap_get_attachment", get_attachment);
  d.on_async("imap_get_attachments_batch", get_attachments_batch);
  d.on_async("imap_resolve_trash", resolve_trash);
  register_mailbox_commands(d);
}

}  // namespace norva::accounts
