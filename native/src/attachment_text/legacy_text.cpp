/*
 * Turns bytes of unknown encoding into UTF-8. The entry point at the end looks at the first bytes
 * and hands the rest, without any mark, to one of three decoders. All of them write through
 * json::append_utf8 and none reports failure: input that cannot be decoded adds U+FFFD and
 * decoding goes on.
 */
#include "attachment_text/legacy_text.hpp"

#include <array>
#include <cstdint>

#include "core/json/utf8.hpp"

namespace norva::attachment_text {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined map to the C1 controls of the same value.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      // Byte 0x80 takes entry 0 and becomes U+20AC, the euro sign.
      json::append_utf8(out, kWindows1252High[b - 0x80]);
    } else {
      // From 0xA0 up, the code page and Unicode agree, so the byte is the code point.
      json::append_utf8(out, b);
    }
  }
  return out;
}

// Bytes of the longest prefix at `pos` that could still begin a character:
// what one U+FFFD replaces (at least 1).
size_t invalid_utf8_length(std::string_view s, size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // E0 and F0 raise the lower bound to refuse overlong forms; ED lowers the upper one to refuse
    // surrogates, F4 to refuse values above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  size_t n = 1;
  for (size_t k = 0; k < need && pos + n < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[pos + n]);
    if (b < low || b > high) break;
    // Only the first byte after the lead has a narrowed range. For E2 82 41, 82 is accepted and 41
    // is not, so the answer is 2 and 41 is read as a character of its own.
    low = 0x80;
    high = 0xBF;
    ++n;
  }
  return n;
}

std::string decode_utf8(std::string_view bytes) {
  if (json::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    size_t n = json::decode_utf8(bytes, i, cp);
    if (n == 0) {
      cp = kReplacement;
      // At least 1, so the loop moves on.
      n = invalid_utf8_length(bytes, i);
    }
    json::append_utf8(out, cp);
    i += n;
  }
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads two bytes, so callers check i + 1 against the size first.
  auto unit_at = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const uint32_t unit = unit_at(i);
    i += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      json::append_utf8(out, unit);
    } else if (unit <= 0xDBFF && i + 1 < bytes.size() && unit_at(i) >= 0xDC00 && unit_at(i) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      json::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i) - 0xDC00));
      i += 2;
    } else {
      // A lone surrogate; a unit after a lone high one is read afresh.
      json::append_utf8(out, kReplacement);
    }
  }
  if (i < bytes.size()) json::append_utf8(out, kReplacement);  // an odd last byte
  return out;
}

}  // namespace

std::string decode_legacy(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  return decode_windows_1252(bytes);
}

}  // namespace norva::attachment_text
