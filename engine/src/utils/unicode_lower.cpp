/*
 * Lowers text in one pass, independent of any locale: ASCII letters by adding 32, other characters
 * by decoding them, looking them up in a sorted table and encoding the result.
 */
#include "utils/unicode_lower.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "unicode_lower_table.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

uint32_t lower(uint32_t cp) {
  using unicode_data::kLowerMappings;
  // lower_bound stops at the first entry not below `cp`, which may belong to a later character,
  // hence the equality test.
  const auto* end = std::end(kLowerMappings);
  const auto* it =
      std::lower_bound(std::begin(kLowerMappings), end, cp, [](const auto& m, uint32_t c) { return m.from < c; });
  return it != end && it->from == cp ? it->to : cp;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++pos;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = decode_utf8(text, pos, cp);
    // Only one byte is passed over, so a valid character right behind a broken one is still
    // lowered.
    if (len == 0) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    append_utf8(out, lower(cp));
    pos += len;
  }
  return out;
}

}  // namespace norva::engine
