/*
 * Keeps one account's mail in three SQLite tables: list rows and bodies, both keyed by mailbox and
 * UID, and one state row per mailbox. open_mail_cache prepares the file, and the other database
 * functions work on the connection it returns. Reads pass through the column helpers, which turn
 * NULLs, wrong types and numbers out of range into defaults, or into no result where a UID or the
 * UID validity is unreadable. Address and attachment lists are stored as JSON, flags as one
 * comma-separated text that split_flags takes apart again.
 */
#include "imap/cache/mail_cache.hpp"

#include <charconv>
#include <limits>

#include "core/records/mail_address.hpp"
#include "imap/cache/cache_dir.hpp"

namespace norva::imap {

namespace {

// Runs on each open, so the statements must leave existing tables alone. The primary keys are what
// INSERT OR REPLACE relies on to find the row it replaces. Bodies have their own table, so
// rewriting a list row leaves a stored body in place.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS messages (mailbox TEXT NOT NULL, uid INTEGER NOT NULL, subject TEXT, "
    "from_name TEXT, from_email TEXT, to_json TEXT, cc_json TEXT, date TEXT, flags TEXT, size INTEGER, "
    "has_attachments INTEGER, preview TEXT, PRIMARY KEY (mailbox, uid));"
    "CREATE TABLE IF NOT EXISTS mailbox_state (mailbox TEXT PRIMARY KEY, uid_validity INTEGER, "
    "highest_uid INTEGER, highest_modseq INTEGER, last_sync TEXT, uidnext INTEGER DEFAULT 0, "
    "msg_count INTEGER DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS bodies (mailbox TEXT NOT NULL, uid INTEGER NOT NULL, text_body TEXT, "
    "html_body TEXT, attachments_json TEXT, headers_json TEXT, PRIMARY KEY (mailbox, uid));";

// An integer column within [0, max], else none.
std::optional<uint64_t> column_unsigned(const offline::Statement& row, int column, uint64_t max) {
  // SQLite can hold a value of another type in an INTEGER column, so the type is checked before
  // the number is read.
  if (!row.is_integer(column)) return std::nullopt;
  int64_t v = row.int64(column);
  // The sign is tested before the cast, which would turn -1 into the largest unsigned value and
  // let it pass when max is that value.
  if (v < 0 || static_cast<uint64_t>(v) > max) return std::nullopt;
  return static_cast<uint64_t>(v);
}

std::optional<uint32_t> column_u32(const offline::Statement& row, int column) {
  auto v = column_unsigned(row, column, std::numeric_limits<uint32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::vector<records::MailAddress> address_column(const offline::Statement& row, int column) {
  // A NULL column reads as an empty list, and so does text that does not parse; neither costs the
  // caller the rest of the row.
  auto list = records::parse_mail_address_list(row.opt_text(column).value_or("[]"));
  return list ? std::move(*list) : std::vector<records::MailAddress>{};
}

// Runs a statement whose only parameter is ?1, bound to a mailbox name or to a LIKE pattern.
// Failures to prepare or run are dropped.
void run_for_mailbox(Database& db, std::string_view sql, std::string_view mailbox) {
  if (auto stmt = db.prepare(sql)) (void)stmt->bind(1, mailbox).run();
}

}  // namespace

std::optional<Database> open_mail_cache(std::string_view account_id) {
  auto db = open_account_file(account_id);
  if (!db) return std::nullopt;
  (void)db->exec(kSchema);
  // Databases from before these two columns gain them; on current ones both fail.
  (void)db->exec("ALTER TABLE mailbox_state ADD COLUMN uidnext INTEGER DEFAULT 0");
  (void)db->exec("ALTER TABLE mailbox_state ADD COLUMN msg_count INTEGER DEFAULT 0");
  return std::move(*db);
}

std::optional<uint32_t> parse_uid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // After one "+" is taken off, a digit must follow, so "+", "++5" and "-5" are refused.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up and fit 32 bits: "4294967295" is accepted, "4294967296"
  // overflows and "12x" stops before its end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Texts that are not numbers all map to 0 and therefore share one key within a mailbox.
uint32_t stored_uid(std::string_view text) { return parse_uid(text).value_or(0); }

std::vector<std::string> split_flags(std::string_view text) {
  std::vector<std::string> flags;
  // Without this return the loop would give one empty flag for an empty text.
  if (text.empty()) return flags;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // For the last piece comma is npos, so the length is larger than what remains and substr cuts
    // it to the end of the text. "a,b" gives "a" and then "b"; "a," gives "a" and an empty flag.
    flags.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return flags;
}

// Reads eleven columns in a row starting at `first`, so a query may put columns of its own before
// them. A change to the column order must be made here and in the SELECT of query_cached_messages
// together.
std::optional<records::MessageSummary> summary_from_row(const offline::Statement& row, int first, std::string mailbox) {
  auto uid = column_u32(row, first);
  if (!uid) return std::nullopt;
  records::MessageSummary s;
  s.uid = std::to_string(*uid);
  s.mailbox = std::move(mailbox);
  s.subject = row.opt_text(first + 1).value_or("");
  // One sender is added even when both columns are NULL, so `from` of a cached summary has exactly
  // one entry, possibly blank.
  s.from.push_back({row.opt_text(first + 2).value_or(""), row.opt_text(first + 3).value_or("")});
  s.to = address_column(row, first + 4);
  s.cc = address_column(row, first + 5);
  s.date = row.opt_text(first + 6).value_or("");
  s.flags = split_flags(row.opt_text(first + 7).value_or(""));
  s.size = column_unsigned(row, first + 8, std::numeric_limits<uint64_t>::max()).value_or(0);
  s.has_attachments = row.is_integer(first + 9) && row.int64(first + 9) != 0;
  s.preview = row.opt_text(first + 10).value_or("");
  return s;
}

std::optional<MailboxState> read_mailbox_state(Database& db, std::string_view mailbox) {
  auto stmt = db.prepare(
      "SELECT uid_validity, highest_uid, highest_modseq, uidnext, msg_count FROM mailbox_state WHERE mailbox = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, mailbox);
  auto step = stmt->step();
  if (!step || *step != offline::Step::Row) return std::nullopt;
  auto validity = column_u32(*stmt, 0);
  auto highest = column_u32(*stmt, 1);
  // UID validity and highest UID are required, and a row without them counts as no state at all.
  // The later columns fall back to 0 one by one.
  if (!validity || !highest) return std::nullopt;
  MailboxState state;
  state.uid_validity = *validity;
  state.highest_uid = *highest;
  state.highest_modseq = column_unsigned(*stmt, 2, std::numeric_limits<uint64_t>::max()).value_or(0);
  state.uidnext = column_u32(*stmt, 3).value_or(0);
  state.msg_count = column_u32(*stmt, 4).value_or(0);
  return state;
}

void write_mailbox_state(Database& db, std::string_view mailbox, const MailboxState& state) {
  // The row is replaced whole, so the caller must fill in each field of the state. The time of the
  // sync is not passed in: SQLite sets it, in UTC.
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO mailbox_state (mailbox, uid_validity, highest_uid, highest_modseq, last_sync, uidnext, "
      "msg_count) VALUES (?1, ?2, ?3, ?4, datetime('now'), ?5, ?6)");
  if (!stmt) return;
  // The column is a signed 64-bit integer; a larger modseq keeps its bits.
  (void)stmt->bind(1, mailbox)
      .bind(2, int64_t{state.uid_validity})
      .bind(3, int64_t{state.highest_uid})
      .bind(4, static_cast<int64_t>(state.highest_modseq))
      .bind(5, int64_t{state.uidnext})
      .bind(6, int64_t{state.msg_count})
      .run();
}

std::vector<records::MessageSummary> query_cached_messages(Database& db, std::string_view mailbox, uint32_t limit) {
  std::vector<records::MessageSummary> out;
  auto stmt = db.prepare(
      "SELECT uid, subject, from_name, from_email, to_json, cc_json, date, flags, size, has_attachments, preview "
      "FROM messages WHERE mailbox = ?1 ORDER BY uid DESC LIMIT ?2");
  if (!stmt) return out;
  // Widened to 64 bits because SQLite takes a negative LIMIT as no limit, which a large value
  // could become in a signed 32-bit bind.
  stmt->bind(1, mailbox).bind(2, int64_t{limit});
  while (true) {
    auto step = stmt->step();
    // A failing step ends the listing like the last row does, and the rows read so far are
    // returned.
    if (!step || *step == offline::Step::Done) break;
    if (auto s = summary_from_row(*stmt, 0, std::string(mailbox))) out.push_back(std::move(*s));
  }
  return out;
}

void upsert_cached_messages(Database& db, std::string_view mailbox,
                            const std::vector<records::MessageSummary>& summaries) {
  // One transaction spares a commit for each row. If it cannot begin, nothing is written.
  if (!db.exec("BEGIN DEFERRED")) return;
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO messages (mailbox, uid, subject, from_name, from_email, to_json, cc_json, date, flags, "
      "size, has_attachments, preview) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  // A failed prepare skips only the rows; the COMMIT below still runs, so the connection is not
  // left inside an open transaction.
  if (stmt) {
    for (const auto& s : summaries) {
      std::string flags;
      for (const auto& f : s.flags) {
        if (!flags.empty()) flags += ',';
        flags += f;
      }
      // A named object, because `from` may refer to it until the binds are done. Only the first
      // sender of a message is stored.
      const records::MailAddress none;
      const records::MailAddress& from = s.from.empty() ? none : s.from.front();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // must come before the binds of each round.
      stmt->reset();
      // The column is a signed 64-bit integer; a larger size keeps its bits.
      (void)stmt->bind(1, mailbox)
          .bind(2, int64_t{stored_uid(s.uid)})
          .bind(3, s.subject)
          .bind(4, from.name)
          .bind(5, from.email)
          .bind(6, records::write_address_list_json(s.to))
          .bind(7, records::write_address_list_json(s.cc))
          .bind(8, s.date)
          .bind(9, flags)
          .bind(10, static_cast<int64_t>(s.size))
          .bind(11, int64_t{s.has_attachments ? 1 : 0})
          .bind(12, s.preview)
          .run();
    }
  }
  (void)db.exec("COMMIT");
}

void delete_cached_message(Database& db, std::string_view mailbox, const std::vector<uint32_t>& uids) {
  auto messages = db.prepare("DELETE FROM messages WHERE mailbox = ?1 AND uid = ?2");
  auto bodies = db.prepare("DELETE FROM bodies WHERE mailbox = ?1 AND uid = ?2");
  for (uint32_t uid : uids) {
    for (auto* stmt : {&messages, &bodies}) {
      // The two tables are handled apart: if one statement could not be prepared, the rows of the
      // other are still deleted.
      if (!*stmt) continue;
      (*stmt)->reset();
      (void)(*stmt)->bind(1, mailbox).bind(2, int64_t{uid}).run();
    }
  }
}

void update_cached_flags(Database& db, std::string_view mailbox, const std::vector<uint32_t>& uids,
                         const std::string& flags) {
  // An UPDATE, not an upsert: a UID without a cached row matches nothing and no row is made for
  // it.
  auto update = db.prepare("UPDATE messages SET flags = ?1 WHERE mailbox = ?2 AND uid = ?3");
  if (!update) return;
  for (uint32_t uid : uids) {
    update->reset();
    (void)update->bind(1, flags).bind(2, mailbox).bind(3, int64_t{uid}).run();
  }
}

void purge_vanished_messages(Database& db, std::string_view mailbox, const std::set<uint32_t>& server_uids) {
  auto stmt = db.prepare("SELECT uid FROM messages WHERE mailbox = ?1 ORDER BY uid");
  if (!stmt) return;
  stmt->bind(1, mailbox);
  // UIDs are collected first and deleted after the scan, so the SELECT does not walk a table that
  // is changing under it. With 3, 5 and 9 cached and {3, 9} on the server, only 5 goes; an empty
  // set removes every readable UID.
  std::vector<uint32_t> gone;
  while (true) {
    auto step = stmt->step();
    // A scan that breaks off deletes nothing, not even the UIDs found so far.
    if (!step) return;
    if (*step == offline::Step::Done) break;
    auto uid = column_u32(*stmt, 0);
    if (uid && !server_uids.contains(*uid)) gone.push_back(*uid);
  }
  delete_cached_message(db, mailbox, gone);
}

// Three separate statements without a transaction of their own: one that fails does not stop the
// others.
void delete_cached_mailbox(Database& db, std::string_view mailbox) {
  run_for_mailbox(db, "DELETE FROM messages WHERE mailbox = ?1", mailbox);
  run_for_mailbox(db, "DELETE FROM bodies WHERE mailbox = ?1", mailbox);
  run_for_mailbox(db, "DELETE FROM mailbox_state WHERE mailbox = ?1", mailbox);
}

std::optional<ImapMessageDetail> read_cached_message(Database& db, std::string_view mailbox, uint32_t uid) {
  // The inner join finds a message only when both rows exist, so one that was listed but never had
  // its bodies stored gives none. The indexes read below follow the order of this column list.
  auto stmt = db.prepare(
      "SELECT m.subject, m.from_name, m.from_email, m.to_json, m.cc_json, m.date, m.flags, m.size, b.text_body, "
      "b.html_body, b.attachments_json FROM messages m JOIN bodies b ON m.mailbox = b.mailbox AND m.uid = b.uid "
      "WHERE m.mailbox = ?1 AND m.uid = ?2");
  if (!stmt) return std::nullopt;
  stmt->bind(1, mailbox).bind(2, int64_t{uid});
  auto step = stmt->step();
  if (!step || *step != offline::Step::Row) return std::nullopt;
  ImapMessageDetail m;
  m.uid = std::to_string(uid);
  m.mailbox = std::string(mailbox);
  m.subject = stmt->opt_text(0).value_or("");
  m.from.push_back({stmt->opt_text(1).value_or(""), stmt->opt_text(2).value_or("")});
  m.to = address_column(*stmt, 3);
  m.cc = address_column(*stmt, 4);
  m.date = stmt->opt_text(5).value_or("");
  m.flags = split_flags(stmt->opt_text(6).value_or(""));
  m.text_body = stmt->opt_text(8).value_or("");
  m.html_body = stmt->opt_text(9).value_or("");
  auto attachments = records::deserialize_attachment_info_list(stmt->opt_text(10).value_or("[]"));
  // Attachment text that does not parse leaves the list empty, and the message is still returned.
  if (attachments) m.attachments = std::move(*attachments);
  return m;
}

void store_cached_bodies(Database& db, std::string_view mailbox, uint32_t uid, const std::string& text_body,
                         const std::string& html_body, const std::vector<records::AttachmentInfo>& attachments) {
  // headers_json is not among the columns, so replacing a row leaves it NULL.
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO bodies (mailbox, uid, text_body, html_body, attachments_json) VALUES (?1, ?2, ?3, ?4, "
      "?5)");
  if (!stmt) return;
  (void)stmt->bind(1, mailbox)
      .bind(2, int64_t{uid})
      .bind(3, text_body)
      .bind(4, html_body)
      .bind(5, records::write_attachment_list_json(attachments))
      .run();
}

std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // "a_b%" becomes "a\_b\%". The backslash is escaped too, or one in a name would act on the
    // character after it.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void delete_cached_mailbox_tree(Database& db, std::string_view prefix) {
  // The wildcard is added after the escaping, so it is the one "%" that still matches anything:
  // "Work/" gives the pattern "Work/%".
  const std::string pattern = like_literal(prefix) + '%';
  run_for_mailbox(db, "DELETE FROM messages WHERE mailbox LIKE ?1 ESCAPE '\\'", pattern);
  run_for_mailbox(db, "DELETE FROM bodies WHERE mailbox LIKE ?1 ESCAPE '\\'", pattern);
  run_for_mailbox(db, "DELETE FROM mailbox_state WHERE mailbox LIKE ?1 ESCAPE '\\'", pattern);
}

std::vector<std::string> query_cached_mailboxes(Database& db) {
  std::vector<std::string> names;
  auto stmt =
      db.prepare("SELECT mailbox FROM mailbox_state UNION SELECT DISTINCT mailbox FROM messages ORDER BY mailbox");
  if (!stmt) return names;
  while (true) {
    auto step = stmt->step();
    // Names already read are dropped on a failure, so the caller gets the full list or an empty
    // one.
    if (!step) return {};
    if (*step == offline::Step::Done) break;
    if (auto name = stmt->opt_text(0)) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace norva::imap
