// Search over the mail index store without the server.
#pragma once

#include <string>
#include <string_view>

#include "cache/store.hpp"

namespace norva::engine {

// The `SearchResults` text for a `SearchOptions` text; a request that does
// not read searches everything, newest first.
std::string search_store(const CacheStore& store, std::string_view options_json);

}  // namespace norva::engine
