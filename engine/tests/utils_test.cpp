/*
 * Pins the exact output of the text helpers at their edges: JSON writing, case mapping, cutting
 * UTF-8, number parsing, trimming and splitting. The fast JSON writer is compared with the shared
 * writer where both can be asked, and with literal text otherwise. The other helpers run against
 * literal pairs of input and result, and the loops print the input that failed.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {
namespace {

// The fast writer must give the shared writer's bytes, which the stored cache
// files were written with.
TEST(JsonText, WritesTheSameBytesAsTheSharedWriter) {
  // Besides the escapes, these hold malformed UTF-8: a lead byte with no continuation, a byte that
  // occurs in no UTF-8 text, and an overlong form. Both writers must treat them alike.
  const std::string texts[] = {"",
                               "plain",
                               "quote \" backslash \\ slash /",
                               "\b\f\n\r\t\x01\x1f\x7f",
                               "Grüße 下書き 📨",
                               "bad \xC3 byte \xFF end",
                               "\xE0\x80\x80 overlong"};
  for (const auto& text : texts) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json::to_text(json::Value(text))) << text;
  }
  // The edges of a double: both zeros, the smallest subnormal, the largest finite value, and 1e15
  // and 1e16 on either side of 2^53, where whole numbers stop being exact.
  const double numbers[] = {0.0,
                            -0.0,
                            1.0,
                            -5.0,
                            1705314600000.0,
                            1.5,
                            0.1,
                            1e15,
                            1e16,
                            123456789012345.0,
                            -1e20,
                            5e-324,
                            std::numeric_limits<double>::max()};
  for (double d : numbers) {
    std::string out;
    JsonText(out).number(d);
    EXPECT_EQ(out, json::to_text(json::Value(d))) << d;
  }
  // JSON has no spelling for these, so the expected text is fixed here.
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    std::string out;
    JsonText(out).number(d);
    EXPECT_EQ(out, "null");
  }
}

TEST(JsonText, SeparatesMembersAndElements) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("a").begin_array().number(uint64_t{1}).strings({"x", "y"}).begin_object().end_object();
  // The writer's own keys come out in call order, but the parsed value lists its members in key
  // order: z, y goes in and y, z comes out.
  w.end_array().key("b").null().key("c").boolean(false).key("d").value(json::Value::parse(R"({"z":1,"y":[2]})"));
  w.end_object();
  EXPECT_EQ(out, R"({"a":[1,["x","y"],{}],"b":null,"c":false,"d":{"y":[2],"z":1}})");
}

TEST(UnicodeLower, SimpleMappingOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"ASCII Mixed 123", "ascii mixed 123"},
      {"ÄÖÜ ÀÉÎ", "äöü àéî"},
      {"ΣΑΣ ΟΔΟΣ", "σασ οδοσ"},  // no final-sigma rule
      {"İSTANBUL", "istanbul"},  // one character, no combining dot
      {"\u2126 \u212A", "ω k"},  // the Ohm and Kelvin signs map to a Greek and a Latin letter
      {"ДОБРЫЙ", "добрый"},
      {"𐐀", "𐐨"},  // outside the basic plane
      {"ß ǅ", "ß ǆ"},
      {"bad \xC3 and \xFF", "bad \xC3 and \xFF"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_lower(in), want) << in;
}

TEST(UnicodeUpper, FullMappingWithExpansions) {
  const std::pair<std::string, std::string> cases[] = {
      {"cell Work 12", "CELL WORK 12"},
      {"straße", "STRASSE"},
      {"ﬁle ŉ", "FILE ʼN"},
      {"ΐ", "\u0399\u0308\u0301"},   // one character becomes three
      {"ǆ ǅ", "Ǆ Ǆ"},                // title case goes up too
      {"istanbul ı", "ISTANBUL I"},  // no Turkish rule
      {"добрый 𐐨", "ДОБРЫЙ 𐐀"},
      {"bad \xC3 and \xFF", "BAD \xC3 AND \xFF"},
  };
  // The blank after \xC3 is no continuation byte, so it must stay, and the letters behind it must
  // still be mapped.
  for (const auto& [in, want] : cases) EXPECT_EQ(to_upper(in), want) << in;
}

TEST(Utf8, PrefixEndsOnACharacter) {
  EXPECT_EQ(utf8_prefix("abc", 200), "abc");
  // é takes two bytes, so a limit of 2 would fall inside it and the cut moves back to 1.
  EXPECT_EQ(utf8_prefix("aé", 2), "a");
  EXPECT_EQ(utf8_prefix("aé", 3), "aé");
  EXPECT_EQ(utf8_prefix("📨x", 3), "");
  EXPECT_EQ(utf8_prefix("📨x", 4), "📨");
}

TEST(TextHelpers, NumbersAndTrimming) {
  EXPECT_EQ(parse_u64("+1234"), 1234u);
  // This is 2^64 - 1; one more, in the list below, must be refused and not wrap to 0.
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "18446744073709551616", "1 2", "++1", "0x10"}) {
    EXPECT_FALSE(parse_u64(bad).has_value()) << bad;
  }
  // The magnitude is one more than INT64_MAX, so reading the digits as a positive int64_t first
  // would overflow.
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_i64("+07"), 7);
  for (const char* bad : {"-", "9223372036854775808", "-+1", "+-1", "1.0"}) {
    EXPECT_FALSE(parse_i64(bad).has_value()) << bad;
  }
  // Trimming covers white space of several bytes, such as U+00A0 and U+3000, and leaves inner
  // blanks alone.
  EXPECT_EQ(trim("\u00A0\t a b \u3000\n"), "a b");
  EXPECT_EQ(trim("  "), "");
  // Empty fields count: four separators give five fields, the first and last included.
  EXPECT_EQ(split(",a,,b,", ','), (std::vector<std::string_view>{"", "a", "", "b", ""}));
}

}  // namespace
}  // namespace norva::engine
