// Syntax of JSON text: every error text with the position where reading stopped.
#include <gtest/gtest.h>

#include <string>

#include "core/json/source.hpp"

namespace norva::json {
namespace {

// `text` is the raw input and `error` the full expected message, position included, so a shift of
// one column fails the case.
struct SyntaxCase {
  std::string text;
  std::string error;
};

// Names the case in test listings by its error rather than by its bytes.
void PrintTo(const SyntaxCase& c, std::ostream* out) { *out << c.error; }

class SyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

// The failed result is asserted first, because the error text only means something once parsing
// was refused. The input is streamed along since the listing shows only the error.
TEST_P(SyntaxErrors, ReportTextAndPosition) {
  const auto& c = GetParam();
  auto r = parse_value(c.text);
  ASSERT_FALSE(r.ok()) << c.text;
  EXPECT_EQ(r.error(), c.error) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    AllTexts, SyntaxErrors,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"nulx", "expected ident at line 1 column 4"},
        SyntaxCase{"[tru]", "expected ident at line 1 column 5"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        SyntaxCase{"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        SyntaxCase{"01", "invalid number at line 1 column 2"}, SyntaxCase{"-", "invalid number at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2"}, SyntaxCase{"1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1e+", "invalid number at line 1 column 3"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        SyntaxCase{"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"[1]\n x", "trailing characters at line 2 column 2"}));

// The limit is tested from both sides: 127 open brackets parse, and the 128th is refused as soon
// as it is read, hence column 128. The closing brackets make the text well formed, so depth is the
// sole reason for the refusal.
TEST(TextSyntax, NestingStopsAt128Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_value(ok).ok());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = parse_value(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  // Objects count the same way, and so do values that are only skipped.
  std::string objects;
  // One opening is the five bytes `{"a":`, so 127 of them take 635 columns and the 128th brace
  // stands at 636.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_value(objects + "1").error(), "recursion limit exceeded at line 1 column 636");
}

TEST(TextSyntax, WhiteSpaceAroundValueIsAccepted) {
  auto r = parse_value(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_text(*r), "{\"a\":[1,2]}");
}

TEST(TextSyntax, StringEscapesDecode) {
  auto r = parse_value(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é"])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*r)[1], "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ((*r)[2], "\xc3\xa9");
}

// Order is by byte value, so `B` (0x42) precedes `a` (0x61). The second `b` replaces 1 with 3
// without an error, which the record tests that decode from a parsed value depend on.
TEST(ParseValue, RepeatedNameKeepsLastValueAndMembersAreOrderedByName) {
  auto r = parse_value(R"({"b":1,"a":2,"b":3,"B":4})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_text(*r), R"({"B":4,"a":2,"b":3})");
}

// The kind follows the spelling as well as the size: `1.0` stays a float although it is whole, and
// a plain `0` is unsigned. The first two numbers are the outer limits of the 64-bit types, and the
// fifth is the first one past the unsigned limit.
TEST(ParseValue, NumberKinds) {
  auto r = parse_value("[18446744073709551615,-9223372036854775808,1.0,-0,18446744073709551616,0]");
  ASSERT_TRUE(r.ok()) << r.error();
  const Value& v = *r;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[0].get<uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(v[1].is_number_integer());
  EXPECT_EQ(v[1].get<int64_t>(), INT64_MIN);
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());  // -0 is not an integer
  EXPECT_TRUE(v[4].is_number_float());  // beyond 64 bits
  EXPECT_TRUE(v[5].is_number_unsigned());
}

}  // namespace
}  // namespace norva::json
