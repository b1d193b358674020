/*
 * Converts between bytes and Base64 text, four symbols to three bytes. Decoding looks each symbol
 * up in a table built at compile time, one for each alphabet, and stops at the first violation
 * with a text giving its place. The same loop serves padded and unpadded input by working out how
 * many bytes the last group lacks. base64_decode_any_form runs that strict decoder once per form
 * until one accepts.
 */
#include "core/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace norva {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps a byte to its 6-bit value, or -1 when it is outside the alphabet; "=" is therefore -1 too.
// Indexing goes through unsigned char because a plain char may be negative.
constexpr std::array<int8_t, 256> make_decode_table(const char* alphabet) {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr auto kDecodeStandard = make_decode_table(kStandard);
constexpr auto kDecodeUrlSafe = make_decode_table(kUrlSafe);

std::string invalid_byte(unsigned char byte, size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const char* alphabet = kStandard;
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended over the other bits.
    // "Man" gives 0x4D616E, which is written as "TWFu".
    uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed at the top with zeros below. "M" gives 0x4D0000, so the
    // symbols are "T" and "Q" and the result is "TQ==".
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
  const auto& table = alphabet == Base64Alphabet::Standard ? kDecodeStandard : kDecodeUrlSafe;
  const bool padded = padding == Base64Padding::Required;
  // Without padding a remainder of 1 is impossible, as a single symbol holds 6 bits and no whole
  // byte.
  if (padded ? text.size() % 4 != 0 : text.size() % 4 == 1)
    return error("Invalid input length " + std::to_string(text.size()) + ".");
  // Enough for every accepted length: 7 unpadded symbols need 3 + 2 = 5 bytes. The surplus is cut
  // at the end, and empty input gives an empty result.
  std::string out(text.size() / 4 * 3 + 2, '\0');
  size_t at = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const size_t symbols = std::min<size_t>(4, text.size() - i);
    // Bytes missing from this quantum: given as "=" (padded form) or left out.
    size_t missing = 4 - symbols;
    // Padding counts only at the end of the last group. An "=" elsewhere reaches the table and
    // fails: "T===" has two bytes missing, and its second symbol is reported as 61 at offset 1.
    if (padded && i + 4 == text.size() && text[i + 3] == '=') missing = text[i + 2] == '=' ? 2 : 1;
    uint32_t n = 0;
    for (size_t k = 0; k < 4 - missing; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      int8_t v = table[c];
      if (v < 0) return error(invalid_byte(c, i + k));
      n |= uint32_t(v) << (18 - 6 * k);
    }
    // Bits below the last whole byte must be zero, or two texts decode alike.
    if ((missing == 1 && (n & 0xFF) != 0) || (missing == 2 && (n & 0xFFFF) != 0)) {
      // Index of the last real symbol. "TR==" leaves 0x1000 in the low 16 bits, so "R" is reported
      // as 82 at offset 1.
      size_t last = i + 3 - missing;
      return error("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
                   std::to_string(last) + ".");
    }
    out[at++] = char((n >> 16) & 0xFF);
    if (missing < 2) out[at++] = char((n >> 8) & 0xFF);
    if (missing < 1) out[at++] = char(n & 0xFF);
  }
  out.resize(at);
  return out;
}

Result<std::string> base64_decode_any_form(std::string_view text) {
  using A = Base64Alphabet;
  using P = Base64Padding;
  if (auto r = base64_decode(text, A::Standard, P::Required)) return r;
  if (auto r = base64_decode(text, A::Standard, P::Refused)) return r;
  if (auto r = base64_decode(text, A::UrlSafe, P::Required)) return r;
  // Standard text that failed earlier gets this form's error, so "ab+" is reported for its "+" and
  // not for its stray bits.
  return base64_decode(text, A::UrlSafe, P::Refused);
}

}  // namespace norva
