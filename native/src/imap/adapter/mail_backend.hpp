// The mail operations of an external account, in their fixed slot order.
// Each is asynchronous and answers its value or an error text; arguments are
// taken by value, so a caller's temporaries may end before the operation does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/imap_listing.hpp"
#include "core/records/send_request.hpp"
#include "core/result.hpp"

namespace norva::imap {

// Declared only, since naming a type in a function declaration does not need its definition. Code
// that defines or calls the slots using it must include the full type, as mail_slots.cpp does with
// message_detail.hpp.
struct ImapMessageDetail;  // one message as read, with its bodies and attachments
// Passed by value to search_messages, so a caller needs the complete type to build the argument.
struct SearchQuery;        // query text, mailboxes, optional field

// Where a draft was stored.
struct SavedDraft {
  // Kept together with the uid because an IMAP UID identifies a message only within its mailbox.
  std::string mailbox;
  // A number here, while the slots take uids as text, so a caller must convert it before passing
  // it back as replace_uid. IMAP UIDs start at 1, so the default 0 never names a message.
  uint32_t uid = 0;
};

// Callers work through this interface and need not know the adapter type behind it. Failures come
// back inside the Status or Result, so each answer has to be checked after the co_await. An absent
// since_uid or replace_uid is nullopt, which stays distinct from an empty text. Keep the numbered
// order when adding a slot: the numbers follow the declaration order.
class MailBackend {
 public:
  // Virtual so that deleting an implementation through a MailBackend pointer also runs the
  // destructor of the derived class.
  virtual ~MailBackend() = default;

  /* 0 */ virtual asio::awaitable<Result<std::vector<records::ImapMailbox>>> list_mailboxes() = 0;
  /* 1 */ virtual asio::awaitable<Result<std::vector<records::MessageSummary>>> list_messages(
      std::string mailbox, std::optional<std::string> since_uid, uint32_t limit) = 0;
  /* 2 */ virtual asio::awaitable<Result<ImapMessageDetail>> get_message(std::string mailbox, std::string uid) = 0;
  /* 3 */ virtual asio::awaitable<Status> set_flags(std::string mailbox, std::string uid,
                                                    std::vector<std::string> flags) = 0;
  /* 4 */ virtual asio::awaitable<Status> delete_message(std::string mailbox, std::string uid) = 0;
  /* 5 */ virtual asio::awaitable<Status> delete_messages_batch(std::string mailbox, std::vector<std::string> uids) = 0;
  /* 6 */ virtual asio::awaitable<Status> move_message(std::string mailbox, std::string uid, std::string target) = 0;
  /* 7 */ virtual asio::awaitable<Status> move_messages_batch(std::string mailbox, std::vector<std::string> uids,
                                                              std::string target) = 0;
  /* 8 */ virtual asio::awaitable<Status> copy_messages_batch(std::string mailbox, std::vector<std::string> uids,
                                                              std::string target) = 0;
  /* 9 */ virtual asio::awaitable<Status> set_flags_batch(std::string mailbox, std::vector<std::string> uids,
                                                          std::vector<std::string> flags) = 0;
  /* 10 */ virtual asio::awaitable<Status> send_message(records::SendRequest request) = 0;
  /* 11 */ virtual asio::awaitable<Status> append_message(std::string mailbox, std::string raw,
                                                          std::vector<std::string> flags) = 0;
  /* 12 */ virtual asio::awaitable<Result<SavedDraft>> save_draft(records::SendRequest request,
                                                                  std::optional<std::string> replace_uid) = 0;
  /* 13 */ virtual asio::awaitable<Result<std::vector<records::MessageSummary>>> search_messages(SearchQuery query) = 0;
  /* 14 */ virtual asio::awaitable<Result<std::string>> get_attachment(std::string mailbox, std::string uid,
                                                                       std::string part_id) = 0;
  /* 15 */ virtual asio::awaitable<Status> create_mailbox(std::string path) = 0;
  /* 16 */ virtual asio::awaitable<Status> delete_mailbox(std::string path, bool recursive) = 0;
  /* 17 */ virtual asio::awaitable<Status> rename_mailbox(std::string from, std::string to) = 0;
  /* 18 */ virtual asio::awaitable<Result<std::string>> get_hierarchy_delimiter() = 0;
};

}  // namespace norva::imap
