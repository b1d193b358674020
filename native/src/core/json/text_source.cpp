/*
 * Reads JSON text in one forward pass over pos_, without building a tree. A caller peeks at a
 * value, which consumes white space and a pending colon, then calls the matching read or begin
 * method; those methods do not test the kind again. Opening a container pushes a frame and takes
 * one nesting level, and reaching its closing bracket gives both back. Line and column are worked
 * out from pos_ on failure, so where pos_ stands at that moment decides the reported position.
 */
#include <cstring>

#include "core/json/number_text.hpp"
#include "core/json/source.hpp"
#include "core/json/utf8.hpp"

namespace norva::json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Newlines are counted only when an error occurs, so ordinary reading keeps no line counter. The
// column is the number of bytes, not characters, consumed on the last line: in `[1,]` the bracket
// after the comma gives column 4. Straight after a newline the column is 0.
bool TextSource::fail(std::string message) {
  // The line and column of the last byte read.
  size_t line = 1;
  size_t line_start = 0;
  const size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_ = std::move(message);
  error_ += " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
  return false;
}

// Counts the offending byte, which has been looked at but not consumed, in the position; at the
// end of the text there is none and pos_ stays. Code that has already stepped past the byte calls
// fail() instead.
bool TextSource::fail_peek(std::string message) {
  if (pos_ < text_.size()) ++pos_;
  return fail(std::move(message));
}

void TextSource::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Clears the flag before checking, so a peek followed by a read of the same value looks for the
// colon just once.
bool TextSource::value_due() {
  if (!colon_pending_) return true;
  colon_pending_ = false;
  skip_ws();
  if (at_end()) return fail_peek(std::string(kEofObject));
  if (cur() != ':') return fail_peek("expected `:`");
  ++pos_;
  return true;
}

bool TextSource::peek(Kind& kind) {
  if (!value_due()) return false;
  skip_ws();
  if (at_end()) return fail_peek(std::string(kEofValue));
  switch (cur()) {
    case 'n':
      kind = Kind::Null;
      return true;
    case 't':
    case 'f':
      kind = Kind::Bool;
      return true;
    case '"':
      kind = Kind::String;
      return true;
    case '[':
      kind = Kind::Array;
      return true;
    case '{':
      kind = Kind::Object;
      return true;
    default:
      if (cur() == '-' || is_digit(cur())) {
        kind = Kind::Number;
        return true;
      }
      return fail_peek("expected value");
  }
}

bool TextSource::read_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail(std::string(kEofValue));
    if (text_[pos_++] != expected) return fail("expected ident");
  }
  return true;
}

bool TextSource::read_null() {
  Kind k;
  if (!peek(k)) return false;
  ++pos_;
  return read_ident("ull");
}

bool TextSource::read_bool(bool& out) {
  Kind k;
  if (!peek(k)) return false;
  out = text_[pos_++] == 't';
  return read_ident(out ? "rue" : "alse");
}

bool TextSource::read_number(Number& out) {
  Kind k;
  if (!peek(k)) return false;
  const size_t start = pos_;
  const bool negative = cur() == '-';
  if (negative) ++pos_;
  // Integer part.
  if (at_end()) return fail(std::string(kInvalidNumber));
  char c = text_[pos_++];
  if (!is_digit(c)) return fail(std::string(kInvalidNumber));
  bool is_float = false;
  bool overflow = false;
  uint64_t magnitude = static_cast<uint64_t>(c - '0');
  if (c == '0') {
    // A leading zero must stand alone: `01` fails, while `0`, `0.5` and `0e1` go on.
    if (!at_end() && is_digit(cur())) return fail_peek(std::string(kInvalidNumber));
  } else {
    while (!at_end() && is_digit(cur())) {
      const uint64_t d = static_cast<uint64_t>(cur() - '0');
      // Tests before multiplying whether the result would pass UINT64_MAX: with magnitude
      // 1844674407370955161, d = 5 still fits and d = 6 does not. After an overflow the wrapped
      // magnitude is not used, but the loop still has to consume the digits.
      if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++pos_;
    }
  }
  // Fraction.
  if (!at_end() && cur() == '.') {
    is_float = true;
    ++pos_;
    if (at_end()) return fail_peek(std::string(kEofValue));
    if (!is_digit(cur())) return fail_peek(std::string(kInvalidNumber));
    while (!at_end() && is_digit(cur())) ++pos_;
  }
  // Exponent.
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    is_float = true;
    ++pos_;
    if (!at_end() && (cur() == '+' || cur() == '-')) ++pos_;
    if (at_end()) return fail(std::string(kInvalidNumber));
    if (!is_digit(text_[pos_++])) return fail(std::string(kInvalidNumber));
    while (!at_end() && is_digit(cur())) ++pos_;
  }
  if (!is_float && !overflow) {
    if (!negative) {
      out.type = Number::Type::Unsigned;
      out.u = magnitude;
      return true;
    }
    // -0 and magnitudes beyond i64 are floats.
    if (magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
      out.type = Number::Type::Negative;
      // Subtracting in unsigned arithmetic also works for a magnitude of 2^63, which becomes
      // INT64_MIN and has no positive int64_t to negate.
      out.i = static_cast<int64_t>(0 - magnitude);
      return true;
    }
  }
  out.type = Number::Type::Float;
  const std::string_view token = text_.substr(start, pos_ - start);
  if (!parse_double(token, out.f)) return fail("number out of range");
  // Keeps the digits of 18446744073709551616 or -9223372036854775809, for example; -0 is held as a
  // float too but is not too large, so it leaves none.
  if (!is_float && token != "-0") out.big_integer = token;
  return true;
}

