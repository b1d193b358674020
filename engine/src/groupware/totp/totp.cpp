/*
 * Creates shared secrets, computes the code for a time step and checks entered codes against the
 * steps around the present. Secrets travel as base32 text, but code_at_step needs the decoded
 * bytes, so verify_code decodes first. Time and randomness come from the host, which a test can
 * replace.
 */
#include "groupware/totp/totp.hpp"

#include <cmath>

#include "groupware/processors/frame.hpp"
#include "groupware/totp/base32.hpp"
#include "groupware/totp/sha1.hpp"
#include "host/host.hpp"

namespace norva::engine::totp {

namespace {

constexpr double kStepMs = 30000.0;
// Ten bytes are 80 bits, which is exactly 16 base32 characters with no bits left over.
constexpr size_t kSecretBytes = 10;
constexpr size_t kCodeDigits = 6;

bool six_digits(std::string_view code) {
  if (code.size() != kCodeDigits) return false;
  for (const char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string generate_secret() {
  std::string bytes;
  for (size_t i = 0; i < kSecretBytes; ++i) {
    // The random number stays below 1, so the result lies between 0 and 255.
    bytes.push_back(static_cast<char>(static_cast<uint8_t>(std::floor(host().random_unit() * 256.0))));
  }
  return base32_encode(bytes);
}

std::string code_at_step(std::string_view key, int64_t step) {
  char message[8];
  const auto bits = static_cast<uint64_t>(step);
  // The step is hashed as eight bytes, most significant first.
  for (int i = 0; i < 8; ++i) message[i] = static_cast<char>(bits >> (56 - 8 * i));
  const Sha1Digest digest = hmac_sha1(key, std::string_view(message, sizeof message));
  // The offset is at most 15, so the four bytes read end at index 18 at the latest. Masking the
  // top bit keeps the number within 31 bits.
  const size_t offset = digest[19] & 0x0F;
  const uint32_t number = ((uint32_t{digest[offset]} & 0x7F) << 24) | (uint32_t{digest[offset + 1]} << 16) |
                          (uint32_t{digest[offset + 2]} << 8) | uint32_t{digest[offset + 3]};
  std::string code = std::to_string(number % 1000000);
  // Leading zeros are restored: 1234 becomes "001234".
  return std::string(kCodeDigits - code.size(), '0') + code;
}

bool verify_code(std::string_view secret, std::string_view code, int32_t window) {
  if (window < 0) return false;
  const auto key = base32_decode(secret);
  if (!key) return false;
  // No step's code can equal anything but six digits; answering at once also
  // keeps a huge window from walking billions of steps for nothing.
  if (!six_digits(code)) return false;
  const auto now = static_cast<int64_t>(std::floor(host().now_ms() / kStepMs));
  // At 59000 ms the step is 1, and a window of 1 tries steps 0 to 2. Counting in 64 bits keeps the
  // largest window from overflowing the counter.
  for (int64_t k = -int64_t{window}; k <= window; ++k) {
    if (code_at_step(*key, now + k) == code) return true;
  }
  return false;
}

std::string setup_image(std::string_view data_json) {
  using namespace processors;
  // Within an element a base64 child with text goes before the element's own text; the first hit
  // ends the search.
  for (const Value& element : read_list(data_json)) {
    for (const Value& child : children(element)) {
      if (tag(child) != "base64") continue;
      if (const Value* image = first_text(child, {"_text"})) return image->get<std::string>();
    }
    if (const Value* own = first_text(element, {"_text"})) return own->get<std::string>();
  }
  return "";
}

}  // namespace norva::engine::totp
