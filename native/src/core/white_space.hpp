// Unicode White_Space over UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/utf8.hpp"

namespace norva {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Without white space at either end.
std::string_view trim_white_space(std::string_view text);

// Calls `f(code_point, byte_length)` for each character; a byte that starts
// no valid sequence is passed as itself (never white space) with length 1.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    size_t n = json::decode_utf8(text, i, c);
    if (n == 0) {
      c = static_cast<unsigned char>(text[i]);
      n = 1;
    }
    f(static_cast<char32_t>(c), n);
    i += n;
  }
}

}  // namespace norva
