/*
 * Decodes, encodes, checks and repairs UTF-8. decode_utf8 holds the rules for what counts as a
 * character; the validity check and the lossy copy walk the bytes with it, moving on by the length
 * it returns and treating 0 as malformed. append_utf8 goes the other way without checking, so its
 * caller must rule out surrogates and values above 0x10FFFF.
 */
#include "core/json/utf8.hpp"

#include <cstring>

namespace norva::json {

size_t decode_utf8(std::string_view s, size_t pos, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[pos]);
  size_t len;
  uint32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The bit pattern alone is not enough: E0 80 80 has the right shape but gives 0, below the
  // three-byte minimum of 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  uint32_t cp;
  for (size_t i = 0; i < bytes.size();) {
    // ASCII runs eight bytes at a time: cache files are mostly ASCII JSON.
    if (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // Tests the top bit of eight bytes at once, so byte order does not matter; a word with a
      // non-ASCII byte falls through to decode one character.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const size_t n = decode_utf8(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool in_invalid = false;
  uint32_t cp;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = decode_utf8(bytes, i, cp);
    if (n == 0) {
      // Only the first byte of a bad run writes the mark: E2 82 78 becomes one U+FFFD and `x`.
      if (!in_invalid) out += "\xEF\xBF\xBD";
      in_invalid = true;
      ++i;
      continue;
    }
    in_invalid = false;
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace norva::json
