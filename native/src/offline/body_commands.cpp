// Commands over the stored message bodies of the current user.
#include "offline/bodies.hpp"
#include "offline/commands.hpp"

namespace norva::offline {

// Replaces whatever is stored under the key, including its full-text row.
Status offline_body_put(OfflineStore& store, const std::string& account_id, const std::string& folder,
                        const std::string& uid, const std::optional<std::string>& html,
                        const std::optional<std::string>& text, const std::optional<std::string>& cid_json,
                        const std::optional<std::string>& headers_json) {
  // Compression runs before the lock, so it never holds up other commands.
  auto body = prepare_body(html, text, cid_json, headers_json);
  // A compression failure ends the command before the database is touched, so the old body stays.
  if (!body) return error(body.error());
  return with_bodies_db(store, [&](Database& db) {
    // The clock is read inside the callback, so time spent compressing or waiting for the
    // connection does not make the stored time older.
    return put_body(db, {account_id, folder, uid}, *body, store.now_millis());
  });
}

// Also a write: a found body gets a new last_read_at, which moves it back in the eviction order.
Result<json::OrderedValue> offline_body_get(OfflineStore& store, const std::string& account_id,
                                            const std::string& folder, const std::string& uid) {
  return with_bodies_db(store, [&](Database& db) {
    return get_body(db, {account_id, folder, uid}, store.now_millis());
  });
}

Result<bool> offline_body_has(OfflineStore& store, const std::string& account_id, const std::string& folder,
                              const std::string& uid) {
  return with_bodies_db(store, [&](Database& db) { return has_body(db, {account_id, folder, uid}); });
}

// True when a row was removed, which may have been a tombstone; false when the key had none.
Result<bool> offline_body_delete(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                 const std::string& uid) {
  return with_bodies_db(store, [&](Database& db) { return delete_body(db, {account_id, folder, uid}); });
}

Result<int64_t> offline_body_delete_batch(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                          const std::vector<std::string>& uids) {
  // An empty list is answered without asking for the database.
  if (uids.empty()) return int64_t{0};
  return with_bodies_db(store, [&](Database& db) { return delete_bodies(db, account_id, folder, uids); });
}

// Answers the number of body rows removed, tombstones included; full-text rows are not part of it.
Result<int64_t> offline_body_wipe_folder(OfflineStore& store, const std::string& account_id,
                                         const std::string& folder) {
  return with_bodies_db(store, [&](Database& db) { return wipe_folder(db, account_id, folder); });
}

Result<json::OrderedValue> offline_body_stats_by_folder(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) { return body_stats_by_folder(db); });
}

// Does its work only while the full-text index is empty; otherwise it answers 0.
Result<int64_t> offline_body_search_backfill(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) { return backfill_body_search(db); });
}

Result<int64_t> offline_body_wipe_all(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) { return wipe_all_bodies(db); });
}

// One call looks at 500 bodies at most, so an answer below bytes_to_free can mean that the pass
// ran out of candidates and another call may free more.
Result<int64_t> offline_body_evict_lru(OfflineStore& store, int64_t bytes_to_free) {
  return with_bodies_db(store, [&](Database& db) { return evict_least_recently_read(db, bytes_to_free); });
}

// Answers the candidates that still need fetching, in the order given.
Result<std::vector<std::string>> offline_body_missing_uids(OfflineStore& store, const std::string& account_id,
                                                           const std::string& folder,
                                                           const std::vector<std::string>& candidate_uids) {
  if (candidate_uids.empty()) return std::vector<std::string>();
  return with_bodies_db(store, [&](Database& db) { return missing_uids(db, account_id, folder, candidate_uids); });
}

// Unlike offline_body_get, this does not stamp a read time, so bulk reads do not protect bodies
// from eviction.
Result<json::OrderedValue> offline_body_get_many(OfflineStore& store, const std::string& account_id,
                                                 const std::string& folder, const std::vector<std::string>& uids) {
  if (uids.empty()) return json::OrderedValue::array();
  return with_bodies_db(store, [&](Database& db) { return get_many_bodies(db, account_id, folder, uids); });
}

// Counts bodies with at least one part, and adds up their uncompressed sizes rather than the space
// they take on disk.
Result<json::OrderedValue> offline_body_stats(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) { return body_stats(db); });
}

}  // namespace norva::offline