bool TextSource::read_hex4(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail(std::string(kEofString));
    const int v = hex_value(text_[pos_++]);
    if (v < 0) return fail(std::string(kInvalidEscape));
    out = out * 16 + static_cast<uint32_t>(v);
  }
  return true;
}

// Also reads object keys. Plain ASCII is appended in runs; what ends a run is the closing quote, a
// control character, a multi-byte character or an escape. On failure `out` holds the part decoded
// so far.
bool TextSource::read_string(std::string& out) {
  Kind k;
  if (!peek(k)) return false;
  ++pos_;  // opening quotation mark
  out.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  for (;;) {
    // Copy the run of plain bytes at once.
    size_t run = pos_;
    while (run < text_.size() && bytes[run] >= 0x20 && bytes[run] < 0x80 && bytes[run] != '"' && bytes[run] != '\\') {
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (at_end()) return fail(std::string(kEofString));
    const unsigned char c = bytes[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      uint32_t cp;
      const size_t len = decode_utf8(text_, pos_, cp);
      if (len == 0) {
        ++pos_;
        return fail(std::string(kInvalidCodePoint));
      }
      out.append(text_.data() + pos_, len);
      pos_ += len;
      continue;
    }
    // Escape.
    ++pos_;
    if (at_end()) return fail(std::string(kEofString));
    const char e = text_[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        uint32_t cp;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(std::string(kInvalidCodePoint));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (at_end()) return fail(std::string(kEofString));
          if (text_[pos_++] != '\\') return fail("unexpected end of hex escape");
          if (at_end()) return fail(std::string(kEofString));
          if (text_[pos_++] != 'u') return fail("unexpected end of hex escape");
          uint32_t low;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail(std::string(kInvalidEscape));
    }
  }
}

bool TextSource::enter() {
  // The count starts at 128 and fails on reaching 0, so 127 open containers pass and the 128th is
  // refused. Its bracket is not consumed yet, hence fail_peek.
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  ++pos_;
  frames_.push_back(Frame{});
  return true;
}

// Consumes the closing bracket and undoes enter(). Popping the frame invalidates references to it,
// so callers must not touch theirs afterwards.
void TextSource::leave() {
  ++pos_;
  ++remaining_depth_;
  frames_.pop_back();
}

bool TextSource::begin_object() {
  Kind k;
  return peek(k) && enter();
}

bool TextSource::begin_array() {
  Kind k;
  return peek(k) && enter();
}

bool TextSource::next_key(bool& has_key, std::string& key) {
  Frame& frame = frames_.back();
  skip_ws();
  if (at_end()) return fail_peek(std::string(kEofObject));
  if (cur() == '}') {
    leave();
    has_key = false;
    return true;
  }
  // The flag allows `{}` and a first member without a comma. Later members need one, and
  // `{"a":1,}` is refused once the comma has been consumed.
  if (!frame.first) {
    if (cur() != ',') return fail_peek("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail_peek(std::string(kEofValue));
    if (cur() == '}') return fail_peek("trailing comma");
  }
  frame.first = false;
  if (cur() != '"') return fail_peek("key must be a string");
  if (!read_string(key)) return false;
  // Set only after the key is read: read_string goes through peek, which would otherwise look for
  // the colon before the key itself.
  colon_pending_ = true;
  has_key = true;
  return true;
}

bool TextSource::next_element(bool& has_element) {
  Frame& frame = frames_.back();
  skip_ws();
  if (at_end()) return fail_peek(std::string(kEofList));
  if (cur() == ']') {
    leave();
    has_element = false;
    return true;
  }
  if (!frame.first) {
    if (cur() != ',') return fail_peek("expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (at_end()) return fail_peek(std::string(kEofValue));
    if (cur() == ']') return fail_peek("trailing comma");
  }
  frame.first = false;
  has_element = true;
  return true;
}

bool TextSource::end_fixed_array() {
  skip_ws();
  if (at_end()) return fail_peek(std::string(kEofList));
  if (cur() == ']') {
    leave();
    return true;
  }
  if (cur() == ',') {
    // Stepping over the comma makes the error point at the extra element: a one-field record read
    // from `[1,2]` fails at column 4.
    ++pos_;
    skip_ws();
    if (!at_end() && cur() == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

// Runs the ordinary read methods and drops their results, so a skipped value meets the same syntax
// rules as a used one. The limit in enter() also bounds this recursion.
bool TextSource::skip_value() {
  Kind kind;
  if (!peek(kind)) return false;
  switch (kind) {
    case Kind::Null:
      return read_null();
    case Kind::Bool: {
      bool b;
      return read_bool(b);
    }
    case Kind::Number: {
      Number n;
      return read_number(n);
    }
    case Kind::String: {
      std::string s;
      return read_string(s);
    }
    case Kind::Array: {
      if (!begin_array()) return false;
      for (;;) {
        bool more;
        if (!next_element(more)) return false;
        if (!more) return true;
        if (!skip_value()) return false;
      }
    }
    case Kind::Object: {
      if (!begin_object()) return false;
      std::string key;
      for (;;) {
        bool more;
        if (!next_key(more, key)) return false;
        if (!more) return true;
        if (!skip_value()) return false;
      }
    }
  }
  return false;
}

bool TextSource::finish() {
  skip_ws();
  if (!at_end()) return fail_peek("trailing characters");
  return true;
}

}  // namespace norva::json
