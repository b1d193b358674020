// Selecting the offline user, the root and the inventory of what is stored.
#include <iostream>

#include "offline/blobs.hpp"
#include "offline/commands.hpp"
#include "offline/text.hpp"

namespace norva::offline {

namespace fs = std::filesystem;

namespace {

// Full-text rows whose body was wiped or evicted, removed in one statement.
void purge_orphan_fts_rows(const Connection& connection, const std::string& username) {
  // The lock is held for the delete and for reading its count, so no other command can change rows
  // in between and alter what changes() reports. The cleanup is best effort: a failed lock or
  // statement ends it silently, and selecting the user still goes on.
  auto db = connection->lock();
  if (!db) return;
  if (!(**db).exec("DELETE FROM bodies_fts WHERE (account_id, folder, uid) NOT IN "
                   "(SELECT account_id, folder, uid FROM bodies)")) {
    return;
  }
  if (int64_t purged = (**db).changes(); purged > 0) {
    std::cerr << "[offline_set_current_user] purged " << purged << " orphan bodies_fts rows for " << username
              << std::endl;
  }
}

// In WAL mode SQLite keeps "-wal" and "-shm" files beside the database, and recent commits may sit
// only in the first, so these are added to the total. Sizes of 40960, 8192 and 32768 bytes give
// 81920.
int64_t database_files_size(const fs::path& dir, const char* name) {
  int64_t total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) total += file_size_or_zero(dir / (std::string(name) + suffix));
  return total;
}

}  // namespace

Result<std::string> offline_set_current_user(OfflineStore& store, const std::string& username) {
  std::string name(trim_white_space(username));
  if (name.empty()) return error("offline_set_current_user: username is empty");
  // Selection comes before opening, because open_bodies_db works for whoever is the current user.
  // The answer is true only when the user really changed, which limits the orphan cleanup below to
  // a switch.
  auto changed = store.select_user(name);
  if (!changed) return error(changed.error());
  auto connection = store.open_bodies_db();
  if (!connection) return error(connection.error());
  if (*changed) purge_orphan_fts_rows(*connection, name);
  auto dir = store.user_dir(name);
  if (!dir) return error(dir.error());
  return dir->string();
}

Status offline_clear_current_user(OfflineStore& store) {
  store.clear_user();
  return ok();
}

Result<std::string> offline_root_path(OfflineStore& store) {
  auto root = store.offline_root();
  if (!root) return error(root.error());
  return root->string();
}

// Can be called repeatedly: once a root is set, the given directory is ignored, even if it holds
// an error, and the existing root is returned.
Result<std::string> offline_init(OfflineStore& store, const Result<fs::path>& app_data_dir) {
  if (!store.root_is_set()) {
    if (auto made = store.init_offline_root(app_data_dir); !made) return error(made.error());
  }
  return offline_root_path(store);
}

Result<json::OrderedValue> offline_inventory(OfflineStore& store) {
  auto root = store.offline_root();
  if (!root) return error(root.error());
  int64_t bodies_bytes = 0;
  int64_t outbox_bytes = 0;
  // Without a current user both database sizes stay 0 and the inventory still succeeds. Blobs lie
  // under the root, not in a user's directory, so they are counted either way.
  if (auto user = store.current_offline_user()) {
    if (auto dir = store.user_dir(*user)) {
      bodies_bytes = database_files_size(*dir, "bodies.db");
      outbox_bytes = database_files_size(*dir, "outbox.db");
    }
  }
  FileTally blobs;
  std::error_code ignored;
  if (fs::exists(*root / "blobs", ignored)) dir_size(*root / "blobs", blobs);

  json::OrderedValue inventory;
  inventory["root"] = root->string();
  inventory["bodies_db_bytes"] = bodies_bytes;
  inventory["outbox_db_bytes"] = outbox_bytes;
  inventory["blobs_bytes"] = blobs.bytes;
  inventory["blobs_count"] = blobs.count;
  inventory["total_bytes"] = bodies_bytes + outbox_bytes + blobs.bytes;
  return inventory;
}

}  // namespace norva::offline
