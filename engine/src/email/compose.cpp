/*
 * Prepares mail for sending: builds a MIME message from JSON and provides the text steps around
 * it. build_mime_message reads a ComposeMessage, writes the headers and then two alternative
 * parts, both through encode_quoted_printable; html_to_text supplies the plain part when none was
 * given. The other functions stand alone: they move inline images out of the HTML, reduce file
 * names to a small character set and wrap long lines. Lengths and columns are counted in bytes
 * throughout.
 */
#include "email/compose.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "core/json/record.hpp"
#include "host/host.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

// The optional fields differ from empty ones: an absent cc writes no header, an empty one writes a
// header without a value, and an absent textBody is derived from htmlBody.
struct ComposeMessage {
  std::string to;
  std::optional<std::string> cc;
  std::optional<std::string> bcc;
  std::string subject;
  std::string htmlBody;
  std::optional<std::string> textBody;
};

constexpr json::Field<ComposeMessage> kComposeFields[] = {
    {"to", Presence::Required, [](Source& s, ComposeMessage& m) { return json::read_str(s, m.to); }},
    {"cc", Presence::Optional, [](Source& s, ComposeMessage& m) { return json::read_opt_str(s, m.cc); }},
    {"bcc", Presence::Optional, [](Source& s, ComposeMessage& m) { return json::read_opt_str(s, m.bcc); }},
    {"subject", Presence::Required, [](Source& s, ComposeMessage& m) { return json::read_str(s, m.subject); }},
    {"htmlBody", Presence::Required, [](Source& s, ComposeMessage& m) { return json::read_str(s, m.htmlBody); }},
    {"textBody", Presence::Optional, [](Source& s, ComposeMessage& m) { return json::read_opt_str(s, m.textBody); }},
};
constexpr json::RecordSpec<ComposeMessage> kComposeSpec{"struct ComposeMessage",
                                                        "struct ComposeMessage with 6 elements", kComposeFields};

bool read_compose_message(Source& s, ComposeMessage& out) { return json::read_record(s, kComposeSpec, out); }

