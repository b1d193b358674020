/*
 * Checks how an account record is written to its stored text and read back. Writing goes either
 * straight to text in declaration order or through a JSON value ordered by name, and both blank
 * the secrets, while reading keeps any secrets it finds. The reading tests wrap single members in
 * a small valid account, so that the member under test decides the outcome, and compare messages
 * with the position removed; one test covers the positions themselves. The last test feeds the
 * record as an array, where a value is identified by its place alone.
 */
#include "core/records/account_config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/value.hpp"
#include "record_test_support.hpp"

namespace norva::records {
namespace {

using testing::without_position;

// A stored text with every optional member null.
constexpr const char* kAllNull =
    R"({"id":"acc-1","name":"Work","account_type":"standard","email":"me@example.org",)"
    R"("imap_host":null,"imap_port":null,"imap_tls":null,"smtp_host":null,"smtp_port":null,)"
    R"("smtp_tls":null,"caldav_url":null,"carddav_url":null,"zenro_url":null,"username":"me",)"
    R"("password":"","oauth2_token":null,"oauth2_refresh_token":null,)"
    R"("oauth2_token_expires_at":null,"oauth2_client_id":null,"oauth2_client_secret":null,)"
    R"("oauth2_token_url":null,"smime_p12_path":null,"smime_p12_password":null})";

// The account type and password keep their defaults, which the expected text shows as `standard`
// and an empty string. This must stay in step with `kAllNull`, since tests compare the two in both
// directions.
AccountConfig minimal_account() {
  AccountConfig c;
  c.id = "acc-1";
  c.name = "Work";
  c.email = "me@example.org";
  c.username = "me";
  return c;
}

// The secret fields stay unset on purpose: the writer blanks them, so a round trip could not
// compare equal otherwise. Port 0 and `false` are present values that a writer testing for truth
// instead of presence would turn into null. The expiry is the largest unsigned 64-bit number, and
// the name mixes a quote, a backslash, control characters and UTF-8 to exercise escaping.
AccountConfig full_account() {
  AccountConfig c = minimal_account();
  c.name = "W\"o\\rk\t\x01/\xC3\xA9";
  c.imap_host = "imap.example.org";
  c.imap_port = 993;
  c.imap_tls = true;
  c.smtp_host = "smtp.example.org";
  c.smtp_port = 0;
  c.smtp_tls = false;
  c.caldav_url = "https://dav.example.org/cal/";
  c.carddav_url = "https://dav.example.org/card/";
  c.zenro_url = "https://zenro.example.org/";
  c.oauth2_token_expires_at = 18446744073709551615u;
  c.oauth2_client_id = "client";
  c.oauth2_token_url = "https://auth.example.org/token";
  c.smime_p12_path = "/home/me/key.p12";
  return c;
}

TEST(AccountConfigText, AbsentOptionalsAreWrittenAsNullsInDeclarationOrder) {
  EXPECT_EQ(account_config_to_text(minimal_account()), kAllNull);
}

// The text written before the secrets are set serves as the baseline. Equality with it shows that
// a secret leaves no trace at all, not even a changed null, and the search then names the one that
// leaked.
TEST(AccountConfigText, SecretsNeverReachTheStoredText) {
  AccountConfig c = full_account();
  const std::string without_secrets = account_config_to_text(c);
  c.password = "hunter2";
  c.oauth2_token = "access-tok";
  c.oauth2_refresh_token = "refresh-tok";
  c.oauth2_client_secret = "client-sec";
  c.smime_p12_password = "p12-pass";
  const std::string text = account_config_to_text(c);
  EXPECT_EQ(text, without_secrets);
  for (const char* secret : {"hunter2", "access-tok", "refresh-tok", "client-sec", "p12-pass"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // The password is a plain string and blanks to an empty one, while the optional tokens blank to
  // null.
  EXPECT_NE(text.find(R"("password":"","oauth2_token":null,"oauth2_refresh_token":null,)"), std::string::npos);
  // The value form blanks them the same way.
  EXPECT_EQ(json::to_text(account_config_to_json(c)).find("hunter2"), std::string::npos);
}

// The searches pin the written form, since a writer and reader sharing the same mistake could
// still agree with each other. The final comparison covers the whole record.
TEST(AccountConfigText, NonSecretFieldsRoundTrip) {
  const AccountConfig c = full_account();
  const std::string text = account_config_to_text(c);
  EXPECT_NE(text.find(R"("name":"W\"o\\rk\t\u0001/é")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("oauth2_token_expires_at":18446744073709551615,)"), std::string::npos);
  auto back = parse_account_config(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, c);
}

// `rfind` with start 0 can match only at the front, so it serves as a prefix test. With the suffix
// test it pins the first and last names of the sorted order.
TEST(AccountConfigText, ValueFormListsMembersByName) {
  const std::string text = json::to_text(account_config_to_json(minimal_account()));
  EXPECT_EQ(text.rfind(R"({"account_type":"standard","caldav_url":null,)", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(R"(,"zenro_url":null})")) << text;
}

// The second text holds just the six members that must be there. Both forms have to give the same
// record, so that a text lacking the optional members reads like one with nulls.
TEST(AccountConfigRead, NullAndMissingOptionalsReadAsAbsent) {
  auto all_null = parse_account_config(kAllNull);
  ASSERT_TRUE(all_null.ok()) << all_null.error();
  EXPECT_EQ(*all_null, minimal_account());
  auto missing =
      parse_account_config(R"({"id":"acc-1","name":"Work","account_type":"standard","email":"me@example.org",)"
                           R"("username":"me","password":""})");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, *all_null);
}

// Blanking belongs to the writer alone. If the reader dropped secrets too, a text that does
// contain them would lose them on load.
TEST(AccountConfigRead, SecretsInAStoredTextAreReadUnchanged) {
  auto r = parse_account_config(R"({"id":"a","name":"n","account_type":"standard","email":"e","username":"u",)"
                                R"("password":"pw","oauth2_token":"tok","smime_p12_password":"p"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->password, "pw");
  EXPECT_EQ(r->oauth2_token, "tok");
  EXPECT_EQ(r->smime_p12_password, "p");
}

// A small stored text with `member` (a "key":value pair) added at its end;
// `type` is the account_type member or empty to leave it to `member`.
std::string with_member(const std::string& member, const std::string& type = R"("account_type":"standard",)") {
  // `type` carries its own trailing comma, so passing an empty string removes the member and still
  // leaves valid JSON.
  return R"({"id":"a","name":"n",)" + type + R"("email":"e","username":"u","password":"",)" + member + "}";
}

// `check` is a plain function pointer, so the lambdas in the table must not capture anything.
struct AcceptCase {
  std::string member;
  bool (*check)(const AccountConfig&);
};

// Besides the numeric limits, this pins what is tolerated: unknown members are skipped whatever
// their nesting, and names match by case, so `ID` with a number is just another unknown member.
// The account type may also be an object whose single key is the variant and whose value is null.
// An empty host counts as present.
TEST(AccountConfigRead, AcceptsBoundaryValues) {
  const AcceptCase cases[] = {
      {R"("imap_port":0)", [](const AccountConfig& c) { return c.imap_port == 0; }},
      {R"("imap_port":65535)", [](const AccountConfig& c) { return c.imap_port == 65535; }},
      {R"("oauth2_token_expires_at":0)", [](const AccountConfig& c) { return c.oauth2_token_expires_at == 0u; }},
      {R"("oauth2_token_expires_at":18446744073709551615)",
       [](const AccountConfig& c) { return c.oauth2_token_expires_at == 18446744073709551615u; }},
      {R"("x":{"a":[1,{"b":[null,true]}],"c":"d"})", [](const AccountConfig& c) { return c.id == "a"; }},
      {R"("ID":5)", [](const AccountConfig& c) { return c.id == "a"; }},
      {R"("account_type":{"standard":null})",
       [](const AccountConfig& c) { return c.account_type == AccountType::Standard; }},
      {R"("imap_host":"")", [](const AccountConfig& c) { return c.imap_host == ""; }},
  };
  for (const auto& c : cases) {
    // A member that sets the account type must replace the default one, because a repeated name is
    // refused as a duplicate field.
    const bool sets_type = c.member.rfind(R"("account_type")", 0) == 0;
    auto r = parse_account_config(sets_type ? with_member(c.member, "") : with_member(c.member));
    ASSERT_TRUE(r.ok()) << c.member << ": " << r.error();
    EXPECT_TRUE(c.check(*r)) << c.member;
  }
}

struct RefuseCase {
  std::string text;
  std::string message;
};

// "Invalid value" means the right kind but out of range, such as 65536 for a port, and "invalid
// type" means the wrong kind, so `993.0` is refused although it is whole. With several members
// absent, the first in declaration order is named: the text lacking both `email` and `password`
// reports `email`. A wrong type met while reading comes before absent members, as `id` null shows.
// Unlike `parse_value`, this reader refuses a repeated name.
TEST(AccountConfigRead, RefusesWithTheReaderTexts) {
  const RefuseCase cases[] = {
      {with_member(R"("imap_port":65536)"), "invalid value: integer `65536`, expected u16"},
      {with_member(R"("imap_port":-1)"), "invalid value: integer `-1`, expected u16"},
      {with_member(R"("imap_port":993.0)"), "invalid type: floating point `993.0`, expected u16"},
      {with_member(R"("oauth2_token_expires_at":-1)"), "invalid value: integer `-1`, expected u64"},
      {with_member(R"("imap_tls":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {with_member(R"("account_type":"Standard")", ""), "unknown variant `Standard`, expected `standard`"},
      {with_member(R"("account_type":{"other":null})", ""), "unknown variant `other`, expected `standard`"},
      {with_member(R"("account_type":5)", ""), "invalid type: integer `5`, expected enum AccountType"},
      {with_member(R"("account_type":{"standard":1})", ""), "invalid type: integer `1`, expected unit"},
      {with_member(R"("account_type":{})", ""), "invalid value: map, expected map with a single key"},
      {R"({"id":"a","name":"n","account_type":"standard","username":"u"})", "missing field `email`"},
      {R"({"account_type":"standard","email":"e","username":"u","password":""})", "missing field `id`"},
      {with_member(R"("name":"again")"), "duplicate field `name`"},
      {R"({"id":null,"name":"n"})", "invalid type: null, expected a string"},
      {with_member(R"("zenro_url":null)") + "{}", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"5", "invalid type: integer `5`, expected struct AccountConfig"},
      {R"("standard")", "invalid type: string \"standard\", expected struct AccountConfig"},
  };
  for (const auto& c : cases) {
    auto r = parse_account_config(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(without_position(r.error()), c.message) << c.text;
  }
}

// The duplicate is reported once its name has been read: the second `"name"` ends at column 27,
// before its value. In the trailing case the newline restarts the count, and tab and space take
// columns 1 and 2, so the brace is at 3. White space alone around the record is accepted.
TEST(AccountConfigRead, ErrorTextsCarryTheirPosition) {
  auto dup = parse_account_config(R"({"id":"a","name":"n","name":"n"})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `name` at line 1 column 27");
  auto trailing = parse_account_config(std::string(kAllNull) + "\n\t {}");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error(), "trailing characters at line 2 column 3");
  auto ws = parse_account_config(std::string(" \r\n") + kAllNull + "\n");
  EXPECT_TRUE(ws.ok()) << ws.error();
}

// The array form: the 23 values in declaration order, the first `n` given.
std::string account_array(size_t n) {
  // There are 24 entries, the last being one too many for the record, so `n` must not exceed 24.
  // Place decides meaning: 143 at index 5 is the IMAP port and 7 at index 17 the token expiry.
  const std::string values[] = {R"("a")", R"("n")", R"("standard")", R"("e")", "null", "143",
                                "false",  "null",   "null",          "null",   "null", "null",
                                "null",   R"("u")", R"("pw")",       "null",   "null", "7",
                                "null",   "null",   "null",          "null",   "null", R"("extra")"};
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

// Optional members may be left out of an object, but an array has to supply all 23 values.
TEST(AccountConfigRead, ArrayForm) {
  auto full = parse_account_config(account_array(23));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->imap_port, 143);
  EXPECT_EQ(full->imap_tls, false);
  EXPECT_EQ(full->password, "pw");
  EXPECT_EQ(full->oauth2_token_expires_at, 7u);

  const std::string short_text = ", expected struct AccountConfig with 23 elements";
  // The length reported is the index of the first absent value without a fall-back, not the number
  // given. With 16 elements, indexes 16 to 20 are filled in and index 21 fails, hence 21 for this
  // whole range.
  for (size_t n = 16; n <= 21; ++n) {
    auto r = parse_account_config(account_array(n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(without_position(r.error()), "invalid length 21" + short_text) << n;
  }
  for (size_t n : {0u, 3u, 15u, 22u}) {
    auto r = parse_account_config(account_array(n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(without_position(r.error()), "invalid length " + std::to_string(n) + short_text);
  }
  // A surplus element is refused as trailing characters here, whereas the records decoded from a
  // command argument report a length error.
  auto too_long = parse_account_config(account_array(24));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(without_position(too_long.error()), "trailing characters");
}

}  // namespace
}  // namespace norva::records
