// The MailBackend slots of the adapter: each hands over to its operation.
#include "imap/adapter/imap_adapter.hpp"
#include "imap/adapter/message_detail.hpp"
#include "imap/ops/append_message.hpp"
#include "imap/ops/fetch_part.hpp"
#include "imap/ops/listing.hpp"
#include "imap/ops/read_message.hpp"
#include "imap/ops/save_draft.hpp"
#include "imap/ops/search.hpp"
#include "imap/ops/send_message.hpp"

namespace norva::imap {

namespace {

Error not_built(std::string_view operation) { return error(std::string(operation) + " is not available yet"); }

}  // namespace

asio::awaitable<Result<std::vector<records::MessageSummary>>> ImapAdapter::list_messages(
    std::string mailbox, std::optional<std::string> since_uid, uint32_t limit) {
  co_return co_await imap::list_messages(*this, std::move(mailbox), std::move(since_uid), limit);
}

asio::awaitable<Result<std::vector<records::MessageSummary>>> ImapAdapter::search_messages(SearchQuery query) {
  co_return co_await imap::search_messages(*this, std::move(query));
}

asio::awaitable<Result<ImapMessageDetail>> ImapAdapter::get_message(std::string mailbox, std::string uid) {
  co_return co_await imap::get_message(*this, std::move(mailbox), std::move(uid));
}

asio::awaitable<Result<std::string>> ImapAdapter::get_attachment(std::string mailbox, std::string uid,
                                                                 std::string part_id) {
  co_return co_await imap::get_attachment(*this, std::move(mailbox), std::move(uid), std::move(part_id));
}

asio::awaitable<Status> ImapAdapter::append_message(std::string mailbox, std::string raw,
                                                    std::vector<std::string> flags) {
  co_return co_await imap::append_message(*this, std::move(mailbox), std::move(raw), std::move(flags));
}

asio::awaitable<Status> ImapAdapter::send_message(records::SendRequest request) {
  co_return co_await imap::send_message(*this, std::move(request));
}

asio::awaitable<Result<SavedDraft>> ImapAdapter::save_draft(records::SendRequest request,
                                                            std::optional<std::string> replace_uid) {
  co_return co_await imap::save_draft(*this, std::move(request), std::move(replace_uid));
}

asio::awaitable<Result<std::vector<records::ImapMailbox>>> ImapAdapter::list_mailboxes() {
  co_return not_built("list_mailboxes");
}
asio::awaitable<Status> ImapAdapter::set_flags(std::string, std::string, std::vector<std::string>) {
  co_return not_built("set_flags");
}
asio::awaitable<Status> ImapAdapter::delete_message(std::string, std::string) { co_return not_built("delete_message"); }
asio::awaitable<Status> ImapAdapter::delete_messages_batch(std::string, std::vector<std::string>) {
  co_return not_built("delete_messages_batch");
}
asio::awaitable<Status> ImapAdapter::move_message(std::string, std::string, std::string) {
  co_return not_built("move_message");
}
asio::awaitable<Status> ImapAdapter::move_messages_batch(std::string, std::vector<std::string>, std::string) {
  co_return not_built("move_messages_batch");
}
asio::awaitable<Status> ImapAdapter::copy_messages_batch(std::string, std::vector<std::string>, std::string) {
  co_return not_built("copy_messages_batch");
}
asio::awaitable<Status> ImapAdapter::set_flags_batch(std::string, std::vector<std::string>, std::vector<std::string>) {
  co_return not_built("set_flags_batch");
}
asio::awaitable<Status> ImapAdapter::create_mailbox(std::string) { co_return not_built("create_mailbox"); }
asio::awaitable<Status> ImapAdapter::delete_mailbox(std::string, bool) { co_return not_built("delete_mailbox"); }
asio::awaitable<Status> ImapAdapter::rename_mailbox(std::string, std::string) { co_return not_built("rename_mailbox"); }
asio::awaitable<Result<std::string>> ImapAdapter::get_hierarchy_delimiter() {
  co_return not_built("get_hierarchy_delimiter");
}

}  // namespace norva::imap
