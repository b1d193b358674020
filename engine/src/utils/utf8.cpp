/*
 * Finds character starts by their top bits: continuation bytes are 10xxxxxx.
 */
#include "utils/utf8.hpp"

namespace norva::engine {

bool is_char_boundary(std::string_view s, size_t pos) {
  return pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
}

std::string_view utf8_prefix(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  // For "aé" and limit 2, byte 2 is a continuation, so the cut moves to 1.
  size_t end = limit;
  while (end > 0 && !is_char_boundary(s, end)) --end;
  return s.substr(0, end);
}

}  // namespace norva::engine
