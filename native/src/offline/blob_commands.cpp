// Commands over the shared blob directory; they need the root, not a user.
#include "offline/blobs.hpp"
#include "offline/commands.hpp"

namespace norva::offline {

namespace fs = std::filesystem;

// Stores the bytes without writing a row that names them.
Result<std::string> offline_blob_put_base64(OfflineStore& store, const std::string& data_b64) {
  return write_blob_file(store, data_b64);
}

Result<json::OrderedValue> offline_blob_stats(OfflineStore& store) {
  auto dir = store.blobs_dir();
  if (!dir) return error(dir.error());
  FileTally tally;
  std::error_code ignored;
  // A directory not created yet counts as empty; walking it would be an error.
  if (fs::exists(*dir, ignored)) {
    if (auto summed = sum_blob_files(*dir, tally); !summed) return error(summed.error());
  }
  json::OrderedValue stats;
  // Regular files at every depth count, including temporary ones still being written.
  stats["count"] = tally.count;
  stats["bytes"] = tally.bytes;
  return stats;
}

Result<bool> offline_blob_exists(OfflineStore& store, const std::string& sha) {
  auto path = blob_path(store, sha);
  // A malformed digest is an error, not false.
  if (!path) return error(path.error());
  return blob_exists(*path);
}

// False means there was no such blob. Rows that name a deleted blob are left as they are.
Result<bool> offline_blob_delete(OfflineStore& store, const std::string& sha) { return unlink_blob(store, sha); }

Result<std::optional<std::string>> offline_blob_get_base64(OfflineStore& store, const std::string& sha) {
  return read_blob_file(store, sha);
}

}  // namespace norva::offline
