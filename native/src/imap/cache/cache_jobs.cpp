/*
 * Each job opens the account's cache through open_mail_cache, makes one or a few calls on it and
 * lets the connection close as the local goes out of scope. No state is kept between jobs, so each
 * can run on whichever pool thread picks it up. Jobs given UIDs as text turn them into numbers
 * first and skip the database when none is left.
 */
#include "imap/cache/cache_jobs.hpp"

#include <algorithm>

namespace norva::imap {

MailboxState read_cached_state(const std::string& account_id, const std::string& mailbox) {
  auto db = open_mail_cache(account_id);
  if (!db) return {};
  // A missing row and a cache that cannot be opened look the same to the caller: a state of zeros.
  return read_mailbox_state(*db, mailbox).value_or(MailboxState{});
}

void reset_cached_mailbox(const std::string& account_id, const std::string& mailbox) {
  if (auto db = open_mail_cache(account_id)) delete_cached_mailbox(*db, mailbox);
}

std::vector<records::MessageSummary> cached_listing(const std::string& account_id, const std::string& mailbox,
                                                    uint32_t limit) {
  auto db = open_mail_cache(account_id);
  if (!db) return {};
  return query_cached_messages(*db, mailbox, limit);
}

std::optional<ImapMessageDetail> cached_message(const std::string& account_id, const std::string& mailbox,
                                                uint32_t uid) {
  auto db = open_mail_cache(account_id);
  if (!db) return std::nullopt;
  return read_cached_message(*db, mailbox, uid);
}

bool store_message_bodies(const std::string& account_id, const std::string& mailbox, uint32_t uid,
                          const ImapMessageDetail& message) {
  if (auto db = open_mail_cache(account_id)) {
    store_cached_bodies(*db, mailbox, uid, message.text_body, message.html_body, message.attachments);
  }
  return true;
}

bool forget_cached_message(const std::string& account_id, const std::string& mailbox, uint32_t uid) {
  if (auto db = open_mail_cache(account_id)) delete_cached_message(*db, mailbox, {uid});
  return true;
}

void clear_cached_mailbox_tree(const std::string& account_id, const std::string& path) {
  auto db = open_mail_cache(account_id);
  if (!db) return;
  delete_cached_mailbox(*db, path);
  // The delimiter is part of the prefix: for "Work" this removes "Work/2024" but not "Workshop".
  // The prefix does not match "Work" itself, hence the separate delete before it.
  delete_cached_mailbox_tree(*db, path + "/");
  delete_cached_mailbox_tree(*db, path + ".");
}

namespace {

std::vector<uint32_t> uid_numbers(const std::vector<std::string>& uids) {
  std::vector<uint32_t> numbers;
  for (const auto& uid : uids) {
    // {"12", "abc", "+7"} gives {12, 7}, so the result can be shorter than the input and positions
    // need not match.
    if (auto n = parse_uid(uid)) numbers.push_back(*n);
  }
  return numbers;
}

}  // namespace

void remove_cached_messages(const std::string& account_id, const std::string& mailbox,
                            const std::vector<std::string>& uids) {
  auto numbers = uid_numbers(uids);
  if (numbers.empty()) return;
  if (auto db = open_mail_cache(account_id)) delete_cached_message(*db, mailbox, numbers);
}

void store_cached_flags(const std::string& account_id, const std::string& mailbox, const std::vector<std::string>& uids,
                        std::vector<std::string> flags) {
  auto numbers = uid_numbers(uids);
  if (numbers.empty()) return;
  // Sorting gives one set of flags one stored text, whatever order the caller had: \Seen and
  // \Flagged become "\Flagged,\Seen". The list is a by-value copy, so the caller's stays as it
  // was.
  std::sort(flags.begin(), flags.end());
  std::string joined;
  for (const auto& flag : flags) {
    if (!joined.empty()) joined += ',';
    joined += flag;
  }
  if (auto db = open_mail_cache(account_id)) update_cached_flags(*db, mailbox, numbers, joined);
}

std::vector<std::string> list_cached_mailboxes(const std::string& account_id) {
  auto db = open_mail_cache(account_id);
  if (!db) return {};
  return query_cached_mailboxes(*db);
}

}  // namespace norva::imap
