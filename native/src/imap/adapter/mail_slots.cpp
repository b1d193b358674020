// The MailBackend slots of the adapter: each hands over to its operation.
#include "imap/adapter/imap_adapter.hpp"
#include "imap/adapter/message_detail.hpp"
#include "imap/ops/append_message.hpp"
#include "imap/ops/fetch_part.hpp"
#include "imap/ops/flags.hpp"
#include "imap/ops/listing.hpp"
#include "imap/ops/mailbox_tree.hpp"
#include "imap/ops/message_moves.hpp"
#include "imap/ops/read_message.hpp"
#include "imap/ops/save_draft.hpp"
#include "imap/ops/search.hpp"
#include "imap/ops/send_message.hpp"

namespace norva::imap {

// The imap:: qualifier is required in all these bodies: inside the class an unqualified
// list_messages would find this member, which hides the free function of the same name.
asio::awaitable<Result<std::vector<records::MessageSummary>>> ImapAdapter::list_messages(
    std::string mailbox, std::optional<std::string> since_uid, uint32_t limit) {
  // The parameters live in this coroutine's frame until the inner operation ends, so they can be
  // moved on without copying. The adapter goes by reference and nothing here keeps it alive, so
  // the caller must hold it until the awaited result arrives.
  co_return co_await imap::list_messages(*this, std::move(mailbox), std::move(since_uid), limit);
}

// SearchQuery is only forward declared in the interface; this definition takes it by value and so
// needs the complete type from the included headers.
asio::awaitable<Result<std::vector<records::MessageSummary>>> ImapAdapter::search_messages(SearchQuery query) {
  co_return co_await imap::search_messages(*this, std::move(query));
}

// Needs the full ImapMessageDetail from message_detail.hpp, because the result is held and
// returned by value here.
asio::awaitable<Result<ImapMessageDetail>> ImapAdapter::get_message(std::string mailbox, std::string uid) {
  co_return co_await imap::get_message(*this, std::move(mailbox), std::move(uid));
}

asio::awaitable<Result<std::string>> ImapAdapter::get_attachment(std::string mailbox, std::string uid,
                                                                 std::string part_id) {
  // All three texts are needed to find a part: the mailbox gives the uid its meaning, and part_id
  // selects within that message.
  co_return co_await imap::get_attachment(*this, std::move(mailbox), std::move(uid), std::move(part_id));
}

// The raw text may be a whole message with attachments, so it is moved through this layer instead
// of duplicated.
asio::awaitable<Status> ImapAdapter::append_message(std::string mailbox, std::string raw,
                                                    std::vector<std::string> flags) {
  co_return co_await imap::append_message(*this, std::move(mailbox), std::move(raw), std::move(flags));
}

asio::awaitable<Status> ImapAdapter::send_message(records::SendRequest request) {
  co_return co_await imap::send_message(*this, std::move(request));
}

// replace_uid is passed on as an optional, so "no earlier draft" reaches the operation as nullopt
// and not as an empty uid.
asio::awaitable<Result<SavedDraft>> ImapAdapter::save_draft(records::SendRequest request,
                                                            std::optional<std::string> replace_uid) {
  co_return co_await imap::save_draft(*this, std::move(request), std::move(replace_uid));
}

asio::awaitable<Result<std::vector<records::ImapMailbox>>> ImapAdapter::list_mailboxes() {
  co_return co_await imap::list_mailboxes(*this);
}
asio::awaitable<Status> ImapAdapter::set_flags(std::string mailbox, std::string uid, std::vector<std::string> flags) {
  // A single uid becomes a batch of one, "42" giving {"42"}, so single and batch flag changes
  // share one implementation and the batch's Status is returned as it is.
  std::vector<std::string> uids{std::move(uid)};
  co_return co_await imap::set_flags_batch(*this, std::move(mailbox), std::move(uids), std::move(flags));
}
asio::awaitable<Status> ImapAdapter::set_flags_batch(std::string mailbox, std::vector<std::string> uids,
                                                     std::vector<std::string> flags) {
  co_return co_await imap::set_flags_batch(*this, std::move(mailbox), std::move(uids), std::move(flags));
}
asio::awaitable<Status> ImapAdapter::delete_message(std::string mailbox, std::string uid) {
  // Deleting one message takes the same path as deleting many, so a change to the batch operation
  // affects both slots.
  std::vector<std::string> uids{std::move(uid)};
  co_return co_await imap::delete_messages_batch(*this, std::move(mailbox), std::move(uids));
}
asio::awaitable<Status> ImapAdapter::delete_messages_batch(std::string mailbox, std::vector<std::string> uids) {
  co_return co_await imap::delete_messages_batch(*this, std::move(mailbox), std::move(uids));
}
asio::awaitable<Status> ImapAdapter::move_message(std::string mailbox, std::string uid, std::string target) {
  // Again a batch of one; mailbox is the source and target the destination, and swapping the two
  // would still compile.
  std::vector<std::string> uids{std::move(uid)};
  co_return co_await imap::move_messages_batch(*this, std::move(mailbox), std::move(uids), std::move(target));
}
asio::awaitable<Status> ImapAdapter::move_messages_batch(std::string mailbox, std::vector<std::string> uids,
                                                         std::string target) {
  co_return co_await imap::move_messages_batch(*this, std::move(mailbox), std::move(uids), std::move(target));
}
// Copying has no single-message slot, so one message is copied by passing a list with one uid.
asio::awaitable<Status> ImapAdapter::copy_messages_batch(std::string mailbox, std::vector<std::string> uids,
                                                         std::string target) {
  co_return co_await imap::copy_messages_batch(*this, std::move(mailbox), std::move(uids), std::move(target));
}
asio::awaitable<Status> ImapAdapter::create_mailbox(std::string path) {
  co_return co_await imap::create_mailbox(*this, std::move(path));
}
// The recursive choice is only passed through; this layer makes no check of child mailboxes
// itself.
asio::awaitable<Status> ImapAdapter::delete_mailbox(std::string path, bool recursive) {
  co_return co_await imap::delete_mailbox(*this, std::move(path), recursive);
}
asio::awaitable<Status> ImapAdapter::rename_mailbox(std::string from, std::string to) {
  co_return co_await imap::rename_mailbox(*this, std::move(from), std::move(to));
}
asio::awaitable<Result<std::string>> ImapAdapter::get_hierarchy_delimiter() {
  co_return co_await imap::get_hierarchy_delimiter(*this);
}

}  // namespace norva::imap
