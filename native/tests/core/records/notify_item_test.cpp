/*
 * Checks reading a notification item from an IPC argument and writing it back as text. Items go
 * through decode_argument, which parses the whole argument object before the item reader sees it,
 * so repeated keys are already merged and errors name the key and command instead of a text
 * position. The item may be an object or a positional array, and the write test feeds its output
 * back through the same route.
 */
#include "core/records/notify_item.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_test_support.hpp"

namespace norva::records {
namespace {

using testing::decode_argument;

// The expected prefix of each refusal; it must match the key and command that decode_item passes
// on.
constexpr const char* kWrap = "invalid args `item` for command `notify_center_push`: ";

Result<NotifyItem> decode_item(const std::string& item) {
  return decode_argument(R"({"item":)" + item + "}", "notify_center_push", "item", deserialize_notify_item);
}

// The second title replaces the first during parsing. Missing persistent and actions fall back to
// false and an empty list, a null body reads as absent, and the dismiss time covers the full
// unsigned 64-bit range.
TEST(NotifyItemRead, ObjectFormDefaultsAndLastValueOfARepeatedKey) {
  auto r = decode_item(R"({"id":"a","kind":"mail","title":"first","extra":[1,{"x":2}],"title":"second",)"
                       R"("body":null,"starts_at":-5,"auto_dismiss_ms":18446744073709551615})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title, "second");
  EXPECT_FALSE(r->persistent);
  EXPECT_TRUE(r->actions.empty());
  EXPECT_FALSE(r->body.has_value());
  EXPECT_EQ(r->starts_at, -5);
  EXPECT_EQ(r->auto_dismiss_ms, UINT64_MAX);
}

TEST(NotifyItemRead, RefusedItemsNameTheKeyAndCommand) {
  // Holds the three required members without braces, so a case can append the member under test
  // and close the object itself.
  const std::string base = R"("id":"a","kind":"mail","title":"t")";
  // Leaving out persistent or actions is allowed, but an explicit null for either is refused. When
  // several required members are missing, the first in declaration order is named, so an item with
  // only a title reports id. 9223372036854775808 is 2^63, one above the largest signed 64-bit
  // value.
  const struct {
    std::string item;
    std::string reason;
  } cases[] = {
      {R"({"kind":"mail","title":"t"})", "missing field `id`"},
      {R"({"title":"t"})", "missing field `id`"},
      {R"({"id":"a","kind":"mail","Title":"t"})", "missing field `title`"},
      {"{" + base + R"(,"persistent":null})", "invalid type: null, expected a boolean"},
      {"{" + base + R"(,"actions":null})", "invalid type: null, expected a sequence"},
      {"{" + base + R"(,"actions":["reply",1]})", "invalid type: integer `1`, expected a string"},
      {"{" + base + R"(,"auto_dismiss_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {"{" + base + R"(,"auto_dismiss_ms":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"{" + base + R"(,"starts_at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{" + base + R"(,"starts_at":2.5})", "invalid type: floating point `2.5`, expected i64"},
      // Both wrong: `body` sorts before `meta`.
      {"{" + base + R"(,"meta":1,"body":2})", "invalid type: integer `2`, expected a string"},
      {R"("a")", "invalid type: string \"a\", expected struct NotifyItem"},
      {"null", "invalid type: null, expected struct NotifyItem"},
  };
  for (const auto& c : cases) {
    auto r = decode_item(c.item);
    ASSERT_FALSE(r.ok()) << c.item;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.item;
  }
}

// The array form: the 13 values in declaration order, the first `n` given.
std::string item_array(size_t n) {
  // The table has a fourteenth value, null, so that n = 14 yields an array one element too long; n
  // must not go beyond that.
  const std::string values[] = {R"("a")", R"("chat")",   R"("t")",     "null", R"("m")", "null",      "true",
                                "5000",   "[\"reply\"]", R"("/chat")", "null", "-5",     R"("#fff")", "null"};
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

TEST(NotifyItemRead, ArrayForm) {
  auto full = decode_item(item_array(13));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->meta, "m");
  EXPECT_TRUE(full->persistent);
  EXPECT_EQ(full->auto_dismiss_ms, 5000u);
  EXPECT_EQ(full->actions, std::vector<std::string>{"reply"});
  EXPECT_EQ(full->starts_at, -5);
  EXPECT_EQ(full->accent, "#fff");

  // The reported length is the index of the first missing value that has no default. With 6
  // values, persistent at index 6 takes its default and the dismiss time at index 7 fails, giving
  // 7. With 8, actions at index 8 is filled in and route fails at 9. With 12, accent at index 12
  // has no default in array form, so 12 is reported.
  const struct {
    size_t n;
    std::string reason;
  } cases[] = {
      {0, "invalid length 0, expected struct NotifyItem with 13 elements"},
      {6, "invalid length 7, expected struct NotifyItem with 13 elements"},
      {8, "invalid length 9, expected struct NotifyItem with 13 elements"},
      {12, "invalid length 12, expected struct NotifyItem with 13 elements"},
      {14, "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = decode_item(item_array(c.n));
    ASSERT_FALSE(r.ok()) << c.n;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.n;
  }
}

TEST(NotifyItemWrite, AllMembersInDeclarationOrder) {
  // Members not named here keep their defaults, and the writer prints absent ones as null instead
  // of omitting them.
  NotifyItem minimal{.id = "a", .kind = "mail", .title = "t"};
  EXPECT_EQ(write_notify_item(minimal),
            R"({"id":"a","kind":"mail","title":"t","body":null,"meta":null,"avatar_id":null,"persistent":false,)"
            R"("auto_dismiss_ms":null,"actions":[],"route":null,"join_url":null,"starts_at":null,"accent":null})");

  // Read and written again, the values stay.
  auto full = decode_item(item_array(13));
  ASSERT_TRUE(full.ok()) << full.error();
  std::string text = write_notify_item(*full);
  EXPECT_EQ(text, R"({"id":"a","kind":"chat","title":"t","body":null,"meta":"m","avatar_id":null,"persistent":true,)"
                  R"("auto_dismiss_ms":5000,"actions":["reply"],"route":"/chat","join_url":null,"starts_at":-5,)"
                  R"("accent":"#fff"})");
  auto again = decode_item(text);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *full);
}

}  // namespace
}  // namespace norva::records