// A header value on one line: a CR or LF would start another header or end
// the header block, so each becomes a blank.
std::string header_value(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Folds only A to Z, so the result does not depend on the locale and bytes of UTF-8 characters
// compare exactly.
bool ascii_equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// `needle` is lower case; letters of `text` match either case.
std::string replace_ci(std::string_view text, std::string_view needle, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // The needle has to begin with "<", since only such positions are tried. Near the end substr
    // comes out shorter, and the length test rejects it.
    if (text[i] == '<' && ascii_equal_ci(text.substr(i, needle.size()), needle)) {
      out.append(with);
      i += needle.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// Replaced text is not searched again within the same call. The needle must not be empty, because
// the position would then stop advancing.
std::string replace_all(std::string_view text, std::string_view needle, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    const size_t at = text.find(needle, i);
    if (at == std::string_view::npos) break;
    out.append(text.substr(i, at - i)).append(with);
    i = at + needle.size();
  }
  out.append(text.substr(i));
  return out;
}

int64_t whole_ms(double ms) {
  if (!std::isfinite(ms)) return 0;
  if (ms >= 9.2e18) return INT64_MAX;
  if (ms <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(std::floor(ms));
}

}  // namespace

std::string build_mime_message(std::string_view message_json, std::string_view boundary) {
  auto read = json::read_text<ComposeMessage>(message_json, read_compose_message);
  // An unreadable message gives an empty string, which a built message cannot be.
  if (!read) return {};
  const ComposeMessage& m = *read;
  const std::string b(boundary);
  std::string out;
  auto line = [&](std::string_view a, std::string_view v = {}) { out.append(a).append(v).append("\r\n"); };
  line("To: ", header_value(m.to));
  if (m.cc) line("Cc: ", header_value(*m.cc));
  if (m.bcc) line("Bcc: ", header_value(*m.bcc));
  line("Subject: ", header_value(m.subject));
  line("MIME-Version: 1.0");
  line("X-Mailer: Velmora Vue");
  line("Content-Type: multipart/alternative; boundary=\"" + b + "\"");
  // The empty line ends the header block; whatever follows belongs to the body.
  line("");
  line("--" + b);
  line("Content-Type: text/plain; charset=utf-8");
  line("Content-Transfer-Encoding: quoted-printable");
  line("");
  // The plain text comes first because in multipart/alternative the later part is the preferred
  // one.
  line(encode_quoted_printable(m.textBody ? *m.textBody : html_to_text(m.htmlBody)));
  line("--" + b);
  line("Content-Type: text/html; charset=utf-8");
  line("Content-Transfer-Encoding: quoted-printable");
  line("");
  line(encode_quoted_printable(m.htmlBody));
  // The two dashes after the boundary mark the end of the last part.
  out.append("--").append(b).append("--");
  return out;
}

std::string encode_quoted_printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t column = 0;
  // A soft break is due before a unit once the line holds more than 72
  // characters. Each byte of an encoded character is its own unit here, so
  // that a line stays within 76 characters with its "=" also for characters
  // of two to four bytes.
  auto unit = [&](std::string_view u) {
    // With 72 characters in the line a triplet still fits and makes 75; the next unit then finds
    // 75 > 72, and the "=" of the soft break brings the line to 76.
    if (column > 72) {
      out.append("=\r\n");
      column = 0;
    }
    out.append(u);
    column += u.size();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    // Line breaks pass through unencoded and start a new line, so the column count restarts.
    if (c == '\r' || c == '\n') {
      out.push_back(static_cast<char>(c));
      column = 0;
      ++pos;
      continue;
    }
    // "=" is excluded because it introduces an escape and must itself be written as "=3D".
    if (c == '\t' || (c >= 0x20 && c <= 0x7E && c != '=')) {
      unit(text.substr(pos, 1));
      ++pos;
      continue;
    }
    uint32_t cp = 0;
    // Only the length is used, not the code point: the bytes are encoded one by one, so "é"
    // becomes "=C3=A9".
    size_t len = c < 0x80 ? 1 : decode_utf8(text, pos, cp);
    if (len == 0) len = 1;  // a stray byte is encoded alone
    for (size_t i = 0; i < len; ++i) {
      const auto byte = static_cast<unsigned char>(text[pos + i]);
      const char triplet[3] = {'=', kHex[byte >> 4], kHex[byte & 0xF]};
      unit(std::string_view(triplet, 3));
    }
    pos += len;
  }
  return out;
}

// Works in a fixed order: tags that stand for line breaks or bullets, then removal of the other
// tags, then entities, then blank lines. Removing tags first would lose the line breaks.
std::string html_to_text(std::string_view html) {
  std::string s(html);
  for (const auto& [tag, with] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"<br>", "\n"},
                                                                            {"<br/>", "\n"},
                                                                            {"<br />", "\n"},
                                                                            {"</p>", "\n\n"},
                                                                            {"</div>", "\n"},
                                                                            {"</li>", "\n"},
                                                                            {"<li>", "\xE2\x80\xA2 "}}) {
    // Matches only these exact spellings in either case; a tag with attributes, such as "<br
    // class=x>", is just removed in the next step.
    s = replace_ci(s, tag, with);
  }

  // Runs before the entities are decoded, so that "a &lt; b" keeps its "<" instead of having it
  // taken for the start of a tag.
  std::string text;
  text.reserve(s.size());
  bool in_tag = false;
  for (char c : s) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      text.push_back(c);
    }
  }

  for (const auto& [entity, with] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
    text = replace_all(text, entity, with);
  }

  std::string out;
  out.reserve(text.size());
  // Counts line breaks in a row and drops those after the second: "a\n\n\n\nb" becomes "a\n\nb",
  // one blank line.
  int run = 0;
  for (char c : text) {
    if (c == '\n') {
      if (++run > 2) continue;
    } else {
      run = 0;
    }
    out.push_back(c);
  }
  return std::string(trim(out));
}

