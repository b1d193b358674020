// Full-text search commands over the current user's bodies.
#include "offline/body_search.hpp"
#include "offline/commands.hpp"
#include "offline/text.hpp"

namespace norva::offline {

// A blank query gives an empty array without reaching the database. Only the exact value "date"
// selects newest first; an absent or different order means best match. A limit of 0 gives no hits
// and a negative one gives all.
Result<json::OrderedValue> offline_body_search(OfflineStore& store, const std::string& query,
                                               const std::optional<std::string>& account_id,
                                               const std::optional<std::string>& folder,
                                               const std::optional<int64_t>& limit,
                                               const std::optional<std::string>& order_by) {
  if (trim_white_space(query).empty()) return json::OrderedValue::array();
  BodySearch search{query, account_id, folder, limit.value_or(kDefaultBodySearchLimit), order_by == "date"};
  return with_bodies_db(store, [&](Database& db) { return search_bodies(db, search); });
}

// Limit and order keep their defaults because the count reads neither: with 1200 matches it
// answers 1200, while a search without a limit returns 500.
Result<int64_t> offline_body_search_count(OfflineStore& store, const std::string& query,
                                          const std::optional<std::string>& account_id,
                                          const std::optional<std::string>& folder) {
  if (trim_white_space(query).empty()) return int64_t{0};
  BodySearch search{query, account_id, folder};
  return with_bodies_db(store, [&](Database& db) { return count_body_matches(db, search); });
}

}  // namespace norva::offline
