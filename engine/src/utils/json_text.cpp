/*
 * Writes JSON straight into a string, without building a tree first. Every key, value and opening
 * bracket passes through separate, which decides from the single flag first_ whether a comma is
 * due. Nesting is not checked, so callers must pair begin and end and give each key one value.
 */
#include "utils/json_text.hpp"

#include <cmath>

#include "utils/utf8.hpp"

namespace norva::engine {

// Harmless bytes are not copied one by one: they gather between copied and pos, and flush appends
// the run when something needs replacing or the text ends.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t copied = 0;  // bytes before this are in `out`
  size_t pos = 0;
  auto flush = [&] { out.append(s.data() + copied, pos - copied); };
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      ++pos;
      continue;
    }
    if (b >= 0x80) {
      uint32_t cp = 0;
      const size_t len = decode_utf8(s, pos, cp);
      // A valid multi-byte character stays in the run unescaped. A length of zero marks invalid
      // UTF-8.
      if (len != 0) {
        pos += len;
        continue;
      }
      flush();
      // The replacement character U+FFFD stands in for one bad byte; decoding resumes at the next,
      // so the output remains valid UTF-8.
      out.append("\xEF\xBF\xBD");
    } else {
      flush();
      switch (b) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
      }
    }
    // The replaced byte must not be copied again, so the next run starts behind it.
    copied = ++pos;
  }
  flush();
  out.push_back('"');
}

void JsonText::separate() {
  if (!first_) out_.push_back(',');
  first_ = false;
}

JsonText& JsonText::begin_object() {
  separate();
  out_.push_back('{');
  first_ = true;
  return *this;
}

JsonText& JsonText::end_object() {
  out_.push_back('}');
  // The closed object is itself an element of whatever surrounds it, so the next sibling needs a
  // comma even if the object was empty.
  first_ = false;
  return *this;
}

JsonText& JsonText::begin_array() {
  separate();
  out_.push_back('[');
  first_ = true;
  return *this;
}

JsonText& JsonText::end_array() {
  out_.push_back(']');
  first_ = false;
  return *this;
}

JsonText& JsonText::key(std::string_view k) {
  separate();
  append_json_string(out_, k);
  out_.push_back(':');
  first_ = true;  // the value that follows takes no comma
  return *this;
}

JsonText& JsonText::string(std::string_view s) {
  separate();
  append_json_string(out_, s);
  return *this;
}

JsonText& JsonText::boolean(bool b) {
  separate();
  out_.append(b ? "true" : "false");
  return *this;
}

JsonText& JsonText::number(uint64_t n) {
  separate();
  out_.append(std::to_string(n));
  return *this;
}

JsonText& JsonText::number(int64_t n) {
  separate();
  out_.append(std::to_string(n));
  return *this;
}

JsonText& JsonText::number(double d) {
  separate();
  // The shared writer's number form ("1705314600000.0"); null when not
  // finite. Whole numbers of up to 15 digits, such as times, skip it.
  if (!std::isfinite(d)) {
    out_.append("null");
  } else if (d == std::trunc(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d))) {
    // 5 is written as "5.0", keeping it recognisable as a floating-point number. Minus zero goes
    // the other way, as the integer cast would lose its sign.
    out_.append(std::to_string(static_cast<int64_t>(d))).append(".0");
  } else {
    out_.append(json::to_text(json::Value(d)));
  }
  return *this;
}

JsonText& JsonText::null() {
  separate();
  out_.append("null");
  return *this;
}

JsonText& JsonText::strings(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& s : list) string(s);
  return end_array();
}

JsonText& JsonText::value(const json::Value& v) {
  separate();
  out_.append(json::to_text(v));
  return *this;
}

// The text goes in unchecked and must be one complete JSON value.
JsonText& JsonText::raw(std::string_view json) {
  separate();
  out_.append(json);
  return *this;
}

}  // namespace norva::engine
