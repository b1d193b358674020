/*
 * Checks, repairs and writes UTF-8. Validation and repair both walk the input with one strict
 * sequence test, so they agree on what is valid: text that passes the check comes out of the
 * repair unchanged. Writing a code point is independent of that test.
 */
#include "imap/helpers/utf8.hpp"

namespace norva::imap {

namespace {

// Length of the valid sequence at the start of `s`, or 0.
size_t valid_sequence(std::string_view s) {
  // The text must not be empty, since the first byte is read without a check; both callers loop
  // only while bytes remain.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    // F4 followed by 90 or more would lie above U+10FFFF.
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t n = valid_sequence(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool in_invalid = false;
  while (!bytes.empty()) {
    size_t n = valid_sequence(bytes);
    if (n == 0) {
      // Neighbouring invalid bytes share one U+FFFD: "a", FF, FE, "b" gives "a", U+FFFD, "b".
      if (!in_invalid) out += "\xEF\xBF\xBD";
      in_invalid = true;
      bytes.remove_prefix(1);
      continue;
    }
    in_invalid = false;
    out.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example, U+20AC is written as E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace norva::imap
