/*
 * Turns a stored mail body and its headers JSON into plain strings for full-text indexing. A text
 * part with visible characters wins; otherwise the HTML has its tags stripped, then its entities
 * decoded, then its white space collapsed. Stripping comes first so that a decoded "<" is not
 * taken for the start of a tag. Headers go through a depth-limited parse, from which the
 * attachment names are picked. The functions share no state, and unreadable JSON gives an empty
 * result.
 */
#include "offline/body_text.hpp"

#include <array>

#include "offline/text.hpp"

namespace norva::offline {

namespace {

// Folds ASCII only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `rest` is folded, so the prefix must already be lower case or it can never match.
bool starts_with_folded(std::string_view rest, std::string_view lower_prefix) {
  if (rest.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(rest[i]) != lower_prefix[i]) return false;
  }
  return true;
}

size_t find_folded(std::string_view text, size_t from, std::string_view lower_needle) {
  // The bound is written as a sum because sizes are unsigned: with a needle of 9 and a text of 4,
  // 4 - 9 would wrap to a huge number.
  for (size_t i = from; i + lower_needle.size() <= text.size(); ++i) {
    if (starts_with_folded(text.substr(i), lower_needle)) return i;
  }
  return std::string_view::npos;
}

// One pass over the original: inserted text is not searched again, so "&amp;amp;" becomes "&amp;".
// `from` must not be empty, or the position would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

std::string strip_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      out += html[i++];
      continue;
    }
    std::string_view rest = html.substr(i);
    std::string_view closing;
    if (starts_with_folded(rest, "<script")) closing = "</script>";
    if (starts_with_folded(rest, "<style")) closing = "</style>";
    if (!closing.empty()) {
      size_t end = find_folded(html, i, closing);
      // Without a closing tag the rest of the input is dropped, so script or style source stays
      // out of the index.
      if (end == std::string_view::npos) break;
      i = end + closing.size();
      continue;
    }
    size_t end = html.find('>', i);
    if (end == std::string_view::npos) break;
    // The space keeps words on both sides of a tag apart: "one<br>two" gives "one two".
    out += ' ';
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string html_to_fts_text(const std::optional<std::string>& html, const std::optional<std::string>& text) {
  if (text && !trim_white_space(*text).empty()) return collapse_whitespace(*text);
  if (!html) return {};
  std::string out = strip_tags(*html);
  // "&amp;" goes before the others, so a doubly escaped entity is decoded.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities{{
      {"&nbsp;", " "},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
  }};
  for (const auto& [entity, replacement] : kEntities) replace_all(out, entity, replacement);
  return collapse_whitespace(out);
}

std::optional<json::Value> parse_stored_json(std::string_view text) {
  constexpr int kMaxDepth = 128;
  bool too_deep = false;
  auto guard = [&](int depth, json::Value::parse_event_t event, json::Value&) {
    // The outermost container arrives with depth 0, so the 128th level has depth 127 and passes,
    // while the 129th sets the flag.
    if (depth >= kMaxDepth &&
        (event == json::Value::parse_event_t::object_start || event == json::Value::parse_event_t::array_start)) {
      too_deep = true;
    }
    return !too_deep;
  };
  json::Value value = json::Value::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

std::string attachment_names_from_headers(const std::optional<std::string>& headers_json) {
  if (!headers_json) return {};
  auto headers = parse_stored_json(*headers_json);
  if (!headers || !headers->is_object()) return {};
  auto attachments = headers->find("attachments");
  if (attachments == headers->end() || !attachments->is_array()) return {};
  std::string names;
  bool first = true;
  for (const auto& item : *attachments) {
    if (!item.is_object()) continue;
    const json::Value* name = nullptr;
    for (const char* key : {"filename", "name"}) {
      auto it = item.find(key);
      // A "filename" that is not a string falls through to "name": null and "a.pdf" give "a.pdf".
      if (it != item.end() && it->is_string()) {
        name = &*it;
        break;
      }
    }
    if (!name) continue;
    // A flag rather than a test for empty `names`, so that an empty first name is still followed
    // by its separator.
    if (!first) names += ' ';
    names += name->get_ref<const std::string&>();
    first = false;
  }
  return names;
}

// A plain search without parsing. A mention inside a longer JSON string has its quotes escaped, so
// the byte before the closing quote is a backslash and it does not match.
bool has_tombstone_marker(std::string_view headers_json) {
  return headers_json.find("\"tombstone\"") != std::string_view::npos;
}

}  // namespace norva::offline
