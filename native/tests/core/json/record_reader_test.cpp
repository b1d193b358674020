// The table-driven record reader on both kinds of input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace norva::json {
namespace {

// A record with one member of each presence.
struct Sample {
  std::string name;
  uint64_t count = 0;
  std::optional<std::string> label;
  bool flag = true;  // fall-back
  std::vector<std::string> tags;
};

// The order of entries matters: the array form matches elements to them by position. In object
// form a missing Required member is an error, a missing Optional one becomes nullopt, and a
// missing Fallback one keeps the value the struct starts with.
constexpr Field<Sample> kSampleFields[] = {
    {"name", Presence::Required, [](Source& s, Sample& r) { return read_str(s, r.name); }},
    {"count", Presence::Required, [](Source& s, Sample& r) { return read_u64(s, r.count); }},
    {"label", Presence::Optional, [](Source& s, Sample& r) { return read_opt_str(s, r.label); }},
    {"flag", Presence::Fallback, [](Source& s, Sample& r) { return read_bool(s, r.flag); }},
    {"tags", Presence::Required, [](Source& s, Sample& r) { return read_str_list(s, r.tags); }},
};
// The first text appears in errors about a wrong type, the second in errors about a wrong array
// length.
constexpr RecordSpec<Sample> kSample{"struct Sample", "struct Sample with 5 elements", kSampleFields};

bool read_sample(Source& s, Sample& out) { return read_record(s, kSample, out); }

Result<Sample> from_text(std::string_view text) { return read_text<Sample>(text, read_sample); }
// Parses the whole text first, so the record reader sees a finished value. Positions are gone by
// then, and so are repeated members, which is why the expected errors of the two inputs differ.
Result<Sample> from_value(std::string_view text) {
  auto v = parse_value(text);
  EXPECT_TRUE(v.ok()) << v.error();
  return read_value<Sample>(*v, read_sample);
}

TEST(RecordReader, ReadsObjectWithUnknownMembersSkipped) {
  // "Name" counts as unknown because names match by exact case; if it were taken for name, its 5
  // would fail as not a string.
  const char* text = R"({"x":{"deep":[1,{"y":null}]},"name":"n","count":3,"Name":5,"tags":["a","b"]})";
  for (auto r : {from_text(text), from_value(text)}) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->name, "n");
    EXPECT_EQ(r->count, 3u);
    EXPECT_FALSE(r->label.has_value());
    EXPECT_TRUE(r->flag);
    EXPECT_EQ(r->tags, (std::vector<std::string>{"a", "b"}));
  }
}

struct ErrorCase {
  const char* input;
  const char* text_error;   // read from JSON text
  const char* value_error;  // read from a parsed IPC value
};

// Names the case in test listings by its error rather than by its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.text_error; }

class RecordErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RecordErrors, TextAndValueInputs) {
  const auto& c = GetParam();
  auto t = from_text(c.input);
  ASSERT_FALSE(t.ok()) << c.input;
  EXPECT_EQ(t.error(), c.text_error) << c.input;
  auto v = from_value(c.input);
  // A null expectation means that the parsed value is accepted where the text is refused, as with
  // the repeated name.
  if (c.value_error == nullptr) {
    EXPECT_TRUE(v.ok()) << c.input << ": " << v.error();
  } else {
    ASSERT_FALSE(v.ok()) << c.input;
    EXPECT_EQ(v.error(), c.value_error) << c.input;
  }
}

// The column is that of the last byte looked at when the error arises. In {"name":null the null
// ends at byte 12, hence column 12; a repeated name is refused at column 18, right after the key
// and before its value. {} fails at its closing brace, column 2. A sixth array element is trailing
// text at column 21 for the text reader, which wants no more than five, while the value reader
// knows the full length and reports 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordErrors,
    ::testing::Values(
        ErrorCase{"{}", "missing field `name` at line 1 column 2", "missing field `name`"},
        ErrorCase{R"({"count":1,"tags":[]})", "missing field `name` at line 1 column 21", "missing field `name`"},
        ErrorCase{R"({"name":"a","name":"a","count":1,"tags":[]})", "duplicate field `name` at line 1 column 18",
                  nullptr},
        ErrorCase{R"({"name":null,"count":1,"tags":[]})", "invalid type: null, expected a string at line 1 column 12",
                  "invalid type: null, expected a string"},
        ErrorCase{R"({"name":"a","count":-1,"tags":[]})",
                  "invalid value: integer `-1`, expected u64 at line 1 column 22",
                  "invalid value: integer `-1`, expected u64"},
        ErrorCase{R"({"name":"a","count":1.0,"tags":[]})",
                  "invalid type: floating point `1.0`, expected u64 at line 1 column 23",
                  "invalid type: floating point `1.0`, expected u64"},
        ErrorCase{R"({"name":"a","count":"5","tags":[]})",
                  "invalid type: string \"5\", expected u64 at line 1 column 23",
                  "invalid type: string \"5\", expected u64"},
        ErrorCase{R"({"name":"a","count":1,"flag":null,"tags":[]})",
                  "invalid type: null, expected a boolean at line 1 column 33",
                  "invalid type: null, expected a boolean"},
        ErrorCase{R"({"name":"a","count":1,"tags":null})",
                  "invalid type: null, expected a sequence at line 1 column 33",
                  "invalid type: null, expected a sequence"},
        ErrorCase{R"({"name":"a","count":1,"tags":[1]})",
                  "invalid type: integer `1`, expected a string at line 1 column 31",
                  "invalid type: integer `1`, expected a string"},
        // Two wrong members: text reports the first in text order, a parsed
        // value the first by name.
        ErrorCase{R"({"tags":5,"count":"x"})", "invalid type: integer `5`, expected a sequence at line 1 column 9",
                  "invalid type: string \"x\", expected u64"},
        ErrorCase{R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct Sample at line 1 column 6",
                  "invalid type: string \"x\\\"y\", expected struct Sample"},
        ErrorCase{"true", "invalid type: boolean `true`, expected struct Sample at line 1 column 4",
                  "invalid type: boolean `true`, expected struct Sample"},
        // Array form: short at a required field, long.
        ErrorCase{R"(["a"])", "invalid length 1, expected struct Sample with 5 elements at line 1 column 5",
                  "invalid length 1, expected struct Sample with 5 elements"},
        // An optional field is due in the array form like a required one.
        ErrorCase{R"(["a",1])", "invalid length 2, expected struct Sample with 5 elements at line 1 column 7",
                  "invalid length 2, expected struct Sample with 5 elements"},
        ErrorCase{R"(["a",1,null,true,[],9])", "trailing characters at line 1 column 21",
                  "invalid length 6, expected fewer elements in array"}));

