/*
 * Stores each address book's cards and sync token in SQLite tables, keyed by the address book id.
 * The functions taking an account id open a connection for one call, while the token helpers work
 * on a connection the caller already holds. Writes are built from small steps that return a
 * Status. Where several steps belong together, they run as one transaction whose outcome is
 * reduced to a bool. Deletions match on href and card rows are unique per UID, so storing a card
 * has to deal with both keys.
 */
#include "dav/contact_cache.hpp"

#include "imap/cache/cache_dir.hpp"

namespace norva::dav {

namespace {

// Runs on each open, so every statement must be harmless when its table or index already exists.
// The primary key finds rows by UID only; the index serves the deletes by href.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS carddav_addressbook_state (
  addressbook_id TEXT PRIMARY KEY,
  sync_token TEXT NOT NULL DEFAULT '',
  ctag TEXT NOT NULL DEFAULT '',
  last_sync TEXT
);
CREATE TABLE IF NOT EXISTS carddav_contacts (
  addressbook_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  href TEXT NOT NULL,
  etag TEXT NOT NULL DEFAULT '',
  vcard TEXT NOT NULL,
  PRIMARY KEY (addressbook_id, uid)
);
CREATE INDEX IF NOT EXISTS idx_carddav_href ON carddav_contacts (addressbook_id, href);
)";

constexpr const char* kDeleteByHref = "DELETE FROM carddav_contacts WHERE addressbook_id = ?1 AND href = ?2";

// For statements with exactly two text parameters. A DELETE that matches no row still succeeds, so
// an unknown href is no error.
Status run_with(Database& db, std::string_view sql, std::string_view first, std::string_view second) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return error(stmt.error());
  return stmt->bind(1, first).bind(2, second).run();
}

// One row in place of any earlier one of the same resource, so a card whose
// UID changed leaves no second row behind.
Status put_row(Database& db, std::string_view addressbook_id, const CachedContact& row) {
  // The table allows two UIDs with one href, so REPLACE alone is not enough: if a.vcf was stored
  // as UID 1 and now carries UID 2, the keys differ and both rows would stay.
  if (auto removed = run_with(db, kDeleteByHref, addressbook_id, row.href); !removed) return removed;
  // REPLACE covers the opposite case, a known UID under a new href. Of two rows with the same UID
  // in one batch, the later one stays.
  auto stmt = db.prepare_cached("INSERT OR REPLACE INTO carddav_contacts (addressbook_id, uid, href, etag, vcard)\n"
                                "         VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return error(stmt.error());
  return stmt->bind(1, addressbook_id).bind(2, row.uid).bind(3, row.href).bind(4, row.etag).bind(5, row.vcard).run();
}

// Rewrites the whole state row, so ctag is emptied and last_sync set to the current UTC time with
// each token.
Status put_token(Database& db, std::string_view addressbook_id, std::string_view token) {
  auto stmt = db.prepare_cached(
      "INSERT OR REPLACE INTO carddav_addressbook_state (addressbook_id, sync_token, ctag, last_sync)\n"
      "         VALUES (?1, ?2, ?3, datetime('now'))");
  if (!stmt) return error(stmt.error());
  return stmt->bind(1, addressbook_id).bind(2, token).bind(3, std::string_view()).run();
}

// Two separate deletes, so the caller must hold a transaction for both to take effect together.
Status forget_book(Database& db, std::string_view addressbook_id) {
  for (const char* sql : {"DELETE FROM carddav_contacts WHERE addressbook_id = ?1",
                          "DELETE FROM carddav_addressbook_state WHERE addressbook_id = ?1"}) {
    auto stmt = db.prepare_cached(sql);
    if (!stmt) return error(stmt.error());
    if (auto done = stmt->bind(1, addressbook_id).run(); !done) return done;
  }
  return ok();
}

// The body's Status decides the outcome; its error text is dropped here and callers see only
// false.
template <class F>
bool committed(Database& db, F&& body) {
  return offline::in_transaction<Unit>(db, std::forward<F>(body)).ok();
}

}  // namespace

