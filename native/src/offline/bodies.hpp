// Stored message bodies in "bodies.db": gzip-compressed parts, their
// full-text rows, eviction and bulk reads. Every function runs on a
// connection whose lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

struct BodyKey {
  std::string account_id;
  std::string folder;
  std::string uid;
};

// A body as the web layer hands it over, its parts already compressed.
struct BodyPut {
  std::optional<std::string> html;
  std::optional<std::string> text;
  std::optional<std::string> html_gz;
  std::optional<std::string> text_gz;
  std::optional<std::string> cid_json;
  std::optional<std::string> headers_json;
};

// Compresses the parts; done before the connection is locked.
Result<BodyPut> prepare_body(std::optional<std::string> html, std::optional<std::string> text,
                             std::optional<std::string> cid_json, std::optional<std::string> headers_json);

Status put_body(Database& db, const BodyKey& key, const BodyPut& body, int64_t now);
// `StoredBody` record or null; stamps the read time of a found body.
Result<json::OrderedValue> get_body(Database& db, const BodyKey& key, int64_t now);
Result<bool> has_body(Database& db, const BodyKey& key);
Result<bool> delete_body(Database& db, const BodyKey& key);
Result<int64_t> delete_bodies(Database& db, const std::string& account_id, const std::string& folder,
                              const std::vector<std::string>& uids);
Result<int64_t> wipe_folder(Database& db, const std::string& account_id, const std::string& folder);
Result<json::OrderedValue> body_stats_by_folder(Database& db);
Result<int64_t> backfill_body_search(Database& db);

Result<int64_t> wipe_all_bodies(Database& db);
inline constexpr int kEvictionPassRows = 500;
Result<int64_t> evict_least_recently_read(Database& db, int64_t bytes_to_free);
Result<std::vector<std::string>> missing_uids(Database& db, const std::string& account_id, const std::string& folder,
                                              const std::vector<std::string>& candidates);
inline constexpr size_t kGetManyChunk = 500;
Result<json::OrderedValue> get_many_bodies(Database& db, const std::string& account_id, const std::string& folder,
                                           const std::vector<std::string>& uids);
Result<json::OrderedValue> body_stats(Database& db);

// A stored part as text: nothing when NULL, "" when not UTF-8.
Result<std::optional<std::string>> decompress_part(const std::optional<std::string>& gz);

}  // namespace norva::offline
