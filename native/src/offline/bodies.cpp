/*
 * Keeps message bodies as gzip blobs in the bodies table, with a matching full-text row for
 * search. A write goes through prepare_body, which compresses without touching the database, and
 * then put_body, which replaces the body row and its full-text row together. Rows with neither
 * part can remain as tombstones: the presence test keeps them out of statistics, eviction and bulk
 * reads, while missing_uids takes them as stored. Reads unpack through decompress_part, and
 * get_body also stamps last_read_at, the time by which eviction orders its candidates.
 */
#include "offline/bodies.hpp"

#include <algorithm>
#include <unordered_set>

#include "offline/body_fts_rows.hpp"
#include "offline/body_text.hpp"
#include "offline/gzip.hpp"
#include "offline/text.hpp"

namespace norva::offline {

namespace {

// ?4 is the row id in storing order; unbound (NULL), SQLite picks one.
constexpr const char* kInsertFtsRow =
    "INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
    "VALUES (?4, ?1, ?2, ?3, ?5, ?6)";
constexpr const char* kDeleteBody = "DELETE FROM bodies WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
// True for a row with at least one part, so tombstones fail it. The parentheses matter:
// get_many_bodies puts this after AND, where a bare OR would also match rows of other folders and
// accounts.
constexpr const char* kPresent = "(html_gz IS NOT NULL OR text_gz IS NOT NULL)";

json::OrderedValue opt_value(const std::optional<std::string>& s) {
  return s ? json::OrderedValue(*s) : json::OrderedValue(nullptr);
}

// SQL bound through this must use ?1 to ?3 for account, folder and uid; further parameters start
// at 4.
Statement& bind_key(Statement& st, const BodyKey& key) {
  return st.bind(1, key.account_id).bind(2, key.folder).bind(3, key.uid);
}

Result<Statement> prepare_key_statement(Database& db, const char* sql, const BodyKey& key) {
  auto st = db.prepare_cached(sql);
  if (st) bind_key(*st, key);
  return st;
}

// Writes the full-text row of a body when it has searchable text or names.
Status insert_fts_row(Database& db, const BodyKey& key, const std::optional<std::string>& html,
                      const std::optional<std::string>& text, const std::optional<std::string>& headers_json,
                      int64_t fetched_at, bool& inserted) {
  std::string body_text = html_to_fts_text(html, text);
  std::string names = attachment_names_from_headers(headers_json);
  inserted = false;
  if (body_text.empty() && names.empty()) return ok();
  // Asked for only after the empty check, because a time that cannot be encoded clears the file's
  // order flag, which a body without a row must not cause. The id is one above the largest present
  // in that millisecond: two bodies stored at 1000 get 1048576000 (1000 << 20) and 1048576001.
  // Nothing reserves it, so the insert has to follow before the next id is asked for.
  auto rowid = stored_order_rowid(db, fetched_at);
  if (!rowid) return error(rowid.error());
  auto st = prepare_key_statement(db, kInsertFtsRow, key);
  if (!st) return error(st.error());
  if (*rowid) st->bind(4, **rowid);
  st->bind(5, body_text).bind(6, names);
  if (auto done = st->run(); !done) return done;
  inserted = true;
  return ok();
}

// The index is rebuilt from what reads: a damaged or non-UTF-8 part counts
// as absent.
std::optional<std::string> readable_part(const std::optional<std::string>& gz) {
  if (!gz) return std::nullopt;
  auto bytes = gzip_decompress(*gz);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Plain "?" continues the numbering after the fixed parameters; numbered ones
// would make SQLite's parser look each up in a list (quadratic for long lists).
std::string placeholders(size_t count) {
  // A count of 3 gives "?, ?, ?". After ?1 and ?2 these become parameters 3, 4 and 5, which is why
  // the callers bind item i at i + 3.
  std::string out;
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
  return out;
}

}  // namespace

Result<std::optional<std::string>> decompress_part(const std::optional<std::string>& gz) {
  if (!gz) return std::optional<std::string>();
  // Damaged gzip is an error here, so one bad part fails a whole get_body or get_many_bodies call;
  // readable_part, used for the index, drops such a part instead.
  auto bytes = gzip_decompress(*gz);
  if (!bytes) return error(bytes.error());
  if (!is_valid_utf8(*bytes)) return std::optional<std::string>(std::string());
  return std::optional<std::string>(std::move(*bytes));
}

Result<BodyPut> prepare_body(std::optional<std::string> html, std::optional<std::string> text,
                             std::optional<std::string> cid_json, std::optional<std::string> headers_json) {
  BodyPut body{std::move(html), std::move(text), {}, {}, std::move(cid_json), std::move(headers_json)};
  // Pairs each part with the field for its compressed form. An absent part leaves that field
  // empty, but an empty string is still compressed, so a body with text "" counts as present
  // although its text_bytes is 0.
  for (auto [part, gz] : {std::pair{&body.html, &body.html_gz}, std::pair{&body.text, &body.text_gz}}) {
    if (!*part) continue;
    auto compressed = gzip_compress(**part);
    if (!compressed) return error(compressed.error());
    *gz = std::move(*compressed);
  }
  return body;
}

Status put_body(Database& db, const BodyKey& key, const BodyPut& body, int64_t now) {
  // One transaction: after a crash the body and its full-text row are both
  // old or both new, never a body that search cannot find.
  return in_transaction<Unit>(db, [&]() -> Status {
    // On conflict every column outside the key is replaced, so a part missing from the new body
    // does not survive from the old one. ?9 fills both fetched_at and last_read_at: a body just
    // stored counts as just read and comes late in the eviction order.
    auto upsert = db.prepare_cached(
        "INSERT INTO bodies (account_id, folder, uid, html_gz, text_gz, html_bytes, text_bytes, cid_json, "
        "fetched_at, last_read_at, headers_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10) "
        "ON CONFLICT(account_id, folder, uid) DO UPDATE SET html_gz = excluded.html_gz, text_gz = "
        "excluded.text_gz, html_bytes = excluded.html_bytes, text_bytes = excluded.text_bytes, cid_json = "
        "excluded.cid_json, fetched_at = excluded.fetched_at, last_read_at = excluded.last_read_at, "
        "headers_json = excluded.headers_json");
    if (!upsert) return error(upsert.error());
    // The sizes are those of the uncompressed parts, and an absent part is stored as 0 rather than
    // NULL. A NULL in either column would make html_bytes + text_bytes NULL, and get_body answers
    // null for a row whose sizes are not integers.
    bind_key(*upsert, key)
        .bind_blob(4, body.html_gz)
        .bind_blob(5, body.text_gz)
        .bind(6, static_cast<int64_t>(body.html ? body.html->size() : 0))
        .bind(7, static_cast<int64_t>(body.text ? body.text->size() : 0))
        .bind(8, body.cid_json)
        .bind(9, now)
        .bind(10, body.headers_json);
    if (auto done = upsert->run(); !done) return done;

    // A tombstone has nothing to find, so its old full-text row goes too.
    bool tombstone = !body.html && !body.text && body.headers_json && has_tombstone_marker(*body.headers_json);
    // The old row must go before the new one is inserted, since bodies_fts has no unique key that
    // would replace it and a body stored twice would be found twice.
    if (auto done = delete_fts_rows(db, key); !done) return done;
    // A body with neither part but no tombstone marker still goes on, so attachment names in its
    // headers can be searched.
    if (tombstone) return ok();
    bool inserted;
    return insert_fts_row(db, key, body.html, body.text, body.headers_json, now, inserted);
  });
}

Result<json::OrderedValue> get_body(Database& db, const BodyKey& key, int64_t now) {
  auto st = prepare_key_statement(
      db,
      "SELECT html_gz, text_gz, cid_json, fetched_at, html_bytes, text_bytes, headers_json FROM bodies "
      "WHERE account_id = ?1 AND folder = ?2 AND uid = ?3",
      key);
  if (!st) return error(st.error());
  auto row = st->step();
  // Besides a missing key, a failed step and a row whose time or sizes are not integers also
  // answer null. A tombstone is a found row: it gives a record whose html and text are null.
  if (!row || *row != Step::Row || !st->is_integer(3) || !st->is_integer(4) || !st->is_integer(5)) {
    return json::OrderedValue(nullptr);
  }
  auto html_gz = st->opt_blob(0);
  auto text_gz = st->opt_blob(1);
  json::OrderedValue body;
  // Both stay null until the parts are unpacked below.
  body["html"] = nullptr;
  body["text"] = nullptr;
  body["cid_json"] = opt_value(st->opt_text(2));
  body["fetched_at"] = st->int64(3);
  body["html_bytes"] = st->int64(4);
  body["text_bytes"] = st->int64(5);
  body["headers_json"] = opt_value(st->opt_text(6));

  // Stamping is best effort, and its result is dropped so that a failed update does not cost the
  // caller the body. It runs before decompression, so a body with a damaged part is stamped too,
  // although the call then ends in an error.
  if (auto stamp =
          db.prepare("UPDATE bodies SET last_read_at = ?4 WHERE account_id = ?1 AND folder = ?2 AND uid = ?3")) {
    bind_key(*stamp, key).bind(4, now);
    (void)stamp->run();
  }
  auto html = decompress_part(html_gz);
  if (!html) return error(html.error());
  auto text = decompress_part(text_gz);
  if (!text) return error(text.error());
  body["html"] = opt_value(*html);
  body["text"] = opt_value(*text);
  return body;
}

// False for a tombstone as well as for a missing row, so it does not tell whether a uid was ever
// fetched; missing_uids makes that distinction.
Result<bool> has_body(Database& db, const BodyKey& key) {
  auto st = prepare_key_statement(db,
                                  "SELECT 1 FROM bodies WHERE account_id = ?1 AND folder = ?2 AND uid = ?3 AND "
                                  "(html_gz IS NOT NULL OR text_gz IS NOT NULL)",
                                  key);
  if (!st) return error(st.error());
  auto row = st->step();
  if (!row) return error(row.error());
  return *row == Step::Row;
}

Result<bool> delete_body(Database& db, const BodyKey& key) {
  (void)delete_fts_rows(db, key);
  auto st = prepare_key_statement(db, kDeleteBody, key);
  if (!st) return error(st.error());
  if (auto done = st->run(); !done) return error(done.error());
  return db.changes() > 0;
}

Result<int64_t> delete_bodies(Database& db, const std::string& account_id, const std::string& folder,
                              const std::vector<std::string>& uids) {
  return in_transaction<int64_t>(db, [&]() -> Result<int64_t> {
    auto body = db.prepare(kDeleteBody);
    if (!body) return error(body.error());
    int64_t total = 0;
    for (const auto& uid : uids) {
      BodyKey key{account_id, folder, uid};
      (void)delete_fts_rows(db, key);
      bind_key(*body, key);
      if (auto done = body->run(); !done) return error(done.error());
      // SQLite refuses new bindings on a statement that has run until it is reset, so this has to
      // come before the next bind_key.
      body->reset();
      // changes() reports the latest delete only, here the one on bodies, because the full-text
      // delete ran before it. A uid listed twice adds 1 the first time and 0 the second.
      total += db.changes();
    }
    return total;
  });
}

Result<int64_t> wipe_folder(Database& db, const std::string& account_id, const std::string& folder) {
  auto st = db.prepare("DELETE FROM bodies WHERE account_id = ?1 AND folder = ?2");
  if (!st) return error(st.error());
  st->bind(1, account_id).bind(2, folder);
  if (auto done = st->run(); !done) return error(done.error());
  // Read before the full-text delete below, which would overwrite the count with its own.
  int64_t deleted = db.changes();
  (void)delete_folder_fts_rows(db, account_id, folder);
  return deleted;
}

Result<json::OrderedValue> body_stats_by_folder(Database& db) {
  // Groups come from present bodies only, so a folder that has attachments but no present body
  // gets no entry. Within an account the folders with the most bodies come first.
  auto st = db.prepare(
      "SELECT b.account_id, b.folder, COUNT(*), COALESCE(SUM(b.html_bytes + b.text_bytes), 0), MIN(b.fetched_at), "
      "MAX(b.fetched_at), (SELECT COUNT(*) FROM mail_attachments a WHERE a.account_id = b.account_id AND "
      "a.folder = b.folder) FROM bodies b WHERE b.html_gz IS NOT NULL OR b.text_gz IS NOT NULL "
      "GROUP BY b.account_id, b.folder ORDER BY b.account_id, COUNT(*) DESC");
  if (!st) return error(st.error());
  json::OrderedValue rows = json::OrderedValue::array();
  for (;;) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    json::OrderedValue stats;
    stats["account_id"] = st->text(0);
    stats["folder"] = st->text(1);
    stats["count"] = st->int64(2);
    stats["bytes"] = st->int64(3);
    stats["attachment_count"] = st->int64(6);
    auto when = [&](int column) {
      return st->is_integer(column) ? json::OrderedValue(st->int64(column)) : json::OrderedValue(nullptr);
    };
    stats["oldestMs"] = when(4);
    stats["newestMs"] = when(5);
    rows.push_back(std::move(stats));
  }
  return rows;
}

Result<int64_t> backfill_body_search(Database& db) {
  // An index that already holds a row is left alone and answers 0, so repeated calls do not index
  // bodies twice.
  if (auto count = db.prepare("SELECT COUNT(*) FROM bodies_fts")) {
    auto row = count->step();
    if (row && *row == Step::Row && count->is_integer(0) && count->int64(0) > 0) return int64_t{0};
  }
  return in_transaction<int64_t>(db, [&]() -> Result<int64_t> {
    // Set before the inserts, because stored_order_rowid clears the flag again when it meets a
    // time it cannot encode. Setting it afterwards would hide that.
    if (auto restarted = restart_stored_order(db); !restarted) return error(restarted.error());
    auto st = db.prepare(
        std::string("SELECT account_id, folder, uid, html_gz, text_gz, headers_json, fetched_at FROM bodies WHERE ") +
        kPresent + " ORDER BY fetched_at");
    if (!st) return error(st.error());
    int64_t indexed = 0;
    for (;;) {
      auto row = st->step();
      if (!row) return error(row.error());
      if (*row == Step::Done) break;
      // An unreadable key fails the whole rebuild, whereas eviction merely skips such a row.
      if (!st->is_text(0) || !st->is_text(1) || !st->is_text(2)) return error("bodies row with unreadable key");
      BodyKey key{st->text(0), st->text(1), st->text(2)};
      bool inserted;
      if (auto done = insert_fts_row(db, key, readable_part(st->opt_blob(3)), readable_part(st->opt_blob(4)),
                                     st->opt_text(5), st->int64(6), inserted);
          !done) {
        return error(done.error());
      }
      // Bodies with neither searchable text nor attachment names get no row and are not counted.
      indexed += inserted ? 1 : 0;
    }
    return indexed;
  });
}

// Tombstones go too, so the answer can exceed the count given by body_stats.
Result<int64_t> wipe_all_bodies(Database& db) {
  if (auto done = db.exec("DELETE FROM bodies"); !done) return error(done.error());
  return db.changes();
}

// Frees at least bytes_to_free when one pass of kEvictionPassRows candidates suffices, measured in
// uncompressed sizes. With sizes 300, 500 and 400 and 600 asked for, it deletes the first two and
// answers 800. A zero or negative request deletes nothing.
Result<int64_t> evict_least_recently_read(Database& db, int64_t bytes_to_free) {
  struct Candidate {
    BodyKey key;
    int64_t size;
  };
  std::vector<Candidate> candidates;
  {
    // The inner scope ends this query before the deletes begin, so rows are not removed from a
    // table that is still being read. A row that was never stamped is ranked by its fetched_at.
    auto st = db.prepare(std::string("SELECT account_id, folder, uid, html_bytes + text_bytes FROM bodies WHERE ") +
                         kPresent + " ORDER BY COALESCE(last_read_at, fetched_at) ASC LIMIT " +
                         std::to_string(kEvictionPassRows));
    if (!st) return error(st.error());
    for (;;) {
      auto row = st->step();
      if (!row) return error(row.error());
      if (*row == Step::Done) break;
      if (!st->is_text(0) || !st->is_text(1) || !st->is_text(2) || !st->is_integer(3)) continue;
      candidates.push_back({{st->text(0), st->text(1), st->text(2)}, st->int64(3)});
    }
  }
  auto del = db.prepare(kDeleteBody);
  if (!del) return error(del.error());
  int64_t freed = 0;
  for (const auto& candidate : candidates) {
    if (freed >= bytes_to_free) break;
    bind_key(*del, candidate.key);
    if (auto done = del->run(); !done) return error(done.error());
    del->reset();
    freed += candidate.size;
  }
  return freed;
}

Result<std::vector<std::string>> missing_uids(Database& db, const std::string& account_id, const std::string& folder,
                                              const std::vector<std::string>& candidates) {
  if (candidates.empty()) return std::vector<std::string>();
  // A row without headers_json counts as missing even when it has a part, so its uid is reported
  // again. A tombstone counts as stored, which keeps its uid out of the answer.
  auto st = db.prepare("SELECT uid FROM bodies WHERE account_id = ?1 AND folder = ?2 AND uid IN (" +
                       placeholders(candidates.size()) +
                       ") AND headers_json IS NOT NULL AND ((html_gz IS NOT NULL OR text_gz IS NOT NULL) OR "
                       "headers_json LIKE '%\"tombstone\"%')");
  if (!st) return error(st.error());
  st->bind(1, account_id).bind(2, folder);
  for (size_t i = 0; i < candidates.size(); ++i) st->bind(static_cast<int>(i + 3), candidates[i]);
  std::unordered_set<std::string> stored;
  for (;;) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    stored.insert(st->text(0));
  }
  std::vector<std::string> missing;
  // Walking the candidates rather than the rows keeps their order and duplicates: 9, 8, 7 with 8
  // stored gives 9, 7.
  for (const auto& uid : candidates) {
    if (!stored.count(uid)) missing.push_back(uid);
  }
  return missing;
}

