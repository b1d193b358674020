#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace norva {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.ok()) << i;
    EXPECT_EQ(*decoded, bytes);
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"aGVsbG8", "Invalid input length 7."},       {"aGVsbG8=\n", "Invalid input length 9."},
      {"aGV sbG8", "Invalid symbol 32, offset 3."}, {"aGVsbG9=", "Invalid last symbol 57, offset 6."},  // stray bits
      {"aQ==aQ==", "Invalid symbol 61, offset 2."},                                            // padding inside
      {"a===", "Invalid symbol 61, offset 1."},     {"-_8=", "Invalid symbol 45, offset 0."},  // URL-safe alphabet
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
  EXPECT_EQ(*base64_decode(""), "");
}

}  // namespace
}  // namespace norva