std::string extract_inline_images(std::string_view html) {
  static constexpr std::string_view kMarker = "src=\"data:image/";
  // The two views point into html, so the images have to be written out before the function
  // returns.
  struct Image {
    std::string content_id;
    std::string_view data, mime_type;
  };
  // Read once, so all images of a call share the time and the running number tells them apart.
  const std::string now = std::to_string(whole_ms(host().now_ms()));
  std::string out;
  std::vector<Image> images;
  size_t pos = 0;
  for (;;) {
    const size_t at = html.find(kMarker, pos);
    if (at == std::string_view::npos) break;
    out.append(html.substr(pos, at - pos));
    const size_t data = at + 5;  // the "data:" of the match
    const size_t base64 = html.find(";base64,", data);
    const size_t quote = base64 == std::string_view::npos ? base64 : html.find('"', base64 + 8);
    // Without a base64 part and a closing quote, the marker is copied unchanged and the search
    // goes on behind it, which also keeps the loop moving.
    if (quote == std::string_view::npos) {
      out.append(kMarker);
      pos = at + kMarker.size();
      continue;
    }
    // From src="data:image/png;base64,AAAA" the data is "AAAA" and the type "image/png"; the first
    // image has the number 1.
    Image image{"inline-image-" + now + "-" + std::to_string(images.size() + 1) + "@velmora",
                html.substr(base64 + 8, quote - base64 - 8), html.substr(data + 5, base64 - data - 5)};
    out.append("src=\"cid:").append(image.content_id).append("\"");
    images.push_back(std::move(image));
    // The closing quote was already written with the cid reference, so copying resumes after it.
    pos = quote + 1;
  }
  out.append(html.substr(pos));

  std::string result;
  JsonText w(result);
  w.begin_object().key("html").string(out).key("images").begin_array();
  for (const auto& image : images) {
    w.begin_object().key("contentId").string(image.content_id);
    w.key("data").string(image.data).key("mimeType").string(image.mime_type).end_object();
  }
  w.end_array().end_object();
  return result;
}

// Keeps ASCII letters, digits, "-", "." and "_", and puts one "_" for a run of other characters:
// "my résumé.pdf" becomes "my_r_sum_.pdf". An empty name stays empty.
std::string sanitize_filename(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    const char c = name[pos];
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (kept) {
      out.push_back(c);
      ++pos;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = decode_utf8(name, pos, cp);
    // Steps over a whole character, or over one byte where decoding fails, so the loop ends on
    // invalid text too.
    pos += len == 0 ? 1 : len;
    // A "_" already at the end, kept or inserted, also stands for this character.
    if (out.empty() || out.back() != '_') out.push_back('_');
  }
  return out;
}

std::string wrap_long_lines(std::string_view text, uint32_t max_length) {
  // Nothing can be cut off at a length of 0: the text stays as it is.
  if (max_length == 0) return std::string(text);
  const size_t m = max_length;
  // The pieces are views into text and are joined only at the end.
  std::vector<std::string_view> lines;
  for (std::string_view line : split(text, '\n')) {
    const bool long_line = line.size() > m;
    while (line.size() > m) {
      const std::string_view window = line.substr(0, m);
      size_t cut = 0;
      const size_t gt = window.rfind('>');
      const size_t blank = window.rfind(' ');
      // A cut after ">" is preferred, then one after a blank, but only if the piece reaches half
      // the length. For "<b>hello world" and a length of 10, the ">" would leave 3 bytes, below 5,
      // so the cut falls after the blank and gives "<b>hello " and "world".
      if (gt != std::string_view::npos && gt + 1 >= m / 2) {
        cut = gt + 1;
      } else if (blank != std::string_view::npos && blank + 1 >= m / 2) {
        cut = blank + 1;
      } else {
        // No usable break: cut at the full length, moved back so that a UTF-8 character is not
        // split.
        cut = m;
        while (cut > 0 && !is_char_boundary(line, cut)) --cut;
        // A character longer than the whole length goes on a line of its own.
        if (cut == 0) {
          cut = 1;
          while (!is_char_boundary(line, cut)) ++cut;
        }
      }
      lines.push_back(line.substr(0, cut));
      line.remove_prefix(cut);
    }
    // A line that was empty from the start is kept. A wrapped line leaves an empty rest only when
    // its last character was longer than the length, and that rest would add a line break.
    if (!long_line || !line.empty()) lines.push_back(line);
  }
  std::string out;
  out.reserve(text.size() + lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

}  // namespace norva::engine
