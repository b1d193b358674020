/*
 * Classifies Unicode white space and trims it from both ends of UTF-8 text, returning a view into
 * the caller's text.
 */
#include "core/white_space.hpp"

namespace norva {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // Only the ends are decoded: long texts are trimmed without a full pass.
  size_t begin = 0;
  while (begin < text.size()) {
    uint32_t c = 0;
    const size_t n = json::decode_utf8(text, begin, c);
    // Bytes that do not decode count as text and stop the trimming.
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to a possible lead byte: for U+3000 (E3 80
    // 80), from `end - 1` to `end - 3`.
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    uint32_t c = 0;
    // The sequence must fill the span exactly, or stray trailing bytes would be cut off with it.
    if (json::decode_utf8(text, start, c) != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace norva
