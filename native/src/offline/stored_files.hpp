// Offline copies of server files: one row of "bodies.db" per server path,
// naming a blob. Every function runs on a connection whose lock the caller
// holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

struct StoredFileRow {
  int64_t size = 0;
  std::optional<int64_t> mtime;
  std::string blob_sha256;
};

// Inserts or replaces the row of `path`; both read stamps become `now`.
Status put_file_row(Database& db, const std::string& path, const std::string& blob_sha256, int64_t size,
                    const std::optional<int64_t>& mtime, int64_t now);
// Nothing when no readable row has the path.
Result<std::optional<StoredFileRow>> find_file_row(Database& db, const std::string& path);
// Stamps the read time; a failure only loses the stamp.
void stamp_file_read(Database& db, const std::string& path, int64_t now);
Result<bool> has_file(Database& db, const std::string& path);

}  // namespace norva::offline
