// The attachment text commands, one function each, with the parameters named
// after their argument keys: extraction of bytes handed over by the web
// layer, and the index of the offline store's attachments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/store.hpp"

namespace norva::attachment_text {

// At most this many attachments per batch.
inline constexpr int64_t kMaxBatchLimit = 100;

// `ExtractedText` of the bytes; nothing is stored.
json::OrderedValue extract_attachment_text(std::span<const uint8_t> bytes, const std::string& mime,
                                           const std::string& filename);

// Extracts up to `limit` (bounded to 1..100) waiting attachments, newest
// first, committing each outcome on its own; `TextBatchReport`.
Result<json::OrderedValue> offline_attachment_text_process_batch(offline::OfflineStore& store, int64_t limit);
// `TextProgress`.
Result<json::OrderedValue> offline_attachment_text_progress(offline::OfflineStore& store);
Result<int64_t> offline_attachment_text_reset_unsupported(offline::OfflineStore& store);
// Array of `AttachmentTextHit`; a blank query answers [] without opening the
// database.
Result<json::OrderedValue> offline_attachment_text_search_full(
    offline::OfflineStore& store, const std::string& query, const std::optional<int64_t>& limit,
    const std::optional<std::vector<std::string>>& folders, const std::optional<std::vector<std::string>>& extensions);

}  // namespace norva::attachment_text
