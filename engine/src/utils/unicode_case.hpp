#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

// Unicode lower case by the simple (one-to-one) mapping of the Unicode data:
// no context rules, no expansions, so the length in characters never
// changes. Bytes that are not valid UTF-8 are kept as they are.
std::string to_lower(std::string_view text);

// Full Unicode upper case, as a browser's toUpperCase gives it: the simple
// mapping plus the unconditional expansions ("ß" to "SS", "ﬁ" to "FI").
// Bytes that are not valid UTF-8 are kept as they are.
std::string to_upper(std::string_view text);

}  // namespace norva::engine
