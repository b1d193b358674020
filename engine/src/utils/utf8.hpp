// UTF-8 at the byte level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/utf8.hpp"

namespace norva::engine {

using json::append_utf8;
using json::decode_utf8;
using json::utf8_lossy;

// Whether byte `pos` starts a character (or is the end of the text).
bool is_char_boundary(std::string_view s, size_t pos);

// The longest prefix of at most `limit` bytes that ends on a character
// boundary.
std::string_view utf8_prefix(std::string_view s, size_t limit);

}  // namespace norva::engine
