/*
 * Reduces RTF to its running text in one pass over the decoded string. Braces keep a depth count;
 * a group that opens with a control word on the skip list silences output until the brace that
 * closes it. Control words are stepped over whether or not output is silenced, and other
 * characters outside skipped groups are copied.
 */
#include "attachment_text/rtf.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <string>

#include "attachment_text/legacy_text.hpp"
#include "core/json/utf8.hpp"
#include "core/white_space.hpp"

namespace norva::attachment_text {

namespace {

// Letters of other scripts end no control word either. glibc's C.UTF-8
// locale gives their class without touching the process's own locale.
bool is_alphabetic(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Made once and kept for the life of the process. Should it fail, only ASCII letters count as
  // letters.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8 != nullptr && iswalpha_l(static_cast<wint_t>(c), utf8) != 0;
}

bool opens_skipped_group(std::string_view look_ahead) {
  if (!look_ahead.starts_with('\\')) return false;
  look_ahead.remove_prefix(1);
  for (std::string_view word : {"*", "fonttbl", "colortbl", "stylesheet", "info", "pict"}) {
    if (look_ahead.starts_with(word)) return true;
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ExtractedText rtf_to_text(std::string_view bytes) {
  const std::string text = decode_legacy(bytes);
  std::string out;
  out.reserve(bytes.size() / 2);
  bool skipping = false;
  int64_t depth = 0;
  int64_t skip_depth = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '{') {
      ++depth;
      // Twelve bytes hold the longest case: a backslash and the ten letters of "stylesheet".
      if (!skipping && opens_skipped_group(std::string_view(text).substr(i + 1, 12))) {
        skipping = true;
        skip_depth = depth;
      }
      ++i;
    } else if (c == '}') {
      // Tested before depth drops, as skip_depth was taken after its own brace was counted.
      if (skipping && depth == skip_depth) skipping = false;
      --depth;
      ++i;
    } else if (c == '\\') {
      // Steps over name, number and one space: "\fs24 Hi" leaves "Hi".
      ++i;
      while (i < text.size()) {
        uint32_t cp = 0;
        const size_t n = json::decode_utf8(text, i, cp);
        if (n == 0 || !is_alphabetic(cp)) break;
        i += n;
      }
      while (i < text.size() && (is_digit(text[i]) || text[i] == '-')) ++i;
      if (i < text.size() && text[i] == ' ') ++i;
    } else {
      if (!skipping) {
        if (c == '\r' || c == '\n') {
          if (!out.ends_with(' ')) out += ' ';
        } else {
          out += c;
        }
      }
      ++i;
    }
  }
  return text_result("rtf", std::string(trim_white_space(out)));
}

}  // namespace norva::attachment_text
