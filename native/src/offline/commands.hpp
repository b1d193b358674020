// The offline store's IPC commands, one function each, with the parameters
// named after their argument keys. Results are typed values or JSON records
// in their declared key order; errors are the texts the web view receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/store.hpp"

namespace norva::offline {

// Root, user and inventory.
Result<std::string> offline_set_current_user(OfflineStore& store, const std::string& username);
// Status carries no value, so the caller learns only of success or of the error text.
Status offline_clear_current_user(OfflineStore& store);
Result<std::string> offline_root_path(OfflineStore& store);
// `app_data_dir` comes from the window shell (its failure text when it has none).
Result<std::string> offline_init(OfflineStore& store, const Result<std::filesystem::path>& app_data_dir);
// The ordered JSON type keeps keys as they were inserted, so the order in which a command fills
// its record is the order the web view reads.
Result<json::OrderedValue> offline_inventory(OfflineStore& store);

// Blobs.
Result<std::string> offline_blob_put_base64(OfflineStore& store, const std::string& data_b64);
Result<json::OrderedValue> offline_blob_stats(OfflineStore& store);
// False is an answer and not a failure, which comes as the error of the Result. Test for the error
// before reading the bool; the same goes for the other commands that return Result<bool>.
Result<bool> offline_blob_exists(OfflineStore& store, const std::string& sha);
// A blob is named by `sha` alone; the call does not say which body or attachment it belongs to.
Result<bool> offline_blob_delete(OfflineStore& store, const std::string& sha);
// There are three outcomes to tell apart: an error, no value, and a text. An empty text is still a
// value.
Result<std::optional<std::string>> offline_blob_get_base64(OfflineStore& store, const std::string& sha);

// Stored bodies.
Status offline_body_put(OfflineStore& store, const std::string& account_id, const std::string& folder,
                        const std::string& uid, const std::optional<std::string>& html,
                        const std::optional<std::string>& text, const std::optional<std::string>& cid_json,
                        const std::optional<std::string>& headers_json);
// The key of one body is account_id, folder and uid. All three are strings, so the compiler
// accepts them in any order; the body commands keep to this one.
Result<json::OrderedValue> offline_body_get(OfflineStore& store, const std::string& account_id,
                                            const std::string& folder, const std::string& uid);
// Answers with a bool alone, so a caller that needs only presence is spared the record of
// offline_body_get.
Result<bool> offline_body_has(OfflineStore& store, const std::string& account_id, const std::string& folder,
                              const std::string& uid);
Result<bool> offline_body_delete(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                 const std::string& uid);
// One account and folder apply to the whole list, so uids from two folders take two calls. The
// same uid text may occur in both folders, and mixing them would name the wrong bodies.
Result<int64_t> offline_body_delete_batch(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                          const std::vector<std::string>& uids);
// There is no uid to narrow this call; offline_body_delete and offline_body_delete_batch are the
// forms that name single bodies.
Result<int64_t> offline_body_wipe_folder(OfflineStore& store, const std::string& account_id, const std::string& folder);
Result<json::OrderedValue> offline_body_stats_by_folder(OfflineStore& store);
Result<int64_t> offline_body_search_backfill(OfflineStore& store);
// Takes neither account nor folder, so a caller that means one folder must use
// offline_body_wipe_folder.
Result<int64_t> offline_body_wipe_all(OfflineStore& store);
// The amount is in bytes and not in bodies: 10 MiB is passed as 10485760. The signed 64-bit type
// also holds amounts above 4 GiB.
Result<int64_t> offline_body_evict_lru(OfflineStore& store, int64_t bytes_to_free);
// Gives back uids and not one flag per candidate, so results are matched by their text and not by
// their position in `candidate_uids`.
Result<std::vector<std::string>> offline_body_missing_uids(OfflineStore& store, const std::string& account_id,
                                                           const std::string& folder,
                                                           const std::vector<std::string>& candidate_uids);
// As with the batch delete, all uids are taken within one account and folder.
Result<json::OrderedValue> offline_body_get_many(OfflineStore& store, const std::string& account_id,
                                                 const std::string& folder, const std::vector<std::string>& uids);
Result<json::OrderedValue> offline_body_stats(OfflineStore& store);
// Drops stored IMAP mail that the caches in `imap_cache_dir` no longer list.
Result<json::OrderedValue> offline_bodies_reconcile_imap(OfflineStore& store,
                                                         const std::filesystem::path& imap_cache_dir);

// Body search.
Result<json::OrderedValue> offline_body_search(OfflineStore& store, const std::string& query,
                                               const std::optional<std::string>& account_id,
                                               const std::optional<std::string>& folder,
                                               const std::optional<int64_t>& limit,
                                               const std::optional<std::string>& order_by);
// Takes the same query, account and folder as offline_body_search but no limit or order. To show a
// total beside a page of hits, pass both calls the same three values.
Result<int64_t> offline_body_search_count(OfflineStore& store, const std::string& query,
                                          const std::optional<std::string>& account_id,
                                          const std::optional<std::string>& folder);

// Attachments and files.
Result<std::string> offline_attachment_put(OfflineStore& store, const std::string& account_id,
                                           const std::string& folder, const std::string& uid,
                                           const std::string& part_id, const std::optional<std::string>& filename,
                                           const std::optional<std::string>& mime, int64_t size,
                                           const std::string& data_b64);
// The key is that of a body plus `part_id`, which tells apart the attachments of one message.
// `include_data` has no default, so each caller states whether it wants the content.
Result<json::OrderedValue> offline_attachment_get(OfflineStore& store, const std::string& account_id,
                                                  const std::string& folder, const std::string& uid,
                                                  const std::string& part_id, bool include_data);
Result<bool> offline_attachment_has(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                    const std::string& uid, const std::string& part_id);
// Files are keyed by `path` alone, while attachments need four key parts.
Result<bool> offline_file_has(OfflineStore& store, const std::string& path);
// `size` is given apart from the data because the length of base64 text is not the byte count: 3
// bytes become 4 characters, so 300 bytes arrive as 400.
Result<std::string> offline_file_put(OfflineStore& store, const std::string& path, int64_t size,
                                     const std::optional<int64_t>& mtime, const std::string& data_b64);
Result<json::OrderedValue> offline_file_get(OfflineStore& store, const std::string& path, bool include_data);
Result<json::OrderedValue> offline_file_stats(OfflineStore& store);
Result<json::OrderedValue> offline_attachment_stats(OfflineStore& store);
// Unlike offline_body_search, this takes no account or folder, so a caller that wants only one of
// them must filter the hits.
Result<json::OrderedValue> offline_attachment_text_search(OfflineStore& store, const std::string& query,
                                                          const std::optional<int64_t>& limit);
Result<json::OrderedValue> offline_find_bodies_needing_attachment_backfill(OfflineStore& store,
                                                                           const std::optional<int64_t>& limit);
// Takes no limit, so it is not tied to the page size given to
// offline_find_bodies_needing_attachment_backfill.
Result<int64_t> offline_count_bodies_needing_attachment_backfill(OfflineStore& store);

// Module items and backfill stamps.
Status offline_module_put(OfflineStore& store, const std::string& module, const std::string& account_id,
                          const std::string& item_id, const std::string& raw,
                          const std::optional<std::string>& parsed_json, const std::optional<int64_t>& server_mtime);
// An item is keyed by module, account and item id, in that order; offline_module_get_all drops the
// last part to cover a whole account of one module.
Result<json::OrderedValue> offline_module_get(OfflineStore& store, const std::string& module,
                                              const std::string& account_id, const std::string& item_id);
Result<json::OrderedValue> offline_module_get_all(OfflineStore& store, const std::string& module,
                                                  const std::string& account_id);
Result<bool> offline_module_delete(OfflineStore& store, const std::string& module, const std::string& account_id,
                                   const std::string& item_id);
// No value and an empty stamp are different answers. The key is account and folder, the same pair
// that offline_backfill_stamp_set takes.
Result<std::optional<std::string>> offline_backfill_stamp_get(OfflineStore& store, const std::string& account_id,
                                                              const std::string& folder);
Status offline_backfill_stamp_set(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                  const std::string& sync_id);

// Outbox.
Result<int64_t> offline_outbox_enqueue(OfflineStore& store, const std::string& account_id, const std::string& kind,
                                       const std::string& target, const std::string& args_json,
                                       const std::optional<int64_t>& base_ts);
// `limit` is a plain number here and not optional as in the searches, so the caller has to choose
// one.
Result<json::OrderedValue> offline_outbox_pending(OfflineStore& store, int64_t limit);
Result<json::OrderedValue> offline_outbox_all(OfflineStore& store, int64_t limit);
// The mark commands address an entry by `id` alone, so the caller must keep the id that belongs to
// the entry it is working on.
Status offline_outbox_mark_inflight(OfflineStore& store, int64_t id);
Status offline_outbox_mark_done(OfflineStore& store, int64_t id);
// The error text is required here and for a conflict, but optional when an entry goes back to
// pending.
Status offline_outbox_mark_failed(OfflineStore& store, int64_t id, const std::string& last_error);
// The only mark command that takes a time for the next attempt, so the caller works out the delay
// before a retry.
Status offline_outbox_mark_pending(OfflineStore& store, int64_t id, int64_t next_attempt_at,
                                   const std::optional<std::string>& last_error);
Status offline_outbox_mark_conflict(OfflineStore& store, int64_t id, const std::string& last_error);
Result<bool> offline_outbox_delete(OfflineStore& store, int64_t id);
Result<int64_t> offline_outbox_purge_done(OfflineStore& store, int64_t older_than_ms);
Result<json::OrderedValue> offline_outbox_counts(OfflineStore& store);

}  // namespace norva::offline
