// The content-addressed blob directory: each distinct content once, named by
// its SHA-256 under "blobs/<2>/<2>/<digest>" of the offline root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "offline/store.hpp"

namespace norva::offline {

// 64 hex digits of either case (used unchanged), else "invalid sha256: ".
Result<std::filesystem::path> blob_path(const OfflineStore& store, std::string_view digest);
bool blob_exists(const std::filesystem::path& path);
// Decodes standard base64, stores the bytes durably unless their blob exists
// whole, and answers the lower-case digest.
Result<std::string> write_blob_file(const OfflineStore& store, std::string_view data_b64);
// The bytes as standard base64; nothing when no blob has the digest.
Result<std::optional<std::string>> read_blob_file(const OfflineStore& store, std::string_view digest);
// The first `max_bytes` bytes of the blob (all of a smaller one); a missing
// blob fails like an unreadable one, with "read: " and the system's text.
Result<std::string> read_blob_start(const OfflineStore& store, std::string_view digest, size_t max_bytes);
// True when a blob was removed; empty fan-out directories go with it.
Result<bool> unlink_blob(const OfflineStore& store, std::string_view digest);

struct FileTally {
  int64_t count = 0;
  int64_t bytes = 0;
};
// Regular files at any depth; fails with the system's text when a directory
// or entry cannot be read.
Status sum_blob_files(const std::filesystem::path& dir, FileTally& tally);
// The same walk, skipping what cannot be read.
void dir_size(const std::filesystem::path& dir, FileTally& tally);
int64_t file_size_or_zero(const std::filesystem::path& path);

}  // namespace norva::offline
