/*
 * Brings the input to valid UTF-8 first, then cuts script and style blocks, then walks what is
 * left once, character by character. Each step relies on the one before: blocks must go while
 * their tags are still there, and the walk needs valid UTF-8 to step by whole characters. One
 * flag, shared by the tag and white space branches, folds a run of both into a single space.
 */
#include "attachment_text/html.hpp"

#include <array>
#include <string>
#include <utility>

#include "attachment_text/ascii.hpp"
#include "attachment_text/legacy_text.hpp"
#include "core/json/utf8.hpp"
#include "core/white_space.hpp"

namespace norva::attachment_text {

namespace {

// Drops every block from `open` through the next `close` (case aside); an
// unclosed block takes the rest of the text with it.
std::string remove_blocks(const std::string& text, std::string_view open, std::string_view close) {
  // Positions found in the lowered copy are used to cut the original, so lowering must keep every
  // byte in place.
  const std::string lower = ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = lower.find(open, pos);
    if (start == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, start - pos);
    const size_t end = lower.find(close, start + open.size());
    if (end == std::string::npos) break;
    pos = end + close.size();
  }
  return out;
}

constexpr std::array<std::pair<std::string_view, char>, 6> kEntities{{
    {"amp;", '&'},
    {"lt;", '<'},
    {"gt;", '>'},
    {"quot;", '"'},
    {"apos;", '\''},
    {"nbsp;", ' '},
}};

}  // namespace

ExtractedText html_to_text(std::string_view bytes) {
  std::string text = json::is_valid_utf8(bytes) ? std::string(bytes) : decode_legacy(bytes);
  text = remove_blocks(remove_blocks(text, "<script", "</script>"), "<style", "</style>");

  std::string out;
  out.reserve(text.size() / 2);
  // Starts true so that white space or tags at the front add no space.
  bool last_was_space = true;
  const std::string_view view(text);
  size_t i = 0;
  while (i < view.size()) {
    const char c = view[i];
    if (c == '&') {
      const std::string_view window = view.substr(i + 1, 6);
      bool decoded = false;
      if (json::is_valid_utf8(window)) {
        for (const auto& [entity, replacement] : kEntities) {
          if (!window.starts_with(entity)) continue;
          out += replacement;
          // Moves past the whole entity, so its result is not read again: "&amp;lt;" gives "&lt;",
          // not "<".
          i += 1 + entity.size();
          last_was_space = false;
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    } else if (c == '<') {
      const size_t end = view.find('>', i);
      // A '<' with no '>' after it ends the output there.
      if (end == std::string_view::npos) break;
      i = end + 1;
      if (!last_was_space) out += ' ';
      last_was_space = true;
      continue;
    }
    uint32_t cp = 0;
    size_t n = json::decode_utf8(view, i, cp);
    if (n == 0) n = 1;  // not reached: the text is valid UTF-8 by now
    if (is_white_space(cp)) {
      if (!last_was_space) out += ' ';
      last_was_space = true;
    } else {
      out.append(view.substr(i, n));
      last_was_space = false;
    }
    i += n;
  }
  return text_result("html", std::string(trim_white_space(out)));
}

}  // namespace norva::attachment_text
