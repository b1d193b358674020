/*
 * Converts bodies between plain text and HTML in one forward pass each, without building a
 * document tree. Both directions compare single ASCII bytes and copy the rest, so UTF-8 sequences
 * pass through unchanged. The HTML direction either drops a tag, turns it into a line break or
 * skips its whole element, and hands each `&` to the entity decoder.
 */
#include "mime/body_convert.hpp"

#include <strings.h>

#include <cstdint>
#include <cstdlib>

#include "core/json/utf8.hpp"

namespace norva::mime {

namespace {

// Zero, surrogates and values above 0x10FFFF have no valid character here: `&#xD800;` becomes
// U+FFFD.
void append_code_point(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  json::append_utf8(out, cp);
}

// Decodes the entity at html[pos] ("&...;") into out; returns the length used, 0 if none.
size_t decode_entity(std::string_view html, size_t pos, std::string& out) {
  size_t end = html.find(';', pos);
  // The semicolon may stand at most 10 bytes after the `&`. That leaves room for 8 decimal or 7
  // hex digits, so the number fits the 32-bit cast below.
  if (end == std::string_view::npos || end - pos > 10) return 0;
  std::string name(html.substr(pos + 1, end - pos - 1));
  if (!name.empty() && name[0] == '#') {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const char* digits = name.c_str() + (hex ? 2 : 1);
    char* stop = nullptr;
    unsigned long cp = std::strtoul(digits, &stop, hex ? 16 : 10);
    // `&#;` has no digits and `&#12a;` has a stray letter; both are refused and stay in the text
    // as written.
    if (stop == digits || *stop != '\0') return 0;
    append_code_point(out, static_cast<uint32_t>(cp));
    return end - pos + 1;
  }
  static const std::pair<const char*, const char*> kNamed[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                                               {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  for (const auto& [entity, text] : kNamed) {
    if (name == entity) {
      out += text;
      return end - pos + 1;
    }
  }
  return 0;
}

// Ignores case and needs a delimiter or the end after the name, so `BR/` is a br but `pre` is not
// a p. The size test comes first to keep the comparison inside the view.
bool tag_is(std::string_view tag, const char* name) {
  size_t len = std::char_traits<char>::length(name);
  if (tag.size() < len || strncasecmp(tag.data(), name, len) != 0) return false;
  return tag.size() == len || tag[len] == ' ' || tag[len] == '>' || tag[len] == '/' || tag[len] == '\t' ||
         tag[len] == '\n' || tag[len] == '\r';
}

}  // namespace

std::string text_to_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Dropping CR makes a CRLF pair give one <br>, not two.
      case '\r':
        break;
      case '\n':
        out += "<br>\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string html_to_text(std::string_view html) {
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      size_t close = html.find('>', i);
      // A `<` that is never closed ends the conversion; the text before it is kept.
      if (close == std::string_view::npos) break;
      std::string_view tag = html.substr(i + 1, close - i - 1);
      i = close + 1;
      for (const char* skipped : {"script", "style", "head"}) {
        if (tag_is(tag, skipped)) {
          std::string end_tag = std::string("</") + skipped;
          size_t at = i;
          while (at < html.size() && strncasecmp(html.data() + at, end_tag.c_str(), end_tag.size()) != 0) ++at;
          size_t after = html.find('>', at);
          // Without an end tag the rest of the input counts as the element's content and is
          // dropped.
          i = after == std::string_view::npos ? html.size() : after + 1;
        }
      }
      bool is_end = !tag.empty() && tag[0] == '/';
      std::string_view bare = is_end ? tag.substr(1) : tag;
      // Opening block tags add nothing, so `<p>a</p><p>b</p>` gives "a\nb\n" without blank lines
      // between.
      if (tag_is(bare, "br") ||
          (is_end && (tag_is(bare, "p") || tag_is(bare, "div") || tag_is(bare, "tr") || tag_is(bare, "li") ||
                      tag_is(bare, "h1") || tag_is(bare, "h2") || tag_is(bare, "h3") || tag_is(bare, "table")))) {
        out += '\n';
      }
      continue;
    }
    if (c == '&') {
      // Decoded text goes straight to the output and is not scanned again: `&amp;lt;` yields
      // `&lt;`, not `<`. When nothing was decoded, the `&` is copied below as an ordinary
      // character.
      size_t used = decode_entity(html, i, out);
      if (used > 0) {
        i += used;
        continue;
      }
    }
    if (c != '\r') out += c;
    ++i;
  }
  return out;
}

}  // namespace norva::mime
