/*
 * Regroups bits between 8-bit bytes and 5-bit characters through a small accumulator, with the
 * position in one shared alphabet serving as the value.
 */
#include "groupware/totp/base32.hpp"

#include <cstdint>

#include "utils/text.hpp"

namespace norva::engine::totp {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int value_of(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base32_encode(std::string_view bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<uint8_t>(c);
    bits += 8;
    // A byte can complete two characters. The byte 0xFF gives "7", leaves three bits, and these
    // are filled up with zeros to 28, which is "4".
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 31]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

std::optional<std::string> base32_decode(std::string_view text) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char c : trim(text)) {
    if (c == '=') continue;
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    // Used bits fall off the top of the unsigned buffer; at most twelve are still needed here.
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace norva::engine::totp
