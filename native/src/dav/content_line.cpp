/*
 * Turns raw vCard and iCalendar text into logical lines and their parts, and writes such lines
 * back. Reading goes from unfolding to parsing, which cuts at the first colon and then at
 * semicolons, both outside double quotes. Values come out still escaped, so the caller unescapes
 * those that are text. Writing runs the other way: escape or strip the value first, then fold the
 * finished line. All functions are stateless and work on bytes; only folding looks at UTF-8
 * character boundaries.
 */
#include "dav/content_line.hpp"

#include <cstdint>

#include "core/ascii_case.hpp"
#include "core/json/utf8.hpp"
#include "core/white_space.hpp"

namespace norva::dav {

namespace {

// Counts the leading space of a continuation line but not the closing CR LF.
constexpr size_t kMaxLineBytes = 75;

// Position of the first `c` outside double quotes, or npos.
size_t find_unquoted(std::string_view text, char c) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each quote flips the state, so in CN="a:b":x the colon after the closing quote is found.
    // After an unpaired quote nothing more matches.
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == c && !quoted) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Bytes of the character at `pos`; a byte that starts none counts alone.
size_t char_length(std::string_view text, size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  uint32_t cp = 0;
  size_t n = json::decode_utf8(text, pos, cp);
  // Malformed UTF-8 must still count as one byte, or the loop in fold_content_line would never
  // advance.
  return n == 0 ? 1 : n;
}

}  // namespace

// Compares single bytes, so `drop` should hold ASCII only; a byte of a multi-byte character would
// tear that character apart.
std::string without_bytes(std::string_view text, std::string_view drop) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::vector<std::string> unfold_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (!piece.empty()) {
      bool continues = piece.front() == ' ' || piece.front() == '\t';
      // A continuation with no line before it is kept as a line of its own, including its leading
      // blank.
      if (continues && !lines.empty()) {
        // Only the one folding character goes; further blanks belong to the text. "NOTE:ab"
        // followed by "  cd" gives "NOTE:ab cd".
        lines.back().append(piece.substr(1));
      } else {
        lines.emplace_back(piece);
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

ContentLine parse_content_line(std::string_view line) {
  ContentLine out;
  size_t colon = find_unquoted(line, ':');
  if (colon == std::string_view::npos) {
    out.name = std::string(line);
    return out;
  }
  out.value = std::string(line.substr(colon + 1));
  auto parts = split_unquoted(line.substr(0, colon), ';');
  // split_unquoted returns at least one part, so front() is valid even when the line starts with
  // the colon.
  out.name = ascii_upper(parts.front());
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    size_t eq = part.find('=');
    // A parameter without "=", as in TEL;CELL:1, is skipped.
    if (eq == std::string_view::npos) continue;
    out.params[ascii_upper(part.substr(0, eq))] = std::string(trim_quotes(part.substr(eq + 1)));
  }
  return out;
}

// A delimiter at the end yields an empty last part: "a;b;" gives three parts.
std::vector<std::string> split_unquoted(std::string_view text, char delimiter) {
  std::vector<std::string> parts;
  while (true) {
    size_t at = find_unquoted(text, delimiter);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

std::string unescape_ical_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Consuming both characters at once keeps an escaped backslash from pairing with what follows:
    // \\n becomes a backslash and the letter n, not a line break.
    char next = text[++i];
    out += (next == 'n' || next == 'N') ? '\n' : next;
  }
  return out;
}

std::string escape_ical_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      // CR is dropped, so CR LF becomes a single \n escape.
      case '\r':
        break;
      case ',':
      case ';':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

void fold_content_line(std::string& out, std::string_view line) {
  out.reserve(out.size() + line.size() + line.size() / 24 + 2);
  size_t used = 0;  // bytes on the current physical line
  for (size_t i = 0; i < line.size();) {
    size_t n = char_length(line, i);
    // Tested before the character is added: with 74 bytes used, a two-byte character would make 76
    // and moves to the next line.
    if (used + n > kMaxLineBytes) {
      out += "\r\n ";
      // The space just written already takes one byte, which leaves 74 for text. A line of 100
      // ASCII bytes is split into 75 and 25.
      used = 1;
    }
    out.append(line.substr(i, n));
    used += n;
    i += n;
  }
  out += "\r\n";
}

std::string type_label(const std::map<std::string, std::string>& params) {
  // The key is looked up in upper case, as parse_content_line stores it.
  auto type = params.find("TYPE");
  if (type == params.end()) return {};
  return ascii_lower(without_bytes(type->second, " "));
}

bool is_base64_encoding(std::string_view value) { return ascii_iequals(value, "b") || ascii_iequals(value, "base64"); }

bool text_has_uid(std::string_view text, std::string_view uid) {
  for (const auto& line : unfold_lines(text)) {
    if (line.rfind("UID", 0) != 0) continue;
    // Starting after "UID" accepts both "UID:x" and "UID;P=1:x". The value is compared trimmed but
    // not unescaped.
    size_t colon = line.find(':', 3);
    if (colon == std::string::npos) continue;
    if (trim_white_space(std::string_view(line).substr(colon + 1)) == uid) return true;
  }
  return false;
}

std::string without_line_breaks(std::string_view text) { return without_bytes(text, "\r\n"); }

std::string safe_param_value(std::string_view text) { return without_bytes(text, "\r\n;:\""); }

}  // namespace norva::dav
