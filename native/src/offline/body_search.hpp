// Full-text search over stored bodies. The query goes to FTS5 MATCH as a
// bound parameter, unchanged, so the user may use its syntax; a query it
// cannot parse fails with the database's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

inline constexpr int64_t kDefaultBodySearchLimit = 500;

struct BodySearch {
  std::string query;
  std::optional<std::string> account_id;
  std::optional<std::string> folder;
  int64_t limit = kDefaultBodySearchLimit;
  // Most recently stored first instead of best match first.
  bool by_date = false;
};

// An array of hits: keys, snippet and the header fields read from the body's
// headers JSON.
Result<json::OrderedValue> search_bodies(Database& db, const BodySearch& search);
Result<int64_t> count_body_matches(Database& db, const BodySearch& search);

}  // namespace norva::offline
