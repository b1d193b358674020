// Small byte-level text helpers shared by the engine's parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::engine {

// Trims Unicode white space (as the server's texts may carry no-break and
// other wide blanks) from both ends.
std::string_view trim(std::string_view s);

// Pieces between every `sep`, empty pieces included.
std::vector<std::string_view> split(std::string_view s, char sep);

// An optional "+" and decimal digits that fit in 64 bits; anything else none.
std::optional<uint64_t> parse_u64(std::string_view s);

// A signed decimal integer with an optional "+" or "-"; none on anything else
// or on overflow.
std::optional<int64_t> parse_i64(std::string_view s);
// The same within the signed 32-bit range.
std::optional<int32_t> parse_i32(std::string_view s);

// ASCII-only lower case, for names such as file extensions that match without
// regard to the case of ASCII letters; other characters stay as they are, so
// no non-ASCII look-alike ever matches.
std::string ascii_lower(std::string_view s);

bool contains(std::string_view haystack, std::string_view needle);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace norva::engine
