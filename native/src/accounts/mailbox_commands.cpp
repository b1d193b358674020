/*
 * Each command turns named arguments into one call on the mail adapter and passes the pending
 * operation to a shared template that awaits it and wraps the outcome in a reply. Listing
 * mailboxes is the exception: its value has to be converted to JSON, so it awaits and checks the
 * result itself. Registration binds the command names to these functions through on_mail, which
 * brings the account lookup and the lock, so no function here deals with either.
 */
#include "accounts/mailbox_commands.hpp"

#include <string>
#include <vector>

#include "accounts/mail_commands.hpp"
#include "core/records/imap_listing.hpp"

namespace norva::accounts {

namespace {

using imap::MailBackend;
using ipc::Args;
using ipc::Reply;

// The operation's status or value as the answer. Awaitables are named first:
// GCC 12 destroys temporaries of a co_await operand twice.
template <class T>
asio::awaitable<Reply> answer(asio::awaitable<T> operation) {
  auto done = co_await std::move(operation);
  co_return Reply(done);
}

asio::awaitable<Reply> list_mailboxes(const Args&, MailBackend& mail) {
  auto operation = mail.list_mailboxes();
  auto listed = co_await std::move(operation);
  // The error has to leave first, because the conversion below dereferences the result.
  if (!listed) co_return Reply(error(listed.error()));
  co_return Reply(records::mailbox_node_to_json(*listed));
}

// Not a coroutine: the arguments are decoded as soon as it is called, and the awaitable handed
// back does the waiting. The commands below follow the same pattern.
asio::awaitable<Reply> create_mailbox(const Args& a, MailBackend& mail) {
  return answer(mail.create_mailbox(a.text("path")));
}

asio::awaitable<Reply> delete_mailbox(const Args& a, MailBackend& mail) {
  // Leaving out "recursive" means false, so a recursive delete has to be asked for.
  return answer(mail.delete_mailbox(a.text("path"), a.opt<bool>("recursive").value_or(false)));
}

asio::awaitable<Reply> rename_mailbox(const Args& a, MailBackend& mail) {
  return answer(mail.rename_mailbox(a.text("from"), a.text("to")));
}

asio::awaitable<Reply> get_hierarchy_delimiter(const Args&, MailBackend& mail) {
  return answer(mail.get_hierarchy_delimiter());
}

asio::awaitable<Reply> set_flags(const Args& a, MailBackend& mail) {
  return answer(mail.set_flags(a.text("mailbox"), a.text("uid"), a.text_list("flags")));
}

asio::awaitable<Reply> set_flags_batch(const Args& a, MailBackend& mail) {
  // The whole list goes to the adapter in one call, even when it is empty.
  return answer(mail.set_flags_batch(a.text("mailbox"), a.text_list("uids"), a.text_list("flags")));
}

asio::awaitable<Reply> move_message(const Args& a, MailBackend& mail) {
  return answer(mail.move_message(a.text("mailbox"), a.text("uid"), a.text("target")));
}

asio::awaitable<Reply> move_messages_batch(const Args& a, MailBackend& mail) {
  return answer(mail.move_messages_batch(a.text("mailbox"), a.text_list("uids"), a.text("target")));
}

asio::awaitable<Reply> copy_messages_batch(const Args& a, MailBackend& mail) {
  return answer(mail.copy_messages_batch(a.text("mailbox"), a.text_list("uids"), a.text("target")));
}

asio::awaitable<Reply> delete_message(const Args& a, MailBackend& mail) {
  return answer(mail.delete_message(a.text("mailbox"), a.text("uid")));
}

asio::awaitable<Reply> delete_messages_batch(const Args& a, MailBackend& mail) {
  return answer(mail.delete_messages_batch(a.text("mailbox"), a.text_list("uids")));
}

}  // namespace

void register_mailbox_commands(ipc::Dispatcher& d) {
  // Each function matches MailBody exactly and so converts to the plain function pointer that
  // on_mail takes; a capturing lambda would not.
  on_mail(d, "imap_list_mailboxes", list_mailboxes);
  on_mail(d, "imap_create_mailbox", create_mailbox);
  on_mail(d, "imap_delete_mailbox", delete_mailbox);
  on_mail(d, "imap_rename_mailbox", rename_mailbox);
  on_mail(d, "imap_get_hierarchy_delimiter", get_hierarchy_delimiter);
  on_mail(d, "imap_set_flags", set_flags);
  on_mail(d, "imap_set_flags_batch", set_flags_batch);
  on_mail(d, "imap_move_message", move_message);
  on_mail(d, "imap_move_messages_batch", move_messages_batch);
  on_mail(d, "imap_copy_messages_batch", copy_messages_batch);
  on_mail(d, "imap_delete_message", delete_message);
  on_mail(d, "imap_delete_messages_batch", delete_messages_batch);
}

}  // namespace norva::accounts
