/*
 * Computes SHA-1 over a byte stream and builds HMAC from two such hashes. Data is collected in a
 * 64-byte block that is mixed into five state words whenever it fills up; finish pads the rest and
 * reads out the digest. A Sha1 object takes its updates first and finish once, because padding
 * changes the state.
 */
#include "groupware/totp/sha1.hpp"

#include <bit>
#include <string>

namespace norva::engine::totp {

namespace {

constexpr size_t kBlock = 64;

class Sha1 {
 public:
  void update(std::string_view data) {
    for (const char c : data) {
      block_[filled_++] = static_cast<uint8_t>(c);
      if (filled_ == kBlock) compress();
    }
    length_ += data.size();
  }

  Sha1Digest finish() {
    const uint64_t bits = length_ * 8;
    // There is room for this byte, since update empties the block as soon as it is full.
    block_[filled_++] = 0x80;
    // The last eight bytes hold the length. With 55 message bytes the marker makes 56 and the
    // length still fits; with 56 it does not, so another block follows.
    if (filled_ > kBlock - 8) {
      while (filled_ < kBlock) block_[filled_++] = 0;
      compress();
    }
    while (filled_ < kBlock - 8) block_[filled_++] = 0;
    // The length is counted in bits and stored most significant byte first.
    for (int i = 7; i >= 0; --i) block_[filled_++] = static_cast<uint8_t>(bits >> (i * 8));
    compress();
    Sha1Digest digest{};
    for (size_t i = 0; i < 5; ++i) {
      for (size_t b = 0; b < 4; ++b) digest[i * 4 + b] = static_cast<uint8_t>(h_[i] >> (24 - 8 * b));
    }
    return digest;
  }

 private:
  void compress() {
    uint32_t w[80];
    for (size_t i = 0; i < 16; ++i) {
      w[i] = (uint32_t{block_[i * 4]} << 24) | (uint32_t{block_[i * 4 + 1]} << 16) |
             (uint32_t{block_[i * 4 + 2]} << 8) | uint32_t{block_[i * 4 + 3]};
    }
    for (size_t i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (size_t i = 0; i < 80; ++i) {
      uint32_t f = 0;
      uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Calculated before the shift below, which overwrites the old a and e it needs.
      const uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = next;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    filled_ = 0;
  }

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t block_[kBlock] = {};
  size_t filled_ = 0;
  uint64_t length_ = 0;
};

// The view borrows the digest's memory, so the digest must outlive it.
std::string_view as_text(const Sha1Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

Sha1Digest sha1(std::string_view message) {
  Sha1 hash;
  hash.update(message);
  return hash.finish();
}

Sha1Digest hmac_sha1(std::string_view key, std::string_view message) {
  // Declared outside the branch because key may point into it until the pads are built.
  Sha1Digest long_key_digest{};
  if (key.size() > kBlock) {
    long_key_digest = sha1(key);
    key = as_text(long_key_digest);
  }
  // A key shorter than the block counts as filled up with zeros, so the remaining pad bytes stay
  // unchanged.
  std::string inner_pad(kBlock, '\x36');
  std::string outer_pad(kBlock, '\x5C');
  for (size_t i = 0; i < key.size(); ++i) {
    inner_pad[i] = static_cast<char>(inner_pad[i] ^ key[i]);
    outer_pad[i] = static_cast<char>(outer_pad[i] ^ key[i]);
  }
  Sha1 inner;
  inner.update(inner_pad);
  inner.update(message);
  const Sha1Digest inner_digest = inner.finish();
  Sha1 outer;
  outer.update(outer_pad);
  outer.update(as_text(inner_digest));
  return outer.finish();
}

}  // namespace norva::engine::totp
