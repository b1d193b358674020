/*
 * Checks the Base64 encoder and decoder by round trips, by strict refusals with exact error texts,
 * and by decoding that accepts several forms. In those texts the symbol is the character's ASCII
 * code and the offset counts from 0. So "symbol 61, offset 2" means that the third character is a
 * misplaced "=".
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace norva {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 299 reach the three padding cases many times over.
  for (int i = 0; i < 300; ++i) {
    auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.ok()) << i;
    EXPECT_EQ(*decoded, bytes);
    // 37 is odd, so the products taken modulo 256 run through every byte value within 256 steps.
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    std::string text, error;
  };
  // In "aGVsbG9=" the last symbol has value 61, binary 111101, and its low two bits belong to no
  // byte; "8", value 60, is the strict spelling.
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

TEST(Base64, OtherFormsAndTheFirstThatFits) {
  using A = Base64Alphabet;
  using P = Base64Padding;
  struct Case {
    std::string text;
    A alphabet;
    P padding;
    std::string result;  // the bytes, or "!" and the error
  };
  const std::string bytes("\xfb\xff", 2);
  const Case cases[] = {
      {"aGVsbG8", A::Standard, P::Refused, "hello"},
      {"aGVsbG8=", A::Standard, P::Refused, "!Invalid symbol 61, offset 7."},
      {"aGVsbG9", A::Standard, P::Refused, "!Invalid last symbol 57, offset 6."},
      {"aGVsb", A::Standard, P::Refused, "!Invalid input length 5."},
      {"-_8=", A::UrlSafe, P::Required, bytes},
      {"-_8", A::UrlSafe, P::Refused, bytes},
      {"+/8", A::UrlSafe, P::Refused, "!Invalid symbol 43, offset 0."},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text, c.alphabet, c.padding);
    // Bytes and errors share one column: the "!" marks an error, and no expected bytes begin with
    // it.
    EXPECT_EQ(decoded ? *decoded : "!" + decoded.error(), c.result) << c.text;
  }
  for (std::string text : {"aGVsbG8=", "aGVsbG8"}) EXPECT_EQ(*base64_decode_any_form(text), "hello");
  for (std::string text : {"+/8=", "+/8", "-_8=", "-_8"}) EXPECT_EQ(*base64_decode_any_form(text), bytes);
  // Mixed alphabets and stray bits fit no form; the error is the last form's.
  EXPECT_EQ(base64_decode_any_form("+_8=").error(), "Invalid symbol 43, offset 0.");
  EXPECT_EQ(base64_decode_any_form("aGVsbG9").error(), "Invalid last symbol 57, offset 6.");
}

}  // namespace
}  // namespace norva
