/*
 * Checks a contact as it arrives in a command argument and as it is written back. Contact texts
 * are placed in a full argument object and decoded through one helper, so refusals are compared
 * with the key and command in front. Accepted contacts are written through a JSON value ordered by
 * name, and one is read again and compared whole. The tests also fix which members fall back to
 * empty, how repeated and unknown names are treated, and how arrays that are too short or too long
 * are reported.
 */
#include "core/records/carddav_contact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "record_test_support.hpp"

namespace norva::records {
namespace {

using testing::decode_argument;

// This name and the `contact` key are spelled out again in `kWrap` and must agree with it.
constexpr const char* kCommand = "carddav_create_contact";
constexpr const char* kWrap = "invalid args `contact` for command `carddav_create_contact`: ";

// The twelve members without a fall-back.
constexpr const char* kRequired = R"("uid":"u1","addressbook_id":"ab","full_name":"Ann Lee","first_name":"Ann",)"
                                  R"("last_name":"Lee","emails":[{"label":"work","value":"ann@x"}],"phones":[],)"
                                  R"("organization":"","title":"","addresses":[],"notes":"","vcard_raw":"")";

// The contact is inserted as raw JSON, so a caller can pass something that is not an object. The
// other two keys only complete the argument object.
Result<CardDavContact> decode_contact(const std::string& contact) {
  return decode_argument(R"({"accountId":"a","addressbookId":"ab","contact":)" + contact + "}", kCommand, "contact",
                         deserialize_card_dav_contact);
}

// Plain text members that are absent fall back to an empty string and lists to an empty list,
// while the two dates have no value and are written as null. The complete text is compared, so a
// new member has to be added here in its sorted place.
TEST(CardDavContactRead, RequiredMembersAloneAndWrittenBackWhole) {
  auto r = decode_contact(std::string("{") + kRequired + "}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->emails, (std::vector<LabeledValue>{{"work", "ann@x"}}));
  EXPECT_TRUE(r->middle_name.empty());
  EXPECT_TRUE(r->urls.empty());
  EXPECT_TRUE(r->categories.empty());
  EXPECT_FALSE(r->birthday.has_value());
  EXPECT_FALSE(r->anniversary.has_value());
  EXPECT_EQ(json::to_text(card_dav_contact_to_json(*r)),
            R"({"addressbook_id":"ab","addresses":[],"anniversary":null,"birthday":null,)"
            R"("categories":[],"department":"","emails":[{"label":"work","value":"ann@x"}],)"
            R"("first_name":"Ann","full_name":"Ann Lee","impps":[],"last_name":"Lee",)"
            R"("middle_name":"","name_prefix":"","name_suffix":"","nickname":"","notes":"",)"
            R"("organization":"","phones":[],"photo":"","title":"","uid":"u1","urls":[],)"
            R"("vcard_raw":"","x509_base64":""})");
}

// Mixes both element forms: an email as an array and a phone as an object with its members
// reversed and an unknown `type`. The second `uid` overrides the first. `UID` and `displayName`
// are ignored as unknown, so the number in the latter raises no type error.
TEST(CardDavContactRead, FrontEndObjectAndOptionalTexts) {
  auto r = decode_contact(R"({"uid":"u","addressbook_id":"ab","full_name":"F","first_name":"F","last_name":"L",)"
                          R"("emails":[["home","h@x"]],"phones":[{"value":"+1","label":"cell","type":"x"}],)"
                          R"("addresses":[{"label":"home","street":"S 1","city":"C","region":"R",)"
                          R"("postal_code":"1","country":"DE"},["work","s","c","r","p","k"]],"organization":"O",)"
                          R"("title":"T","birthday":"","notes":"n","vcard_raw":"","categories":["a","b"],)"
                          R"("UID":"ignored","displayName":5,"uid":"last wins"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->uid, "last wins");
  EXPECT_EQ(r->emails, (std::vector<LabeledValue>{{"home", "h@x"}}));
  EXPECT_EQ(r->phones, (std::vector<LabeledValue>{{"cell", "+1"}}));
  ASSERT_EQ(r->addresses.size(), 2u);
  EXPECT_EQ(r->addresses[1], (PostalAddress{"work", "s", "c", "r", "p", "k"}));
  // An empty birthday is present, and written as such.
  EXPECT_EQ(r->birthday, "");
  // The text shows an absent and an empty date side by side, as null and `""`. Treating the two
  // alike would break the comparison with the contact read again.
  const std::string text = json::to_text(card_dav_contact_to_json(*r));
  EXPECT_NE(text.find(R"("anniversary":null,"birthday":"","categories":["a","b"],)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("addresses":[{"city":"C","country":"DE","label":"home",)"
                      R"("postal_code":"1","region":"R","street":"S 1"},)"),
            std::string::npos);
  // What is written reads back equal.
  auto again = decode_contact(text);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *r);
}

struct RefuseCase {
  std::string contact;
  std::string reason;
};

// Two orders decide which error is reported. Wrong types are found in byte order of the names, so
// with `uid` 5 and `addressbook_id` 6 the message names 6, although `uid` was written first.
// Absent members are checked afterwards in declaration order, so an empty phone lacks `label`
// before `value`. List elements follow the same rules, and both halves of a labeled value are
// required, so `["home"]` has invalid length 1.
TEST(CardDavContactRead, RefusedArgumentsNameTheKeyAndCommand) {
  const std::string req = kRequired;
  const RefuseCase cases[] = {
      {"{}", "missing field `uid`"},
      {R"({"addressbook_id":"ab","UID":"u"})", "missing field `uid`"},
      {"{" + req + R"(,"uid":5,"addressbook_id":6})", "invalid type: integer `6`, expected a string"},
      // A wrong type is reported before any absent key.
      {R"({"zzz":1,"vcard_raw":null})", "invalid type: null, expected a string"},
      {"{" + req + R"(,"emails":null})", "invalid type: null, expected a sequence"},
      {"{" + req + R"(,"phones":[{"label":"cell"}]})", "missing field `value`"},
      {"{" + req + R"(,"phones":[{}]})", "missing field `label`"},
      {"{" + req + R"(,"emails":[["home"]]})", "invalid length 1, expected struct TypedValue with 2 elements"},
      {"{" + req + R"(,"emails":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
      {"{" + req + R"(,"emails":["a@x"]})", "invalid type: string \"a@x\", expected struct TypedValue"},
      {"{" + req + R"(,"addresses":["x"]})", "invalid type: string \"x\", expected struct PostalAddress"},
      {"{" + req + R"(,"addresses":[["l","s"]]})", "invalid length 2, expected struct PostalAddress with 6 elements"},
      {"{" + req + R"(,"addresses":[{"label":"l","city":"c"}]})", "missing field `street`"},
      {"{" + req + R"(,"categories":["a",1]})", "invalid type: integer `1`, expected a string"},
      {"{" + req + R"(,"birthday":true})", "invalid type: boolean `true`, expected a string"},
      {"null", "invalid type: null, expected struct Contact"},
      {R"("u1")", "invalid type: string \"u1\", expected struct Contact"},
  };
  for (const auto& c : cases) {
    auto r = decode_contact(c.contact);
    ASSERT_FALSE(r.ok()) << c.contact;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.contact;
  }
  // Leaving out the key differs from passing null: null reaches the contact reader and is refused
  // as a wrong type, while this is reported as a missing key.
  auto missing = decode_argument(R"({"accountId":"a"})", kCommand, "contact", deserialize_card_dav_contact);
  EXPECT_EQ(missing.error(), std::string(kWrap) + "command carddav_create_contact missing required key contact");
}

// The array form: the 24 values in declaration order, the first `n` given.
std::string contact_array(size_t n) {
  // The 25th entry is the surplus one, so `n` may be at most 25. Distinct values such as `M` at
  // index 5 and the date at index 18 would expose a shift by one place.
  const std::string values[] = {
      R"("u")",           R"("ab")", R"("F")",   R"("F")", R"("L")", R"("M")",   R"("")",  R"("")", R"("")",
      R"([["w","e@x"]])", "[]",      "[]",       "[]",     R"("O")", R"("")",    R"("T")", "[]",    "null",
      R"("2001-02-03")",  R"("n")",  R"(["c"])", R"("")",  R"("")",  R"("raw")", "1"};
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

TEST(CardDavContactRead, ArrayForm) {
  auto full = decode_contact(contact_array(24));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->middle_name, "M");
  EXPECT_EQ(full->anniversary, "2001-02-03");
  EXPECT_EQ(full->categories, (std::vector<std::string>{"c"}));
  EXPECT_EQ(full->vcard_raw, "raw");

  const std::string with24 = ", expected struct Contact with 24 elements";
  // A short array reports the index of the first absent value without a fall-back. From 5 elements
  // on, indexes 5 to 8 are filled with empty texts and the emails at 9 are missing, hence 9. With
  // 18 the anniversary is filled in and the notes at 19 are missing. The birthday at 17 has no
  // fall-back in this form, though an object may omit it.
  const struct {
    size_t n;
    std::string reason;
  } cases[] = {
      {5, "invalid length 9" + with24},
      {9, "invalid length 9" + with24},
      {0, "invalid length 0" + with24},
      {17, "invalid length 17" + with24},
      {18, "invalid length 19" + with24},
      {23, "invalid length 23" + with24},
      {25, "invalid length 25, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = decode_contact(contact_array(c.n));
    ASSERT_FALSE(r.ok()) << c.n;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.n;
  }
}

// Sorting applies to the names inside a contact, not to the list, so `b` is given first to make a
// sorted list fail.
TEST(CardDavContactWrite, ListKeepsItsOrder) {
  CardDavContact b;
  b.uid = "b";
  CardDavContact a;
  a.uid = "a";
  const std::string text = json::to_text(card_dav_contact_list_to_json({b, a}));
  EXPECT_EQ(text.rfind(R"([{"addressbook_id":"",)", 0), 0u) << text;
  EXPECT_LT(text.find(R"("uid":"b")"), text.find(R"("uid":"a")"));
  EXPECT_TRUE(text.ends_with(R"("x509_base64":""}])"));
}

// Calling the element readers directly gives the bare reason, because the prefix with key and
// command is added by `decode_argument`. The empty label is kept and counts as present, and the
// order of the two members does not matter.
TEST(CardDavContactRead, ListElementsAlone) {
  auto lv = deserialize_labeled_value(*json::parse_value(R"({"value":"v","label":""})"));
  ASSERT_TRUE(lv.ok()) << lv.error();
  EXPECT_EQ(*lv, (LabeledValue{"", "v"}));
  auto pa = deserialize_postal_address(json::Value(3));
  EXPECT_EQ(pa.error(), "invalid type: integer `3`, expected struct PostalAddress");
}

}  // namespace
}  // namespace norva::records
