/*
 * Changes case one character at a time, with map_chars as the shared loop: ASCII bytes take a
 * direct path, other characters are decoded, looked up and appended as UTF-8. to_lower and
 * to_upper differ only in the functions they pass in, and to_upper tries the expansions before the
 * one-to-one table. The byte length may change, since a mapped character can need more or fewer
 * bytes.
 */
#include "utils/unicode_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "unicode_case_tables.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

using unicode_data::CaseMapping;

// A binary search, so the table must be sorted by ascending `from`; a character without an entry
// maps to itself.
template <size_t N>
uint32_t mapped(const CaseMapping (&table)[N], uint32_t cp) {
  const auto* end = std::end(table);
  const auto* it = std::lower_bound(std::begin(table), end, cp, [](const auto& m, uint32_t c) { return m.from < c; });
  return it != end && it->from == cp ? it->to : cp;
}

// Maps every character of `text`: ASCII through `ascii`, the rest through
// `append_mapped`; bytes that are not UTF-8 stay.
template <class Ascii, class Other>
std::string map_chars(std::string_view text, Ascii ascii, Other append_mapped) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(ascii(static_cast<char>(b)));
      ++pos;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = decode_utf8(text, pos, cp);
    if (len == 0) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    append_mapped(out, cp);
    pos += len;
  }
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
  return map_chars(
      text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; },
      [](std::string& out, uint32_t cp) { append_utf8(out, mapped(unicode_data::kLowerMappings, cp)); });
}

std::string to_upper(std::string_view text) {
  return map_chars(
      text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; },
      [](std::string& out, uint32_t cp) {
        // About a hundred expansions, in file order: a scan is enough.
        for (const auto& expansion : unicode_data::kUpperExpansions) {
          if (expansion.from != cp) continue;
          for (const uint32_t to : expansion.to) {
            // Zeros pad the entries that expand to fewer characters.
            if (to != 0) append_utf8(out, to);
          }
          // Ends the work for this character, so its simple mapping is not appended as well.
          return;
        }
        append_utf8(out, mapped(unicode_data::kUpperMappings, cp));
      });
}

}  // namespace norva::engine
