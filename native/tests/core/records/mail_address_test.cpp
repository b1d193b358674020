/*
 * Checks how mail addresses are written and read through two routes: a compact text writer with a
 * reader for stored text, and a JSON value form used for IPC. The routes differ on purpose in
 * these expectations. Compact text keeps name before email and its reader reports a position,
 * while the value form sorts members by name and its errors carry no position.
 */
#include "core/records/mail_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "record_test_support.hpp"

namespace norva::records {
namespace {

// The text must be valid JSON: EXPECT_TRUE records a parse failure but does not stop the function,
// which then dereferences the result. ASSERT_TRUE cannot be used here because the function returns
// a value.
Result<std::vector<MailAddress>> from_value(const std::string& text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v.ok()) << v.error();
  return deserialize_mail_address_list(*v);
}

TEST(MailAddressWrite, CompactListKeepsDeclarationOrderAndEscapes) {
  const std::vector<MailAddress> list = {
      {"\"\\\t\x01/\xC3\xA9", "a@example.org"},
      {"", "b@example.org"},
  };
  EXPECT_EQ(write_address_list_json(list), R"([{"name":"\"\\\t\u0001/é","email":"a@example.org"},)"
                                           R"({"name":"","email":"b@example.org"}])");
  EXPECT_EQ(write_address_list_json({}), "[]");
}

TEST(MailAddressWrite, ValueFormOrdersMembersByName) {
  EXPECT_EQ(json::to_text(mail_address_to_json({"N", "n@x"})), R"({"email":"n@x","name":"N"})");
  json::Value obj = json::Value::object();
  put_mail_address_list_entry(obj, "to", {{"A", "a@x"}});
  // An absent organizer is written as an explicit null rather than left out of the object.
  put_organizer_entry(obj, std::nullopt);
  EXPECT_EQ(json::to_text(obj), R"({"organizer":null,"to":[{"email":"a@x","name":"A"}]})");
}

// The remaining escapes of both writers, and invalid UTF-8, which both write
// as U+FFFD instead of failing.
TEST(MailAddressWrite, ControlCharactersAndInvalidUtf8) {
  // The six bytes end in 0x7f, which is written raw, unlike 0x1f just before it. The lone 0xff in
  // the email is the invalid UTF-8.
  const MailAddress a{std::string("\b\f\n\r\x1f\x7f", 6), "bad\xff"};
  const char* expected_name = R"(\b\f\n\r\u001f)"
                              "\x7f";
  EXPECT_EQ(write_address_list_json({a}), std::string(R"([{"name":")") + expected_name +
                                              R"(","email":"bad)"
                                              "\xEF\xBF\xBD"
                                              R"("}])");
  EXPECT_EQ(json::to_text(mail_address_to_json(a)), std::string(R"({"email":"bad)"
                                                                "\xEF\xBF\xBD"
                                                                R"(","name":")") +
                                                        expected_name + R"("})");
}

// An entry with both members empty must survive the round trip, and whitespace around the stored
// list is accepted.
TEST(MailAddressRead, StoredListRoundTrips) {
  const std::vector<MailAddress> list = {{"Ann \"A\"", "ann@x"}, {"", ""}, {"Zoë", "z@x"}};
  auto back = parse_mail_address_list(write_address_list_json(list));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, list);
  auto empty = parse_mail_address_list(" [] \n");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
}

struct BothInputsCase {
  const char* input;
  const char* text_error;   // stored column text, with its position
  const char* value_error;  // parsed IPC value; nullptr: reads
};

// The same input read from a stored text and from a parsed value: members in
// text order against byte order, duplicates, and over-long arrays differ.
TEST(MailAddressRead, TextAndValueInputs) {
  // In the first case the text reader meets name first and rejects 1 at column 10, while the
  // parsed object is visited as email, name and so rejects 2. In the second, parsing has already
  // merged the repeated name, so only the text reader can see the duplicate. In the third, the
  // text reader stops at the first surplus element, and the value reader knows the full length of
  // 3.
  const BothInputsCase cases[] = {
      {R"([{"name":1,"email":2}])", "invalid type: integer `1`, expected a string at line 1 column 10",
       "invalid type: integer `2`, expected a string"},
      {R"([{"name":"a","email":"b","name":"c"}])", "duplicate field `name` at line 1 column 31", nullptr},
      {R"([["A","a@x","extra"]])", "trailing characters at line 1 column 13",
       "invalid length 3, expected fewer elements in array"},
      {R"([["A"]])", "invalid length 1, expected struct Address with 2 elements at line 1 column 6",
       "invalid length 1, expected struct Address with 2 elements"},
      {R"([{"email":"a@x"}])", "missing field `name` at line 1 column 16", "missing field `name`"},
      {R"(["a@x"])", "invalid type: string \"a@x\", expected struct Address at line 1 column 6",
       "invalid type: string \"a@x\", expected struct Address"},
      {R"({"name":"a","email":"b"})", "invalid type: map, expected a sequence at line 1 column 0",
       "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto t = parse_mail_address_list(c.input);
    ASSERT_FALSE(t.ok()) << c.input;
    EXPECT_EQ(t.error(), c.text_error) << c.input;
    auto v = from_value(c.input);
    // Each input must fail as stored text; a null value_error marks the one that is still readable
    // once parsed.
    if (c.value_error) {
      ASSERT_FALSE(v.ok()) << c.input;
      EXPECT_EQ(v.error(), c.value_error) << c.input;
    } else {
      EXPECT_TRUE(v.ok()) << c.input << ": " << v.error();
    }
  }
}

TEST(MailAddressRead, ArrayFormAndExtraMembers) {
  // Member names are case-sensitive, so "Name" is skipped as unknown along with "x" and the empty
  // name stays. The array form is positional, name then email.
  auto r = from_value(R"([["A","a@x"],{"email":"b@x","name":"","Name":"B","x":[{}]}])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (std::vector<MailAddress>{{"A", "a@x"}, {"", "b@x"}}));
  auto single = deserialize_mail_address(*json::parse_value(R"({"name":"A","email":"a@x"})"));
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(*single, (MailAddress{"A", "a@x"}));
}

}  // namespace
}  // namespace norva::records
