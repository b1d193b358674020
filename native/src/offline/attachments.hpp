// Stored mail attachments: their rows in "bodies.db" (the bytes are blobs)
// and the queries over the attachment index. Every function runs on a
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

struct AttachmentKey {
  std::string account_id;
  std::string folder;
  std::string uid;
  std::string part_id;
};

// Row id of an attachment's row in `attachment_text_fts`.
int64_t fts_rowid(const AttachmentKey& key);

struct AttachmentRow {
  std::optional<std::string> filename;
  std::optional<std::string> mime;
  int64_t size = 0;
  std::string blob_sha256;
};

Status put_attachment(Database& db, const AttachmentKey& key, const std::optional<std::string>& filename,
                      const std::optional<std::string>& mime, int64_t size, const std::string& blob_sha256,
                      int64_t now);
// Nothing when no readable row has the key.
Result<std::optional<AttachmentRow>> find_attachment(Database& db, const AttachmentKey& key);
// Stamps the read time; a failure changes nothing worth reporting.
void stamp_attachment_read(Database& db, const AttachmentKey& key, int64_t now);
Result<bool> has_attachment(Database& db, const AttachmentKey& key);

// The tables whose rows name blobs.
enum class BlobRows { MailAttachments, FileBlobs };
// {count, bytes, unique_blobs} of one such table.
Result<json::OrderedValue> blob_row_stats(Database& db, BlobRows rows);

inline constexpr int64_t kDefaultAttachmentTextSearchLimit = 200;
Result<json::OrderedValue> search_attachment_text(Database& db, const std::string& query, int64_t limit);

// Bodies whose headers list attachments none of which is stored.
inline constexpr int64_t kDefaultBackfillLimit = 5000;
Result<json::OrderedValue> find_bodies_needing_attachment_backfill(Database& db, int64_t limit);
Result<int64_t> count_bodies_needing_attachment_backfill(Database& db);

// Text extraction states; the status condition is one of these, never text
// from a caller.
enum class TextStatusFilter { NotTried, Ok, Empty, Error, Encrypted, SkippedSize, SkippedUnsupported };
// Attachment rows with a blob in that state; 0 when the query fails.
int64_t count_attachments_with_status(Database& db, TextStatusFilter status);

// Row readers for the statements of the text extraction and the filtered
// attachment search. Unreadable rows are skipped; a failing step fails with
// the database's text.
struct UnsupportedAttachment {
  std::string account_id, folder, uid, part_id;
  std::optional<std::string> filename, mime;
};
struct PendingAttachment {
  std::string account_id, folder, uid, part_id;
  std::optional<std::string> filename, mime;
  std::string blob_sha256;
};
struct TextSearchRow {
  std::string account_id, folder, uid, part_id, filename, snippet;
  std::optional<std::string> headers_json;
};
Result<std::vector<UnsupportedAttachment>> collect_unsupported_attachments(Statement& st);
Result<std::vector<PendingAttachment>> collect_pending_attachments(Statement& st);
Result<std::vector<TextSearchRow>> collect_text_search_rows(Statement& st);
// The reconciliation's reader: a failing step ends the rows.
std::vector<std::string> collect_blob_digests(Statement& st);

}  // namespace norva::offline