// The result of the schema step is ignored: if it fails the connection is still returned, and a
// later prepare on a missing table fails instead.
std::optional<Database> open_contacts_cache(std::string_view account_id) {
  auto db = imap::open_account_file(account_id);
  if (!db) return std::nullopt;
  (void)db->exec(kSchema);
  return std::move(*db);
}

std::string read_sync_token(Database& db, std::string_view addressbook_id) {
  auto stmt = db.prepare(
      "SELECT sync_token, ctag, COALESCE(last_sync, '') FROM carddav_addressbook_state WHERE addressbook_id = ?1");
  if (!stmt) return {};
  stmt->bind(1, addressbook_id);
  auto step = stmt->step();
  // No row, an empty token and a failed read all give the same empty string.
  return step && *step == offline::Step::Row ? stmt->text(0) : std::string();
}

void save_sync_state(Database& db, std::string_view addressbook_id, std::string_view sync_token) {
  (void)put_token(db, addressbook_id, sync_token);
}

std::optional<std::vector<CachedContact>> load_cached_contacts(const std::string& account_id,
                                                               const std::string& addressbook_id) {
  auto db = open_contacts_cache(account_id);
  if (!db) return std::nullopt;
  auto stmt = db->prepare("SELECT uid, href, etag, vcard FROM carddav_contacts WHERE addressbook_id = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, addressbook_id);
  std::vector<CachedContact> rows;
  while (true) {
    auto step = stmt->step();
    // A read error discards the rows collected so far, so a partial list is never taken for the
    // whole book.
    if (!step) return std::nullopt;
    if (*step == offline::Step::Done) break;
    // SQLite can hold a blob in a TEXT column. Rows whose uid, href or vcard is not text are
    // skipped; the etag is not checked.
    if (!stmt->is_text(0) || !stmt->is_text(1) || !stmt->is_text(3)) continue;
    rows.push_back({stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3)});
  }
  return rows;
}

bool apply_contact_changes(const std::string& account_id, const std::string& addressbook_id,
                           const std::vector<std::string>& deleted_hrefs, const std::vector<CachedContact>& rows,
                           const std::string& new_token) {
  auto db = open_contacts_cache(account_id);
  if (!db) return false;
  return committed(*db, [&]() -> Status {
    // Deletions run before the inserts, so an href that is in both lists ends up stored.
    for (const auto& href : deleted_hrefs) {
      if (auto done = run_with(*db, kDeleteByHref, addressbook_id, href); !done) return done;
    }
    for (const auto& row : rows) {
      if (auto done = put_row(*db, addressbook_id, row); !done) return done;
    }
    // The token shares the transaction with the rows. If it were saved without them, the next sync
    // would start after changes that never reached the cache.
    return put_token(*db, addressbook_id, new_token);
  });
}

bool replace_cached_contacts(const std::string& account_id, const std::string& addressbook_id,
                             const std::vector<CachedContact>& rows) {
  auto db = open_contacts_cache(account_id);
  if (!db) return false;
  return committed(*db, [&]() -> Status {
    // This also removes the state row, so read_sync_token gives an empty string until a token is
    // stored again. With no rows the book is simply left empty.
    if (auto done = forget_book(*db, addressbook_id); !done) return done;
    for (const auto& row : rows) {
      if (auto done = put_row(*db, addressbook_id, row); !done) return done;
    }
    return ok();
  });
}

// A single statement, so it needs no explicit transaction. False covers both a failed open and a
// failed write.
bool store_sync_token(const std::string& account_id, const std::string& addressbook_id, const std::string& token) {
  auto db = open_contacts_cache(account_id);
  return db && put_token(*db, addressbook_id, token).ok();
}

}  // namespace norva::dav
