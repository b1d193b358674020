// Queries made of words and quoted phrases only, side by side (all of which
// must occur): the ones the store can answer without FTS5's own ranking and
// snippets.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace norva::offline {

// The texts of the query's phrases in order (a quoted phrase without its
// quotes); nothing when the query is not of that kind or has none.
std::optional<std::vector<std::string_view>> plain_phrases(std::string_view query);

}  // namespace norva::offline
