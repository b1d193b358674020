/*
 * Keeps a queue of changes in one table, where the status column decides what happens to an entry.
 * A new entry is pending and due at once; the due query lists it, marking it inflight counts an
 * attempt, and a later mark makes it done, failed, conflict or pending again. Done rows stay until
 * they are purged or deleted. The schema must be applied first, and the interrupted-entry pass
 * belongs before any sending starts, because it fails every inflight entry, even one being sent
 * right now.
 */
#include "offline/outbox.hpp"

#include <array>
#include <string_view>

namespace norva::offline {

namespace {

// Must run outside a transaction, since SQLite cannot switch to WAL inside one. IF NOT EXISTS
// makes a rerun harmless to existing rows, but also means that a column added here does not reach
// an existing table. AUTOINCREMENT keeps ids from being reused, so a late mark for a deleted entry
// cannot hit a newer one.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  account_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  target TEXT NOT NULL,
  args_json TEXT NOT NULL,
  base_ts INTEGER,
  status TEXT NOT NULL DEFAULT 'pending',
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER,
  last_error TEXT,
  done_ts INTEGER
);
CREATE INDEX IF NOT EXISTS outbox_status_next ON outbox(status, next_attempt_at);
CREATE INDEX IF NOT EXISTS outbox_target ON outbox(account_id, kind, target);
CREATE INDEX IF NOT EXISTS outbox_done ON outbox(done_ts) WHERE status = 'done';
)sql";

constexpr const char* kEntryColumns =
    "SELECT id, ts, account_id, kind, target, args_json, base_ts, status, attempts, next_attempt_at, last_error, "
    "done_ts FROM outbox ";

// Also the key order of outbox_counts, which leaves out a status that is not listed here.
constexpr std::array<std::string_view, 5> kStatuses = {"pending", "inflight", "failed", "conflict", "done"};

// Column kinds of an entry, in column order: integer, text, or either of them or NULL.
enum class Column { Integer, Text, OptInteger, OptText };
// Position i here, in kEntryKeys and in kEntryColumns describes the same column; a new column
// needs all three changed.
constexpr std::array<Column, 12> kEntryShape = {
    Column::Integer,    Column::Integer, Column::Text,    Column::Text,       Column::Text,    Column::Text,
    Column::OptInteger, Column::Text,    Column::Integer, Column::OptInteger, Column::OptText, Column::OptInteger};
constexpr std::array<const char*, 12> kEntryKeys = {
    "id",     "ts",       "account_id",      "kind",       "target", "args_json", "base_ts",
    "status", "attempts", "next_attempt_at", "last_error", "done_ts"};

std::optional<json::OrderedValue> read_entry(const Statement& st) {
  json::OrderedValue entry;
  for (int i = 0; i < static_cast<int>(kEntryShape.size()); ++i) {
    const bool optional = kEntryShape[i] == Column::OptInteger || kEntryShape[i] == Column::OptText;
    const bool integer = kEntryShape[i] == Column::Integer || kEntryShape[i] == Column::OptInteger;
    // NULL is accepted only for optional columns: a NULL base_ts becomes null, while a NULL in a
    // required column falls through to the last branch and rejects the entry.
    if (st.is_null(i) && optional) {
      entry[kEntryKeys[i]] = nullptr;
    } else if (integer && st.is_integer(i)) {
      entry[kEntryKeys[i]] = st.int64(i);
    } else if (!integer && st.is_text(i)) {
      entry[kEntryKeys[i]] = st.text(i);
    } else {
      return std::nullopt;
    }
  }
  return entry;
}

// Runs one update or delete with ?1 bound to `first` and the other values bound by `bind`.
template <class Bind>
Status run_bound(Database& db, const char* sql, int64_t first, Bind&& bind) {
  auto st = db.prepare_cached(sql);
  if (!st) return error(st.error());
  // ?1 is the entry id for most callers, but the cut-off time for the purge.
  st->bind(1, first);
  bind(*st);
  return st->run();
}

Status run_bound(Database& db, const char* sql, int64_t first) {
  return run_bound(db, sql, first, [](Statement&) {});
}

}  // namespace

Status apply_outbox_schema(Database& db) { return db.exec(kSchema); }

Status fail_interrupted_entries(Database& db) {
  auto st = db.prepare("UPDATE outbox SET status = 'failed', last_error = ?1 WHERE status = 'inflight'");
  if (!st) return error(st.error());
  // attempts is left alone, so the interrupted try still counts.
  st->bind(1, std::string_view(kInterruptedText));
  return st->run();
}

Result<int64_t> enqueue_outbox_entry(Database& db, const NewOutboxEntry& entry, int64_t now) {
  // ?1 fills both ts and next_attempt_at, so an entry queued at 1000 is already due for a query at
  // 1000.
  auto st = db.prepare_cached(
      "INSERT INTO outbox (ts, account_id, kind, target, args_json, base_ts, status, next_attempt_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?1)");
  if (!st) return error(st.error());
  st->bind(1, now).bind(2, entry.account_id).bind(3, entry.kind).bind(4, entry.target).bind(5, entry.args_json);
  if (entry.base_ts) st->bind(6, *entry.base_ts);
  if (auto done = st->run(); !done) return error(done.error());
  // Equals the new entry's id, because an INTEGER PRIMARY KEY is the rowid. It must be read before
  // another insert on this connection.
  return db.last_insert_rowid();
}