Result<json::OrderedValue> get_many_bodies(Database& db, const std::string& account_id, const std::string& folder,
                                           const std::vector<std::string>& uids) {
  json::OrderedValue rows = json::OrderedValue::array();
  // Chunks bound the number of parameters in one statement: 1200 uids run as 500, 500 and 200.
  // Uids without a present body are left out, and the rows of a chunk come in SQLite's order, so
  // callers must match them by uid.
  for (size_t begin = 0; begin < uids.size(); begin += kGetManyChunk) {
    size_t count = std::min(kGetManyChunk, uids.size() - begin);
    auto st = db.prepare("SELECT uid, html_gz, text_gz, headers_json FROM bodies WHERE account_id = ?1 AND folder = ?2 "
                         "AND uid IN (" +
                         placeholders(count) + ") AND " + kPresent);
    if (!st) return error(st.error());
    st->bind(1, account_id).bind(2, folder);
    for (size_t i = 0; i < count; ++i) st->bind(static_cast<int>(i + 3), uids[begin + i]);
    for (;;) {
      auto row = st->step();
      if (!row) return error(row.error());
      if (*row == Step::Done) break;
      auto html = decompress_part(st->opt_blob(1));
      if (!html) return error(html.error());
      auto text = decompress_part(st->opt_blob(2));
      if (!text) return error(text.error());
      json::OrderedValue body;
      body["uid"] = st->text(0);
      body["html"] = opt_value(*html);
      body["text"] = opt_value(*text);
      body["headers_json"] = opt_value(st->opt_text(3));
      rows.push_back(std::move(body));
    }
  }
  return rows;
}

Result<json::OrderedValue> body_stats(Database& db) {
  auto st =
      db.prepare("SELECT COUNT(*), COALESCE(SUM(html_bytes + text_bytes), 0) FROM bodies WHERE html_gz IS NOT NULL OR "
                 "text_gz IS NOT NULL");
  if (!st) return error(st.error());
  // An aggregate without GROUP BY yields one row even for an empty table, where COALESCE turns the
  // NULL sum into 0.
  auto row = st->step();
  if (!row) return error(row.error());
  json::OrderedValue stats;
  stats["count"] = st->int64(0);
  stats["bytes"] = st->int64(1);
  return stats;
}

}  // namespace norva::offline
