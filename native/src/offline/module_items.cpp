/*
 * Reads and writes two tables on the caller's connection: module_items, keyed by module, account
 * and item id, and folder_backfill, keyed by account and folder. Both writes are upserts, so a
 * repeated put replaces the row instead of failing. The item reads share one column list and
 * read_row, which turns a row into a JSON object. They tolerate bad rows, by null or by leaving
 * them out, whereas a stamp that cannot be read is an error.
 */
#include "offline/module_items.hpp"

namespace norva::offline {

namespace {

// read_row takes these columns by index, 0 to 5, so the order here and there must change together.
constexpr const char* kSelectColumns =
    "SELECT item_id, raw, parsed_json, server_mtime, local_mtime, dirty FROM module_items ";

bool is_optional_integer(const Statement& st, int column) { return st.is_null(column) || st.is_integer(column); }

// Nothing when a column does not hold what the row object needs.
std::optional<json::OrderedValue> read_row(const Statement& st) {
  // SQLite can store a value of another type than its column declares, so types are tested before
  // any value is read. One bad column rejects the whole row.
  if (!st.is_text(0) || !st.is_text(1) || !(st.is_null(2) || st.is_text(2))) return std::nullopt;
  if (!is_optional_integer(st, 3) || !is_optional_integer(st, 4) || !is_optional_integer(st, 5)) return std::nullopt;
  auto opt_int = [&](int column) {
    auto value = st.opt_int64(column);
    return value ? json::OrderedValue(*value) : json::OrderedValue(nullptr);
  };
  json::OrderedValue row;
  row["item_id"] = st.text(0);
  row["raw"] = st.text(1);
  auto parsed = st.opt_text(2);
  // The stored JSON goes out as a string, not as a parsed tree; NULL keeps its key with a null
  // value.
  row["parsed_json"] = parsed ? json::OrderedValue(*parsed) : json::OrderedValue(nullptr);
  row["server_mtime"] = opt_int(3);
  row["local_mtime"] = opt_int(4);
  // NULL and 0 read as false, any other integer as true.
  row["dirty"] = st.opt_int64(5).value_or(0) != 0;
  return row;
}

// Statements that use this must number the key ?1 to ?3; further values start at ?4.
Statement& bind_key(Statement& st, const ModuleItemKey& key) {
  return st.bind(1, key.module).bind(2, key.account_id).bind(3, key.item_id);
}

}  // namespace

Status put_module_item(Database& db, const ModuleItemKey& key, const std::string& raw,
                       const std::optional<std::string>& parsed_json, const std::optional<int64_t>& server_mtime) {
  // local_mtime is missing from the update list, so a row with local_mtime 500 and dirty 1 ends
  // with 500 and 0. A new row starts with NULL and 0.
  auto st = db.prepare_cached(
      "INSERT INTO module_items (module, account_id, item_id, raw, parsed_json, server_mtime, local_mtime, dirty) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, 0) "
      "ON CONFLICT(module, account_id, item_id) DO UPDATE SET raw = excluded.raw, "
      "parsed_json = excluded.parsed_json, server_mtime = excluded.server_mtime, dirty = 0");
  if (!st) return error(st.error());
  bind_key(*st, key).bind(4, raw).bind(5, parsed_json);
  if (server_mtime) st->bind(6, *server_mtime);
  return st->run();
}

Result<json::OrderedValue> get_module_item(Database& db, const ModuleItemKey& key) {
  auto st = db.prepare_cached(std::string(kSelectColumns) + "WHERE module = ?1 AND account_id = ?2 AND item_id = ?3");
  if (!st) return error(st.error());
  bind_key(*st, key);
  auto step = st->step();
  // One step is enough: the upsert's conflict target requires these three columns to be unique.
  if (!step || *step != Step::Row) return json::OrderedValue(nullptr);
  auto row = read_row(*st);
  return row ? std::move(*row) : json::OrderedValue(nullptr);
}

Result<json::OrderedValue> get_module_items(Database& db, const std::string& module, const std::string& account_id) {
  auto st = db.prepare_cached(std::string(kSelectColumns) + "WHERE module = ?1 AND account_id = ?2");
  if (!st) return error(st.error());
  st->bind(1, module).bind(2, account_id);
  json::OrderedValue rows = json::OrderedValue::array();
  for (;;) {
    auto step = st->step();
    // A failing step ends the list like the last row does, and the rows read so far are returned
    // as a success. Their order is unspecified, as the query has no ORDER BY.
    if (!step || *step == Step::Done) break;
    if (auto row = read_row(*st)) rows.push_back(std::move(*row));
  }
  return rows;
}

Result<bool> delete_module_item(Database& db, const ModuleItemKey& key) {
  auto st = db.prepare("DELETE FROM module_items WHERE module = ?1 AND account_id = ?2 AND item_id = ?3");
  if (!st) return error(st.error());
  bind_key(*st, key);
  if (auto done = st->run(); !done) return error(done.error());
  // Must be read before another write on this connection replaces the count.
  return db.changes() > 0;
}

Result<std::optional<std::string>> get_backfill_stamp(Database& db, const std::string& account_id,
                                                      const std::string& folder) {
  auto st = db.prepare_cached("SELECT sync_id FROM folder_backfill WHERE account_id = ?1 AND folder = ?2");
  if (!st) return error(st.error());
  st->bind(1, account_id).bind(2, folder);
  auto step = st->step();
  // Reported, unlike in the item reads, so a failed read is not mistaken for a folder without a
  // stamp.
  if (!step) return error(step.error());
  if (*step == Step::Done) return std::optional<std::string>();
  if (!st->is_text(0)) return error("offline: the stored sync id of " + folder + " is not text");
  return std::optional<std::string>(st->text(0));
}

Status set_backfill_stamp(Database& db, const std::string& account_id, const std::string& folder,
                          const std::string& sync_id, int64_t now) {
  auto st = db.prepare_cached(
      "INSERT INTO folder_backfill (account_id, folder, sync_id, updated) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(account_id, folder) DO UPDATE SET sync_id = excluded.sync_id, updated = excluded.updated");
  if (!st) return error(st.error());
  st->bind(1, account_id).bind(2, folder).bind(3, sync_id).bind(4, now);
  return st->run();
}

}  // namespace norva::offline
