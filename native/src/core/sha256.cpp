/*
 * Hashes the bytes with OpenSSL in one call and spells the digest out as hexadecimal text.
 */
#include "core/sha256.hpp"

#include <openssl/sha.h>

namespace norva {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    // High half first: 0xAF gives 10 and 15, hence "af".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace norva
