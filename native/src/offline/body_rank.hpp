// Best match first without scoring through SQL, for queries made of words and
// quoted phrases only (all of which must occur). The rows of each phrase are
// read straight from the index and scored here with the very arithmetic of
// FTS5's bm25, the document lengths coming from a copy kept beside the
// connection, so only the chosen rows are read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

// Registers the index reader on a connection; run once per connection.
void register_body_rank(Database& db);

// The row ids of the `wanted` best matches of a query of words and phrases, best
// first, equal scores in row id order, as "ORDER BY rank" gives them.
// Nothing when this way does not apply (the caller sorts in SQL instead).
Result<std::optional<std::vector<int64_t>>> best_matches(Database& db, const std::string& query, size_t wanted);

}  // namespace norva::offline
