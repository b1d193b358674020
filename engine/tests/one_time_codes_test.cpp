// One-time codes: the engine's own SHA-1 and HMAC against OpenSSL, the
// published TOTP vectors through the host clock, and secrets from the host's
// random source.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "api/sharing_api.hpp"
#include "fake_host.hpp"
#include "groupware/totp/base32.hpp"
#include "groupware/totp/sha1.hpp"

namespace norva::engine {
namespace {

std::string random_bytes(std::mt19937& rng, size_t n) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

std::string digest_text(const totp::Sha1Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

TEST(OneTimeCodes, Sha1AndHmacMatchOpenSslForEveryLengthUpTo300) {
  std::mt19937 rng(42);
  for (size_t n = 0; n <= 300; ++n) {
    const std::string message = random_bytes(rng, n);
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(message.data(), message.size(), expected, &length, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(digest_text(totp::sha1(message)), std::string(reinterpret_cast<char*>(expected), length)) << n;

    // Keys of every length too: those over one block are hashed first.
    const std::string key = random_bytes(rng, n);
    ASSERT_NE(HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), expected, &length),
              nullptr);
    EXPECT_EQ(digest_text(totp::hmac_sha1(key, message)), std::string(reinterpret_cast<char*>(expected), length)) << n;
  }
}

TEST(OneTimeCodes, PublishedSha1VectorsGiveTheirLastSixDigits) {
  testing::FakeHost host;
  const struct {
    double seconds;
    const char* code;
  } vectors[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
  };
  for (const auto& v : vectors) {
    host.now = v.seconds * 1000;
    EXPECT_TRUE(api::verifyTotpCode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", v.code, 0)) << v.seconds;
    // The last millisecond of a step still belongs to it, the next one not.
    host.now = (std::floor(v.seconds / 30) + 1) * 30000 - 1;
    EXPECT_TRUE(api::verifyTotpCode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", v.code, 0)) << v.seconds;
    host.now += 1;
    EXPECT_FALSE(api::verifyTotpCode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", v.code, 0)) << v.seconds;
  }
}

// Hands out a sequence of values, to see how the secret's bytes are drawn.
class SequenceHost final : public Host {
 public:
  SequenceHost() { set_host(this); }
  ~SequenceHost() override { set_host(nullptr); }
  double now_ms() override { return 0; }
  double random_unit() override { return (static_cast<double>(draws++ % 32) + 0.5) / 32.0; }
  void console_error(std::string_view) override {}
  size_t memory_headroom() override { return SIZE_MAX; }
  int draws = 0;
};

TEST(OneTimeCodes, SecretsAreTenRandomBytesAsSixteenBase32Characters) {
  {
    SequenceHost host;
    const std::string secret = api::generateTotpSecret();
    EXPECT_EQ(host.draws, 10);
    // Byte i is floor((i + 0.5) / 32 * 256) = 8 i + 4.
    const auto bytes = totp::base32_decode(secret);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(static_cast<uint8_t>((*bytes)[i]), 8 * i + 4) << i;
  }
  // The platform's own source: well formed, and never the same twice.
  const std::string a = api::generateTotpSecret();
  const std::string b = api::generateTotpSecret();
  EXPECT_NE(a, b);
  for (const std::string& secret : {a, b}) {
    ASSERT_EQ(secret.size(), 16u);
    EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << secret;
  }
}

TEST(OneTimeCodes, Base32RoundTripsAndDropsLeftoverBits) {
  std::mt19937 rng(7);
  for (size_t n = 0; n <= 40; ++n) {
    const std::string bytes = random_bytes(rng, n);
    EXPECT_EQ(totp::base32_decode(totp::base32_encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(totp::base32_decode(""), std::string());
  EXPECT_EQ(totp::base32_decode("MY======"), std::string("f"));
  EXPECT_EQ(totp::base32_decode("my"), std::string("f"));
  EXPECT_FALSE(totp::base32_decode("M-Y").has_value());
}

}  // namespace
}  // namespace norva::engine
