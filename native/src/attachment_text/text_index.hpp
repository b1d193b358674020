// The attachment text index in "bodies.db": the queue of stored attachments
// waiting for extraction, each outcome with its full-text row, the progress
// counts and the return of unsupported attachments to the queue. Every
// function runs on a connection whose lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attachment_text/extracted_text.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/attachments.hpp"
#include "offline/sqlite.hpp"

namespace norva::attachment_text {

using offline::AttachmentKey;
using offline::Database;
using offline::PendingAttachment;

// Attachments with a blob and no status, newest first, at most `limit`.
Result<std::vector<PendingAttachment>> read_text_queue(Database& db, int64_t limit);

// An attachment whose bytes cannot be read: status "error" at `now`, the
// extractor left as it was. A failing update leaves the row waiting.
void mark_unreadable(Database& db, const AttachmentKey& key, int64_t now);

// The outcome, its time and extractor, and the attachment's full-text row
// (kept only for text), in one transaction. An attachment removed since the
// queue was read gets no full-text row.
Status store_text_outcome(Database& db, const AttachmentKey& key, const std::optional<std::string>& filename,
                          const ExtractedText& result, int64_t now);

// Attachments with a blob still waiting; 0 when the count fails.
int64_t count_waiting(Database& db);

// {pending, ok, empty, error, encrypted, skipped_size, skipped_unsupported,
// total_with_blob}; a count that fails is 0.
json::OrderedValue text_progress(Database& db);

// Sends the "skipped-unsupported" attachments that an extractor now claims
// back to the queue; answers how many went back.
Result<int64_t> reset_unsupported(Database& db);

}  // namespace norva::attachment_text
