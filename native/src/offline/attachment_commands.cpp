// Commands over stored attachments, stored files and the attachment index.
#include <shared_mutex>

#include "offline/attachments.hpp"
#include "offline/blobs.hpp"
#include "offline/commands.hpp"
#include "offline/stored_files.hpp"
#include "offline/text.hpp"

namespace norva::offline {

namespace {

// `data_b64`: the blob's bytes when they were asked for and the blob exists, else null.
Status set_blob_data(const OfflineStore& store, const std::string& digest, bool include_data,
                     json::OrderedValue& result) {
  // Set before any return, so a successful result has the key even when no bytes were asked for.
  result["data_b64"] = nullptr;
  if (!include_data) return ok();
  auto data = read_blob_file(store, digest);
  if (!data) return error(data.error());
  // Two layers: the outer one tells whether the read worked, the inner one whether the blob is
  // there. A missing blob is no error and leaves the null in place.
  if (*data) result["data_b64"] = **data;
  return ok();
}

}  // namespace

Result<std::string> offline_attachment_put(OfflineStore& store, const std::string& account_id,
                                           const std::string& folder, const std::string& uid,
                                           const std::string& part_id, const std::optional<std::string>& filename,
                                           const std::optional<std::string>& mime, int64_t size,
                                           const std::string& data_b64) {
  // The blob goes first: a row never names bytes that are not stored.
  std::shared_lock naming(store.blob_names_lock());
  // The shared lock stays held until the row is written. Code that takes the lock exclusively
  // therefore cannot run in between, while the blob is on disk and its row does not name it yet.
  auto digest = write_blob_file(store, data_b64);
  if (!digest) return digest;
  auto stored = with_bodies_db(store, [&](Database& db) {
    return put_attachment(db, {account_id, folder, uid, part_id}, filename, mime, size, *digest, store.now_millis());
  });
  // The blob file stays on disk when the row cannot be written; the caller gets the error, not the
  // digest.
  if (!stored) return error(stored.error());
  return digest;
}

Result<json::OrderedValue> offline_attachment_get(OfflineStore& store, const std::string& account_id,
                                                  const std::string& folder, const std::string& uid,
                                                  const std::string& part_id, bool include_data) {
  // Built once because both the lookup and the read stamp need it.
  AttachmentKey key{account_id, folder, uid, part_id};
  auto row = with_bodies_db(store, [&](Database& db) { return find_attachment(db, key); });
  if (!row) return error(row.error());
  // No row is a success holding JSON null, so callers can tell it from a database error.
  if (!*row) return json::OrderedValue(nullptr);
  // The stamp is a second hold of the lock; its failure only loses a read time.
  (void)with_bodies_db(store, [&](Database& db) -> Status {
    stamp_attachment_read(db, key, store.now_millis());
    return ok();
  });

  // The row owns copies of its texts, so it stays valid after the database lock is released. A put
  // that lands between the two holds does not show in this result.
  const AttachmentRow& attachment = **row;
  json::OrderedValue result;
  result["filename"] = attachment.filename ? json::OrderedValue(*attachment.filename) : nullptr;
  result["mime"] = attachment.mime ? json::OrderedValue(*attachment.mime) : nullptr;
  result["size"] = attachment.size;
  result["blob_sha256"] = attachment.blob_sha256;
  // An unreadable blob fails the whole call, while a missing one still returns the row's fields
  // with null data.
  if (auto data = set_blob_data(store, attachment.blob_sha256, include_data, result); !data) return error(data.error());
  return result;
}

Result<bool> offline_attachment_has(OfflineStore& store, const std::string& account_id, const std::string& folder,
                                    const std::string& uid, const std::string& part_id) {
  // Looks at the row only: true does not promise that the blob file is still on disk.
  return with_bodies_db(store, [&](Database& db) { return has_attachment(db, {account_id, folder, uid, part_id}); });
}

Result<bool> offline_file_has(OfflineStore& store, const std::string& path) {
  return with_bodies_db(store, [&](Database& db) { return has_file(db, path); });
}

Result<std::string> offline_file_put(OfflineStore& store, const std::string& path, int64_t size,
                                     const std::optional<int64_t>& mtime, const std::string& data_b64) {
  // As for attachments, the blob goes first.
  std::shared_lock naming(store.blob_names_lock());
  // The digest comes from the decoded bytes, so two paths with the same content share one blob
  // file.
  auto digest = write_blob_file(store, data_b64);
  if (!digest) return digest;
  auto stored = with_bodies_db(
      store, [&](Database& db) { return put_file_row(db, path, *digest, size, mtime, store.now_millis()); });
  if (!stored) return error(stored.error());
  return digest;
}

Result<json::OrderedValue> offline_file_get(OfflineStore& store, const std::string& path, bool include_data) {
  // Lookup and stamp share one hold of the lock here, unlike the attachment read, so no other
  // holder can change the row between them. The stamp runs only when the lookup worked and found a
  // row.
  auto row = with_bodies_db(store, [&](Database& db) -> Result<std::optional<StoredFileRow>> {
    auto found = find_file_row(db, path);
    if (found && *found) stamp_file_read(db, path, store.now_millis());
    return found;
  });
  if (!row) return error(row.error());
  if (!*row) return json::OrderedValue(nullptr);

  const StoredFileRow& file = **row;
  json::OrderedValue result;
  result["path"] = path;
  result["size"] = file.size;
  result["mtime"] = file.mtime ? json::OrderedValue(*file.mtime) : nullptr;
  result["blob_sha256"] = file.blob_sha256;
  // The blob is read after the database lock is released, so a large file does not hold up other
  // database work.
  if (auto data = set_blob_data(store, file.blob_sha256, include_data, result); !data) return error(data.error());
  return result;
}

Result<json::OrderedValue> offline_file_stats(OfflineStore& store) {
  // These figures come from rows, not from the blob directory: a blob named by two rows has its
  // size counted twice in `bytes` but once in `unique_blobs`.
  return with_bodies_db(store, [](Database& db) { return blob_row_stats(db, BlobRows::FileBlobs); });
}

Result<json::OrderedValue> offline_attachment_stats(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) { return blob_row_stats(db, BlobRows::MailAttachments); });
}

Result<json::OrderedValue> offline_attachment_text_search(OfflineStore& store, const std::string& query,
                                                          const std::optional<int64_t>& limit) {
  // A query of white space alone answers with an empty list without touching the database.
  // Trimming serves this test only; the search gets the query as it came.
  if (trim_white_space(query).empty()) return json::OrderedValue::array();
  return with_bodies_db(store, [&](Database& db) {
    // Only an absent limit becomes 200. A given one is passed on unchanged, and SQLite takes 0 as
    // no rows and a negative number as no upper bound.
    return search_attachment_text(db, query, limit.value_or(kDefaultAttachmentTextSearchLimit));
  });
}

Result<json::OrderedValue> offline_find_bodies_needing_attachment_backfill(OfflineStore& store,
                                                                           const std::optional<int64_t>& limit) {
  return with_bodies_db(store, [&](Database& db) {
    return find_bodies_needing_attachment_backfill(db, limit.value_or(kDefaultBackfillLimit));
  });
}

Result<int64_t> offline_count_bodies_needing_attachment_backfill(OfflineStore& store) {
  // Takes no limit, so the count can be larger than the list above, which stops at 5000 by
  // default.
  return with_bodies_db(store, [](Database& db) { return count_bodies_needing_attachment_backfill(db); });
}

}  // namespace norva::offline
