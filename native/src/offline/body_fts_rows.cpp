#include "offline/body_fts_rows.hpp"

#include "offline/body_rank.hpp"

namespace norva::offline {

namespace {

constexpr int kSequenceBits = 20;
constexpr int64_t kSequenceSpan = int64_t{1} << kSequenceBits;
// Times up to this (year 2109 in epoch milliseconds) fit above the sequence.
constexpr int64_t kLatestEncodableTime = (int64_t{1} << 42) - 1;

constexpr const char* kHelpers[] = {
    // FTS5 keeps the UNINDEXED columns in its content table (c0..c2 are
    // account, folder and uid); an index there finds a key's rows directly.
    "CREATE INDEX IF NOT EXISTS bodies_fts_key ON bodies_fts_content(c0, c1, c2)",
    "CREATE TABLE IF NOT EXISTS bodies_fts_order (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "stored_order INTEGER NOT NULL)",
};

// Every row of a present body carries its storing time in its row id. Read
// once per file (files written before the numbering, or by hand, fail it).
constexpr const char* kCheckOrder =
    "SELECT NOT EXISTS (SELECT 1 FROM bodies_fts_content c JOIN bodies b ON b.account_id = c.c0 AND "
    "b.folder = c.c1 AND b.uid = c.c2 WHERE b.fetched_at < 0 OR (c.id >> 20) != b.fetched_at)";

Status set_order_flag(Database& db, bool in_order) {
  auto st = db.prepare("INSERT OR REPLACE INTO bodies_fts_order (id, stored_order) VALUES (1, ?1)");
  if (!st) return error(st.error());
  return st->bind(1, int64_t{in_order ? 1 : 0}).run();
}

}  // namespace

void apply_body_fts_helpers(Database& db) {
  register_body_rank(db);
  for (const char* statement : kHelpers) (void)db.exec(statement);
  auto flag = db.prepare("SELECT 1 FROM bodies_fts_order");
  if (!flag) return;
  auto row = flag->step();
  if (!row || *row == Step::Row) return;
  auto check = db.prepare(kCheckOrder);
  if (!check) return;
  auto checked = check->step();
  if (checked && *checked == Step::Row) (void)set_order_flag(db, check->int64(0) != 0);
}

Result<std::optional<int64_t>> stored_order_rowid(Database& db, int64_t fetched_at) {
  if (fetched_at >= 0 && fetched_at <= kLatestEncodableTime) {
    const int64_t base = fetched_at << kSequenceBits;
    auto st = db.prepare_cached("SELECT MAX(id) FROM bodies_fts_content WHERE id BETWEEN ?1 AND ?2");
    if (!st) return error(st.error());
    st->bind(1, base).bind(2, base + kSequenceSpan - 1);
    auto row = st->step();
    if (!row) return error(row.error());
    std::optional<int64_t> last = st->opt_int64(0);
    if (!last) return std::optional<int64_t>(base);
    if (*last < base + kSequenceSpan - 1) return std::optional<int64_t>(*last + 1);
  }
  if (auto cleared = set_order_flag(db, false); !cleared) return error(cleared.error());
  return std::optional<int64_t>();
}

bool fts_rows_in_stored_order(Database& db) {
  auto st = db.prepare_cached("SELECT stored_order FROM bodies_fts_order");
  if (!st) return false;
  auto row = st->step();
  return row && *row == Step::Row && st->int64(0) == 1;
}

Status restart_stored_order(Database& db) { return set_order_flag(db, true); }

Status delete_fts_rows(Database& db, const BodyKey& key) {
  auto st = db.prepare_cached(
      "DELETE FROM bodies_fts WHERE rowid IN (SELECT id FROM bodies_fts_content WHERE c0 = ?1 AND c1 = ?2 AND "
      "c2 = ?3)");
  if (!st) return error(st.error());
  return st->bind(1, key.account_id).bind(2, key.folder).bind(3, key.uid).run();
}

Status delete_folder_fts_rows(Database& db, const std::string& account_id, const std::string& folder) {
  auto st =
      db.prepare("DELETE FROM bodies_fts WHERE rowid IN (SELECT id FROM bodies_fts_content WHERE c0 = ?1 AND c1 = ?2)");
  if (!st) return error(st.error());
  return st->bind(1, account_id).bind(2, folder).run();
}

}  // namespace norva::offline