Result<json::OrderedValue> due_outbox_entries(Database& db, int64_t now, int64_t limit) {
  // Listing does not claim: an entry is returned again until its status or time changes. Retries
  // leave ts alone, so a retried entry keeps its place ahead of newer ones.
  auto st = db.prepare_cached(std::string(kEntryColumns) +
                              "WHERE status = 'pending' AND (next_attempt_at IS NULL OR next_attempt_at <= ?1) "
                              "ORDER BY ts ASC LIMIT ?2");
  if (!st) return error(st.error());
  st->bind(1, now).bind(2, limit);
  json::OrderedValue entries = json::OrderedValue::array();
  for (;;) {
    auto step = st->step();
    if (!step) return error(step.error());
    if (*step == Step::Done) return entries;
    auto entry = read_entry(*st);
    // One unreadable entry fails the whole call, so later changes are not handed out past it.
    if (!entry) return error("offline: outbox entry " + std::to_string(st->int64(0)) + " cannot be read");
    entries.push_back(std::move(*entry));
  }
}

Result<json::OrderedValue> unfinished_outbox_entries(Database& db, int64_t limit) {
  // With a limit, the descending order keeps the newest entries and cuts off the oldest.
  auto st =
      db.prepare_cached(std::string(kEntryColumns) + "WHERE status IN ('pending', 'inflight', 'failed', 'conflict') "
                                                     "ORDER BY ts DESC LIMIT ?1");
  if (!st) return error(st.error());
  st->bind(1, limit);
  json::OrderedValue entries = json::OrderedValue::array();
  for (;;) {
    auto step = st->step();
    if (!step) return error(step.error());
    if (*step == Step::Done) return entries;
    if (auto entry = read_entry(*st)) entries.push_back(std::move(*entry));
  }
}

Status mark_outbox_inflight(Database& db, int64_t id) {
  // The status test keeps a repeated call from counting a second attempt. Success does not prove
  // that the entry was pending, since an update that matches no row succeeds too.
  return run_bound(db, "UPDATE outbox SET status='inflight', attempts=attempts+1 WHERE id = ?1 AND status='pending'",
                   id);
}

Status mark_outbox_done(Database& db, int64_t id, int64_t now) {
  // done_ts is what the purge compares.
  return run_bound(db, "UPDATE outbox SET status='done', done_ts=?2, last_error=NULL WHERE id = ?1", id,
                   [&](Statement& st) { st.bind(2, now); });
}

Status mark_outbox_failed(Database& db, int64_t id, const std::string& last_error) {
  // A failed entry is outside the due query, whatever its next_attempt_at, until it is marked
  // pending again.
  return run_bound(db, "UPDATE outbox SET status='failed', last_error=?2 WHERE id = ?1", id,
                   [&](Statement& st) { st.bind(2, last_error); });
}

Status mark_outbox_pending(Database& db, int64_t id, int64_t next_attempt_at,
                           const std::optional<std::string>& last_error) {
  // With next_attempt_at 6000 the entry stays hidden from due queries before 6000. attempts keeps
  // its count across retries.
  return run_bound(db, "UPDATE outbox SET status='pending', next_attempt_at=?2, last_error=?3 WHERE id = ?1", id,
                   [&](Statement& st) { st.bind(2, next_attempt_at).bind(3, last_error); });
}

Status mark_outbox_conflict(Database& db, int64_t id, const std::string& last_error) {
  return run_bound(db, "UPDATE outbox SET status='conflict', last_error=?2 WHERE id = ?1", id,
                   [&](Statement& st) { st.bind(2, last_error); });
}

Result<bool> delete_outbox_entry(Database& db, int64_t id) {
  if (auto done = run_bound(db, "DELETE FROM outbox WHERE id = ?1", id); !done) return error(done.error());
  // False when no entry has this id. The delete does not look at the status, so an inflight entry
  // goes too.
  return db.changes() > 0;
}

Result<int64_t> purge_done_outbox_entries(Database& db, int64_t now, int64_t older_than_ms) {
  // Wraps like the plain 64-bit subtraction it stands for, without its undefined overflow.
  const auto cut_off = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(older_than_ms));
  // The comparison is strict: with now 10000 and an age of 3000 the cut-off is 7000, so an entry
  // done at 6999 goes and one done at 7000 stays.
  auto done = run_bound(db, "DELETE FROM outbox WHERE status='done' AND done_ts < ?1", cut_off);
  if (!done) return error(done.error());
  return db.changes();
}

Result<json::OrderedValue> outbox_counts(Database& db) {
  auto st = db.prepare_cached("SELECT status, COUNT(*) FROM outbox GROUP BY status");
  if (!st) return error(st.error());
  // GROUP BY gives no row for a status without entries, so the zeros set here are what such a
  // status reports.
  std::array<int64_t, kStatuses.size()> counts{};
  for (;;) {
    auto step = st->step();
    if (!step) return error(step.error());
    if (*step == Step::Done) break;
    const std::string status = st->text(0);
    for (size_t i = 0; i < kStatuses.size(); ++i) {
      if (status == kStatuses[i]) counts[i] = st->int64(1);
    }
  }
  json::OrderedValue result;
  for (size_t i = 0; i < kStatuses.size(); ++i) result[std::string(kStatuses[i])] = counts[i];
  return result;
}

}  // namespace norva::offline
