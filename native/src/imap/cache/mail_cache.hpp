// The mail cache of one external account: a SQLite file per account with
// the list rows of the messages seen, the state of each mailbox at its last
// listing, and the bodies of messages that were opened. Nothing here reports
// an error: a cache that cannot be opened reads as empty and drops writes,
// and a failing statement is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/imap_listing.hpp"
#include "core/records/parsed_message.hpp"
#include "imap/adapter/message_detail.hpp"
#include "offline/sqlite.hpp"

namespace norva::imap {

using offline::Database;

// The connection to the account's cache (WAL, schema made or upgraded), or
// none when the directory or file cannot be had or the id may not name one.
std::optional<Database> open_mail_cache(std::string_view account_id);

// A UID text as the cache stores it: the unsigned 32-bit number it spells
// (one leading "+" allowed), else 0.
uint32_t stored_uid(std::string_view text);
// The same reading, none for a text that is not such a number.
std::optional<uint32_t> parse_uid(std::string_view text);

struct MailboxState {
  uint32_t uid_validity = 0;
  uint32_t highest_uid = 0;
  uint64_t highest_modseq = 0;
  uint32_t uidnext = 0;
  uint32_t msg_count = 0;
};

std::optional<MailboxState> read_mailbox_state(Database& db, std::string_view mailbox);
void write_mailbox_state(Database& db, std::string_view mailbox, const MailboxState& state);

// Newest UID first, at most `limit` rows.
std::vector<records::MessageSummary> query_cached_messages(Database& db, std::string_view mailbox, uint32_t limit);
// One transaction; rows with the same mailbox and UID are replaced whole.
void upsert_cached_messages(Database& db, std::string_view mailbox,
                            const std::vector<records::MessageSummary>& summaries);
void delete_cached_message(Database& db, std::string_view mailbox, const std::vector<uint32_t>& uids);
// Replaces the flags of the messages' rows (flag names joined by commas).
void update_cached_flags(Database& db, std::string_view mailbox, const std::vector<uint32_t>& uids,
                         const std::string& flags);
// Forgets every cached message of the mailbox whose UID is not in `server_uids`.
void purge_vanished_messages(Database& db, std::string_view mailbox, const std::set<uint32_t>& server_uids);
void delete_cached_mailbox(Database& db, std::string_view mailbox);
// Every mailbox whose name begins with `prefix`, "%" and "_" taken literally.
void delete_cached_mailbox_tree(Database& db, std::string_view prefix);
// The names of every mailbox with a state row or a cached message, in name
// order; empty when the statement fails.
std::vector<std::string> query_cached_mailboxes(Database& db);

// A message with both its list row and its bodies row: the row's fields,
// the bodies and attachments; `bcc` and `headers` stay empty.
std::optional<ImapMessageDetail> read_cached_message(Database& db, std::string_view mailbox, uint32_t uid);
// Replaces the message's bodies row whole.
void store_cached_bodies(Database& db, std::string_view mailbox, uint32_t uid, const std::string& text_body,
                         const std::string& html_body, const std::vector<records::AttachmentInfo>& attachments);

// `text` for a LIKE pattern with ESCAPE '\': "%", "_" and the backslash itself
// match only themselves.
std::string like_literal(std::string_view text);

// The columns of a messages row from `first` on, in the order uid, subject,
// from_name, from_email, to_json, cc_json, date, flags, size,
// has_attachments, preview, as a summary; none when the UID is unreadable.
std::optional<records::MessageSummary> summary_from_row(const offline::Statement& row, int first, std::string mailbox);

// A stored flags text: split at ",", an empty text giving no flag.
std::vector<std::string> split_flags(std::string_view text);

}  // namespace norva::imap
