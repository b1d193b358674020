// Offline copies of calendar, contact, task and note items, and the folders'
// body-backfill stamps, in "bodies.db". Every function runs on a connection
// whose lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

struct ModuleItemKey {
  std::string module;
  std::string account_id;
  std::string item_id;
};

// Stores an item as the server sent it: clears `dirty`, keeps `local_mtime`.
Status put_module_item(Database& db, const ModuleItemKey& key, const std::string& raw,
                       const std::optional<std::string>& parsed_json, const std::optional<int64_t>& server_mtime);
// The item's row object, or null when it is missing or cannot be read.
Result<json::OrderedValue> get_module_item(Database& db, const ModuleItemKey& key);
// Every readable row of one module and account.
Result<json::OrderedValue> get_module_items(Database& db, const std::string& module, const std::string& account_id);
Result<bool> delete_module_item(Database& db, const ModuleItemKey& key);

Result<std::optional<std::string>> get_backfill_stamp(Database& db, const std::string& account_id,
                                                      const std::string& folder);
Status set_backfill_stamp(Database& db, const std::string& account_id, const std::string& folder,
                          const std::string& sync_id, int64_t now);

}  // namespace norva::offline
