/*
 * Reads XML as a stream of events, without building a tree. Each call to next() gives a text run
 * or passes a '<' to markup(), which tells the constructs apart by their opening characters and
 * moves pos_ past the one it returns. Names of open elements are stacked in open_, so end tags can
 * be checked. Event text is raw; append_unescaped_xml decodes references as a separate step.
 */
#include "attachment_text/xml_events.hpp"

#include <cstdint>

#include "attachment_text/ascii.hpp"
#include "core/json/utf8.hpp"

namespace norva::attachment_text {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

// Index of the '>' closing markup that starts at `from`, skipping quoted
// values and nested declarations (a document type's internal subset).
size_t find_markup_end(std::string_view xml, size_t from) {
  // For a document type with one nested declaration whose quoted value holds a '>', the inner '<'
  // raises nesting to 1, the quoted '>' is ignored, the next one lowers it to 0 and the last is
  // returned.
  int nesting = 0;
  char quote = 0;
  for (size_t i = from; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      ++nesting;
    } else if (c == '>') {
      if (nesting == 0) return i;
      --nesting;
    }
  }
  return std::string_view::npos;
}

bool parse_reference(std::string_view name, uint32_t& cp) {
  if (name == "amp")
    cp = '&';
  else if (name == "lt")
    cp = '<';
  else if (name == "gt")
    cp = '>';
  else if (name == "quot")
    cp = '"';
  else if (name == "apos")
    cp = '\'';
  else if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits cannot overflow 32 bits: hex FFFFFFFF just fits, and the range test below
    // rejects it.
    if (digits.empty() || digits.size() > 8) return false;
    cp = 0;
    for (char c : digits) {
      uint32_t d = 0;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      cp = cp * (hex ? 16 : 10) + d;
    }
    // Zero, surrogates and values above U+10FFFF are not characters XML may hold.
    return cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// After an error done_ makes every later next() answer End.
XmlEvent XmlPullReader::fail() {
  done_ = true;
  return {XmlEventKind::SyntaxError, {}};
}

XmlEvent XmlPullReader::next() {
  if (done_ || pos_ >= xml_.size()) {
    done_ = true;
    return {XmlEventKind::End, {}};
  }
  if (xml_[pos_] == '<') return markup();
  size_t end = xml_.find('<', pos_);
  if (end == std::string_view::npos) end = xml_.size();
  const std::string_view text = xml_.substr(pos_, end - pos_);
  pos_ = end;
  return {XmlEventKind::Text, text};
}

XmlEvent XmlPullReader::markup() {
  const std::string_view rest = xml_.substr(pos_);
  auto delimited = [&](std::string_view open, std::string_view close, XmlEventKind kind) -> XmlEvent {
    // Starts after the opening, so its own characters cannot serve as the close: the dashes that
    // open a comment do not also end it.
    const size_t end = rest.find(close, open.size());
    if (end == std::string_view::npos) return fail();
    pos_ += end + close.size();
    return {kind, rest.substr(open.size(), end - open.size())};
  };
  if (rest.starts_with("<!--")) return delimited("<!--", "-->", XmlEventKind::Comment);
  if (rest.starts_with("<![CDATA[")) return delimited("<![CDATA[", "]]>", XmlEventKind::CData);
  // The character after the name is checked so that a target such as xml-stylesheet stays a
  // processing instruction.
  if (rest.starts_with("<?xml") && rest.size() > 5 && (is_xml_space(rest[5]) || rest[5] == '?'))
    return delimited("<?", "?>", XmlEventKind::Declaration);
  if (rest.starts_with("<?")) return delimited("<?", "?>", XmlEventKind::ProcessingInstruction);
  // Comments and CDATA begin with the same two characters, so they have to be tested before this.
  if (rest.starts_with("<!")) {
    if (ascii_lower(rest.substr(0, 9)) != "<!doctype") return fail();
    const size_t end = find_markup_end(rest, 9);
    if (end == std::string_view::npos) return fail();
    pos_ += end + 1;
    return {XmlEventKind::DocType, rest.substr(9, end - 9)};
  }
  if (rest.starts_with("</")) {
    const size_t end = rest.find('>');
    if (end == std::string_view::npos) return fail();
    const std::string_view name = trim_xml_space(rest.substr(2, end - 2));
    // Only the innermost open element may be closed.
    if (open_.empty() || open_.back() != name) return fail();
    open_.pop_back();
    pos_ += end + 1;
    return {XmlEventKind::EndTag, name};
  }
  // From 1, as the tag's own '<' would count as nesting.
  const size_t end = find_markup_end(rest, 1);
  if (end == std::string_view::npos) return fail();
  const std::string_view inside = rest.substr(1, end - 1);
  size_t name_end = 0;
  while (name_end < inside.size() && !is_xml_space(inside[name_end]) && inside[name_end] != '/') ++name_end;
  const std::string_view name = inside.substr(0, name_end);
  if (name.empty()) return fail();
  pos_ += end + 1;
  // An empty tag is never pushed, since no end tag follows.
  if (inside.ends_with('/')) return {XmlEventKind::EmptyTag, name};
  // Bounds the stack: the tag that would exceed kXmlMaxDepth open elements is an error.
  if (open_.size() == kXmlMaxDepth) return fail();
  open_.push_back(name);
  return {XmlEventKind::StartTag, name};
}

bool append_unescaped_xml(std::string_view raw, std::string& out) {
  if (!json::is_valid_utf8(raw)) return false;
  const size_t start = out.size();
  size_t pos = 0;
  for (size_t amp; (amp = raw.find('&', pos)) != std::string_view::npos;) {
    out.append(raw.substr(pos, amp - pos));
    const size_t semi = raw.find(';', amp + 1);
    uint32_t cp = 0;
    if (semi == std::string_view::npos || !parse_reference(raw.substr(amp + 1, semi - amp - 1), cp)) {
      // Takes back what this call appended; text already in out before it stays.
      out.resize(start);
      return false;
    }
    json::append_utf8(out, cp);
    pos = semi + 1;
  }
  out.append(raw.substr(pos));
  return true;
}

}  // namespace norva::attachment_text