TEST(RecordReader, ArrayFormTakesFallbackButNotOptional) {
  // An array ending at the fall-back field stops at the required one after it.
  auto r = from_value(R"(["a",1,null])");
  ASSERT_FALSE(r.ok());
  // The three elements fill name, count and label; flag then takes its fall-back and counts as a
  // fourth, so the length reported is 4 when tags finds nothing.
  EXPECT_EQ(r.error(), "invalid length 4, expected struct Sample with 5 elements");
  // The count is 2^64 - 1, the largest that fits, and false must replace the fall-back.
  auto full = from_text(R"(["a",18446744073709551615,null,false,["t"]])");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->count, UINT64_MAX);
  EXPECT_FALSE(full->flag);
}

TEST(RecordReader, TrailingTextAfterRecord) {
  EXPECT_TRUE(from_text("{\"name\":\"a\",\"count\":1,\"tags\":[]}\n\t ").ok());
  // The record is 32 bytes long, so the second "{" is at column 33.
  EXPECT_EQ(from_text(R"({"name":"a","count":1,"tags":[]}{})").error(), "trailing characters at line 1 column 33");
}

TEST(RecordReader, SkippedValuesMustBeWellFormedAndCountNesting) {
  // An unknown member is still parsed as JSON: the comma calls for another element and meets "}"
  // at byte 13.
  EXPECT_EQ(from_text(R"({"other":[1,}, "name":"a"})").error(), "expected value at line 1 column 13");
  std::string deep = "{\"other\":" + std::string(127, '[') + std::string(127, ']') + "}";
  // The object is the first level, so the 127th bracket would open the 128th and is refused: nine
  // bytes up to the colon and 127 brackets make column 136.
  EXPECT_EQ(from_text(deep).error(), "recursion limit exceeded at line 1 column 136");
}

TEST(IpcArgumentTexts, WrapReasonWithKeyAndCommand) {
  // invalid_args takes the key before the command, while the two below take the command first; a
  // swap would still compile and give a misleading text.
  EXPECT_EQ(invalid_args("item", "notify_center_push", "invalid type: null, expected struct NotifyItem"),
            "invalid args `item` for command `notify_center_push`: invalid type: null, expected struct NotifyItem");
  EXPECT_EQ(missing_key_reason("offline_outbox_delete", "id"), "command offline_outbox_delete missing required key id");
  EXPECT_EQ(bytes_payload_reason("c", "k"),
            "command c expected a value for key k but the IPC call used a bytes payload");
}

TEST(ShapeReaders, IntegerRanges) {
  auto read16 = [](const char* t) { return read_text<uint16_t>(t, read_u16); };
  EXPECT_EQ(*read16("65535"), 65535);
  EXPECT_EQ(*read16("0"), 0);
  // An integer outside the range is an invalid value, while a number written with a fraction part
  // is an invalid type even when it is whole, as 993.0 below.
  EXPECT_EQ(read16("65536").error(), "invalid value: integer `65536`, expected u16 at line 1 column 5");
  EXPECT_EQ(read16("-1").error(), "invalid value: integer `-1`, expected u16 at line 1 column 2");
  EXPECT_EQ(read16("993.0").error(), "invalid type: floating point `993.0`, expected u16 at line 1 column 5");
  auto read64 = [](const char* t) { return read_text<int64_t>(t, read_i64); };
  // The two ends are not alike: -2^63 is accepted, but 2^63 without the sign is refused, as the
  // largest value is 2^63 - 1.
  EXPECT_EQ(*read64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(read64("9223372036854775808").error(),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  // An integer beyond 64 bits is out of range; a float of the same value is
  // of the wrong type.
  EXPECT_EQ(read_text<uint64_t>("18446744073709551616", read_u64).error(),
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20");
  EXPECT_EQ(read_text<uint64_t>("-18446744073709551616", read_u64).error(),
            "invalid value: integer `-18446744073709551616`, expected u64 at line 1 column 21");
  // The message prints the number anew from the parsed double, but column 21 counts the bytes of
  // the input's own spelling.
  EXPECT_EQ(read_text<uint64_t>("1.8446744073709552e19", read_u64).error(),
            "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 21");
  // The reverse is allowed: an integer text is taken for a double.
  EXPECT_EQ(*read_text<double>("120", read_f64), 120.0);
}

}  // namespace
}  // namespace norva::json
