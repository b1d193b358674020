/*
 * Reads one message in full, from the cache when it is there and from the server otherwise. On a
 * miss get_message fetches envelope, flags and body with one request, has message_from_fetch
 * convert the answer, and stores the result for the next read. Cache work runs on the blocking
 * pool, and a failed store does not change the answer.
 */
#include "imap/ops/read_message.hpp"

#include <functional>

#include "imap/adapter/imap_log.hpp"
#include "imap/cache/cache_jobs.hpp"
#include "imap/helpers/fetch_fields.hpp"
#include "imap/helpers/header_text.hpp"
#include "imap/helpers/utf8.hpp"
#include "imap/ops/fetch_message.hpp"
#include "imap/ops/message_parts.hpp"

namespace norva::imap {

// Whatever the answer lacks is left at its default, so this works without envelope, flags or body;
// get_message itself insists on the envelope.
ImapMessageDetail message_from_fetch(const FetchData& item, std::string mailbox, std::string uid) {
  ImapMessageDetail m;
  m.uid = std::move(uid);
  m.mailbox = std::move(mailbox);
  if (item.envelope) {
    const Envelope& env = *item.envelope;
    m.subject = env.subject ? decode_header_text(utf8_lossy(*env.subject)) : "";
    m.from = envelope_addresses(env.from);
    m.to = envelope_addresses(env.to);
    m.cc = envelope_addresses(env.cc);
    m.bcc = envelope_addresses(env.bcc);
    m.date = env.date ? utf8_lossy(*env.date) : "";
  }
  if (item.flags) m.flags = fetch_flag_names(*item.flags);
  // The empty section name stands for the whole message, which is how a server answers
  // BODY.PEEK[]. A missing body is parsed as empty text.
  const std::string* body = item.section_data("");
  if (auto parsed = mime::MimeMessage::parse(body ? std::string_view(*body) : std::string_view())) {
    m.text_body = parsed->longest_text_body();
    m.html_body = parsed->longest_html_body();
    m.attachments = message_attachments(*parsed);
  }
  return m;
}

asio::awaitable<Result<ImapMessageDetail>> get_message(const ImapAdapter& adapter, std::string mailbox,
                                                       std::string uid) {
  // The number is the cache key for both reading and storing, while the server request is built
  // from the text of `uid`.
  const uint32_t number = stored_uid(uid);
  auto read_cache = [account = adapter.account_id, mailbox, number] {
    return cached_message(account, mailbox, number);
  };
  auto cached = co_await on_blocking_pool(std::move(read_cache));
  if (cached) co_return std::move(*cached);

  imap_log("[get_message] " + mailbox + "/" + uid + " START");
  // A UID that is no message number is refused before a session is taken.
  auto uids = UidSet::parse(uid);
  if (!uids) co_return error(uids.error());
  // PEEK keeps the fetch from setting \Seen on the message.
  const MessageFetch fetch{"get_message", mailbox, uid, *uids, "(UID ENVELOPE FLAGS BODY.PEEK[])"};
  std::function<asio::awaitable<Result<std::vector<FetchData>>>(ImapSession&)> sequence = [&](ImapSession& s) {
    return fetch_whole_message(s, fetch);
  };
  auto items = co_await run_operation<std::vector<FetchData>>(adapter, sequence);
  if (!items) co_return error(items.error());
  if (items->empty()) co_return error("UID " + uid + " not found");
  const FetchData& item = items->front();
  // Without this check a message with blank subject and addresses would be returned and also
  // stored in the cache.
  if (!item.envelope) co_return error("No envelope");

  ImapMessageDetail message = message_from_fetch(item, mailbox, uid);
  // The task waits for the job, so the message outlives it.
  auto store = [account = adapter.account_id, mailbox, number, stored = &message] {
    return store_message_bodies(account, mailbox, number, *stored);
  };
  (void)co_await on_blocking_pool(std::move(store));
  co_return message;
}

}  // namespace norva::imap
