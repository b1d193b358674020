// Text helpers over UTF-8: Unicode white space, trimming and validation.
#pragma once

#include <string>
#include <string_view>

namespace norva::offline {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Without white space at either end.
std::string_view trim_white_space(std::string_view text);
// Every run of white space as one space, none at either end.
std::string collapse_whitespace(std::string_view text);
bool is_valid_utf8(std::string_view bytes);

// Calls `f(code_point, byte_length)` for each character; a byte that starts
// no valid sequence is passed as itself (never white space) with length 1.
template <class F>
void for_each_char(std::string_view text, F&& f);

}  // namespace norva::offline

namespace norva::offline::detail {
// The length and value of the UTF-8 sequence at `i`, or 0 when none is valid.
size_t decode_utf8(std::string_view text, size_t i, char32_t& out);
}  // namespace norva::offline::detail

template <class F>
void norva::offline::for_each_char(std::string_view text, F&& f) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = detail::decode_utf8(text, i, c);
    if (n == 0) {
      c = static_cast<unsigned char>(text[i]);
      n = 1;
    }
    f(c, n);
    i += n;
  }
}
