/*
 * Checks the UID, fetches the whole message through run_operation and cuts the wanted part out of
 * it locally. The part id plays no role in the fetch itself.
 */
#include "imap/ops/fetch_part.hpp"

#include <functional>

#include "imap/adapter/imap_log.hpp"
#include "imap/ops/fetch_message.hpp"
#include "imap/ops/message_parts.hpp"

namespace norva::imap {

asio::awaitable<Result<std::string>> get_attachment(const ImapAdapter& adapter, std::string mailbox, std::string uid,
                                                    std::string part_id) {
  imap_log("[get_attachment] " + mailbox + "/" + uid + "/" + part_id + " START");
  // A UID that is no message number is refused before a session is taken.
  auto uids = UidSet::parse(uid);
  if (!uids) co_return error(uids.error());
  const MessageFetch fetch{"get_attachment", mailbox, uid, *uids, "BODY.PEEK[]"};
  // The closure refers to `fetch` in this coroutine's frame, which stays alive while run_operation
  // is awaited.
  std::function<asio::awaitable<Result<std::vector<FetchData>>>(ImapSession&)> sequence = [&](ImapSession& s) {
    return fetch_whole_message(s, fetch);
  };
  auto items = co_await run_operation<std::vector<FetchData>>(adapter, sequence);
  if (!items) co_return error(items.error());
  // The pointer leads into `items`, which must stay alive until the part is cut out.
  const std::string* body = items->empty() ? nullptr : items->front().section_data("");
  co_return message_part_content(body ? std::string_view(*body) : std::string_view(), part_id);
}

}  // namespace norva::imap
