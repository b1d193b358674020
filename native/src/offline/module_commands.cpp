// Commands over module items and the folders' body-backfill stamps.
#include "offline/commands.hpp"
#include "offline/module_items.hpp"

namespace norva::offline {

Status offline_module_put(OfflineStore& store, const std::string& module, const std::string& account_id,
                          const std::string& item_id, const std::string& raw,
                          const std::optional<std::string>& parsed_json, const std::optional<int64_t>& server_mtime) {
  return with_bodies_db(store, [&](Database& db) {
    // The braces fill a ModuleItemKey in field order: module, account_id, item_id. All three are
    // strings, so a swapped pair would still compile and address a different row.
    return put_module_item(db, {module, account_id, item_id}, raw, parsed_json, server_mtime);
  });
}

// A null value in a successful result covers both a missing item and one that could not be read,
// so callers cannot tell the two apart.
Result<json::OrderedValue> offline_module_get(OfflineStore& store, const std::string& module,
                                              const std::string& account_id, const std::string& item_id) {
  return with_bodies_db(store, [&](Database& db) { return get_module_item(db, {module, account_id, item_id}); });
}

// A module or account with no rows gives an empty array, not an error.
Result<json::OrderedValue> offline_module_get_all(OfflineStore& store, const std::string& module,
                                                  const std::string& account_id) {
  return with_bodies_db(store, [&](Database& db) { return get_module_items(db, module, account_id); });
}

// Deleting an item that does not exist succeeds with false; true means a row was removed.
Result<bool> offline_module_delete(OfflineStore& store, const std::string& module, const std::string& account_id,
                                   const std::string& item_id) {
  return with_bodies_db(store, [&](Database& db) { return delete_module_item(db, {module, account_id, item_id}); });
}

// An empty optional means the folder has no stamp yet; a failed read is an error.
Result<std::optional<std::string>> offline_backfill_stamp_get(OfflineStore& store, const std::string& account_id,
                                                              const std::string& folder) {
  return with_bodies_db(store, [&](Database& db) { return get_backfill_stamp(db, account_id, folder); });
}

Status offline_backfill_stamp_set(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                  const std::string& sync_id) {
  // The clock is read when the callback runs, not before with_bodies_db is entered.
  return with_bodies_db(
      store, [&](Database& db) { return set_backfill_stamp(db, account_id, folder, sync_id, store.now_millis()); });
}

}  // namespace norva::offline
