// ASCII-only case folding: byte offsets stay where they were.
#pragma once

#include <string>
#include <string_view>

namespace norva::attachment_text {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace norva::attachment_text
