// The full search of the attachment text index, filtered by folder and file
// type, with a snippet of each hit and its message's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::attachment_text {

inline constexpr int64_t kDefaultFullSearchLimit = 200;

// A folder matches itself and any path that ends with "/" and its name; an
// extension (white space and leading dots dropped, any case) matches file
// names that end with "." and it. No filter of a kind lets all through.
struct TextSearchFilters {
  std::vector<std::string> folders;
  std::vector<std::string> extensions;
};

// Array of {account_id, folder, uid, part_id, filename, snippet,
// headers_json}, best first; `query` is an FTS5 query expression and its
// errors are the database's. Runs on a connection whose lock the caller holds.
Result<json::OrderedValue> search_attachment_text_full(offline::Database& db, const std::string& query, int64_t limit,
                                                       const TextSearchFilters& filters);

}  // namespace norva::attachment_text
