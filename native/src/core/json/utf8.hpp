// UTF-8 at the byte level, shared by the host and the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norva::json {

// Length of the well-formed character at `pos`, with its code point in `cp`;
// 0 when the bytes there do not form one (overlong forms and surrogates
// included).
size_t decode_utf8(std::string_view s, size_t pos, uint32_t& cp);

void append_utf8(std::string& out, uint32_t cp);

bool is_valid_utf8(std::string_view bytes);

// Each run of bytes that form no character becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace norva::json
