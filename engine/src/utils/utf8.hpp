// UTF-8 at the byte level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine {

// Length of the well-formed character at `pos`, with its code point in `cp`;
// 0 when the bytes there do not form one.
size_t decode_utf8(std::string_view s, size_t pos, uint32_t& cp);

void append_utf8(std::string& out, uint32_t cp);

// Whether byte `pos` starts a character (or is the end of the text).
bool is_char_boundary(std::string_view s, size_t pos);

// The longest prefix of at most `limit` bytes that ends on a character
// boundary.
std::string_view utf8_prefix(std::string_view s, size_t limit);

}  // namespace norva::engine
