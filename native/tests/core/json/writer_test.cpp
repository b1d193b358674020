// Both writers: member order, escapes, integers.
#include <gtest/gtest.h>

#include "core/json/number_text.hpp"
#include "core/json/value.hpp"

namespace norva::json {
namespace {

// The same five names go into both value types in the same order, so a difference in the output
// comes from the type alone. Sorting is by byte: `Z` (0x5a), `_` (0x5f), then lower case.
TEST(Writers, ValueBuilderOrdersByNameCompactWriterKeepsDeclarationOrder) {
  Value built;
  OrderedValue compact;
  for (const char* name : {"uid", "mailbox", "cc", "Z", "_"}) {
    built[name] = 1;
    compact[name] = 1;
  }
  EXPECT_EQ(to_text(built), R"({"Z":1,"_":1,"cc":1,"mailbox":1,"uid":1})");
  EXPECT_EQ(to_text(compact), R"({"uid":1,"mailbox":1,"cc":1,"Z":1,"_":1})");
}

TEST(Writers, EscapesExactlyTheControlCharactersQuoteAndBackslash) {
  const std::string text = "\"\\\t\x01/\xc3\xa9\x7f\b\f\n\r\x1f";
  const std::string expected = "\"\\\"\\\\\\t\\u0001/\xc3\xa9\x7f\\b\\f\\n\\r\\u001f\"";
  EXPECT_EQ(to_text(Value(text)), expected);
  EXPECT_EQ(to_text(OrderedValue(text)), expected);
}

TEST(Writers, InvalidUtf8IsWrittenAsReplacementCharacter) {
  // The literal is split because a hex escape takes in every hex digit that follows, so `\xffb`
  // would be read as one escape.
  EXPECT_EQ(to_text(Value("a\xff"
                          "b")),
            "\"a\xef\xbf\xbd"
            "b\"");
  // A lead byte cut off by the end of the text also yields one replacement character.
  EXPECT_EQ(to_text(OrderedValue("\xc3")), "\"\xef\xbf\xbd\"");
}

// The last number is 2^53 + 1, which a double cannot hold, so a detour through floating point
// would show up as a changed final digit.
TEST(Writers, SixtyFourBitIntegersKeepAllDigits) {
  Value v = Value::array({UINT64_MAX, INT64_MIN, uint64_t{1} << 53 | 1});
  EXPECT_EQ(to_text(v), "[18446744073709551615,-9223372036854775808,9007199254740993]");
}

TEST(Writers, AbsentAndEmpty) {
  OrderedValue v;
  v["opt"] = json_opt_str_value(std::nullopt);
  v["list"] = OrderedValue::array();
  v["s"] = json_str_value("");
  EXPECT_EQ(to_text(v), R"({"opt":null,"list":[],"s":""})");
}

// The text has the fewest digits that read back as the same double, without an exponent and with
// at least one decimal. For 2^64 the digits 18446744073709552 are enough, and zeros fill the
// remaining places.
TEST(FloatText, ShortestPositionalForm) {
  const std::pair<double, const char*> cases[] = {{1.5, "1.5"},
                                                  {1.0, "1.0"},
                                                  {100.0, "100.0"},
                                                  {0.001, "0.001"},
                                                  {-0.0, "-0.0"},
                                                  {-2.25, "-2.25"},
                                                  {0.1, "0.1"},
                                                  {1e20, "100000000000000000000.0"},
                                                  {123456.789, "123456.789"},
                                                  {1.8446744073709552e19, "18446744073709552000.0"}};
  for (const auto& [d, text] : cases) EXPECT_EQ(format_float(d), text) << text;
}

}  // namespace
}  // namespace norva::json
