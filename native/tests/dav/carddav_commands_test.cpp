// The address-book commands through the IPC dispatch: argument errors, the
// account lookup and an account without an address-book URL.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/bridge_state.hpp"
#include "accounts/contacts_commands.hpp"
#include "core/json/value.hpp"
#include "core/records/carddav_contact.hpp"
#include "dav/carddav_commands.hpp"
#include "support/ipc_call.hpp"

namespace norva::dav {
namespace {

// Sends commands as name and JSON text through a dispatcher and compares the flattened answer,
// where a result starts with "ok: " and a failure with "err: ". The dispatcher needs both the
// registered contacts commands and the managed state before a call. Tests add their accounts to
// the map inside that same shared state, so an account registered after set-up is still found.
class CardDavCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts::register_contacts_commands(dispatcher);
    dispatcher.manage_state(state);
  }
  // The address-book URL keeps its default value, which is what the tests for an unconfigured
  // account rest on.
  void add_calendar_only_account(const std::string& id) {
    records::AccountConfig config;
    config.id = id;
    config.name = "Calendar only";
    config.email = "cal@example.org";
    config.username = "cal";
    // Nothing listens there: the contacts side must never try it.
    config.caldav_url = "http://127.0.0.1:9/cal/";
    accounts::register_account(state->account_map->map, config);
  }
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }

  std::shared_ptr<accounts::BridgeState> state = std::make_shared<accounts::BridgeState>();
  ipc::Dispatcher dispatcher;
};

// A default contact written by the real serialiser has the fields the decoder requires, so a call
// using it gets past argument checking and reaches the account lookup.
std::string contact_json() { return json::to_text(records::card_dav_contact_to_json(records::CardDavContact{})); }

TEST_F(CardDavCommands, ArgumentErrorsComeFirst) {
  struct Case {
    const char* command;
    std::string args;
    std::string answer;
  };
  // No account is registered here, so a lookup made before the argument checks would answer
  // "account not found" for "nobody". The cases cover a missing key, a wrong type and an
  // incomplete nested object.
  const Case cases[] = {
      {"carddav_get_addressbooks", "{}",
       "err: invalid args `accountId` for command `carddav_get_addressbooks`: command carddav_get_addressbooks "
       "missing required key accountId"},
      {"carddav_get_contacts", R"({"accountId":"nobody"})",
       "err: invalid args `addressbookId` for command `carddav_get_contacts`: command carddav_get_contacts missing "
       "required key addressbookId"},
      {"carddav_delete_contact", R"({"accountId":"nobody","addressbookId":"b","uid":7})",
       "err: invalid args `uid` for command `carddav_delete_contact`: invalid type: integer `7`, expected a string"},
      {"carddav_update_contact", R"({"accountId":"nobody","addressbookId":"b","uid":"u","contact":{"uid":"u"}})",
       "err: invalid args `contact` for command `carddav_update_contact`: missing field `addressbook_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command;
}

TEST_F(CardDavCommands, UnknownAccount) {
  // With one account in the map, the failure has to come from the id not matching, not from an
  // empty map.
  add_calendar_only_account("cal-1");
  const std::string book = R"("addressbookId":"http://127.0.0.1:9/book/")";
  const std::string calls[][2] = {
      {"carddav_get_addressbooks", R"({"accountId":"missing"})"},
      {"carddav_get_contacts", R"({"accountId":"missing",)" + book + "}"},
      {"carddav_create_contact", R"({"accountId":"missing",)" + book + R"(,"contact":)" + contact_json() + "}"},
      {"carddav_update_contact",
       R"({"accountId":"missing",)" + book + R"(,"uid":"u","contact":)" + contact_json() + "}"},
      {"carddav_delete_contact", R"({"accountId":"missing",)" + book + R"(,"uid":"u"})"},
  };
  for (const auto& c : calls) EXPECT_EQ(call(c[0], c[1]), "err: account not found") << c[0];
}

// Reads treat the missing URL as an empty address book, while writes fail, since a write that was
// dropped must not look like a success.
TEST_F(CardDavCommands, AccountWithoutAddressBookUrl) {
  add_calendar_only_account("cal-1");
  // Holds two members without braces, so each call can append its own members before closing the
  // object.
  const std::string book = R"("accountId":"cal-1","addressbookId":"http://127.0.0.1:9/book/")";
  EXPECT_EQ(call("carddav_get_addressbooks", R"({"accountId":"cal-1"})"), "ok: []");
  EXPECT_EQ(call("carddav_get_contacts", "{" + book + "}"), "ok: []");
  EXPECT_EQ(call("carddav_create_contact", "{" + book + R"(,"contact":)" + contact_json() + "}"),
            "err: not configured");
  EXPECT_EQ(call("carddav_update_contact", "{" + book + R"(,"uid":"u","contact":)" + contact_json() + "}"),
            "err: not configured");
  EXPECT_EQ(call("carddav_delete_contact", "{" + book + R"(,"uid":"u"})"), "err: not configured");
}

TEST(AddressBooksJson, MembersInTheirOrder) {
  // Comparing text, not parsed values, pins the member order too, and the quoted name shows that
  // quotes are escaped.
  EXPECT_EQ(json::to_text(address_books_json({{"https://x/a/", "Family \"A\"", true}, {"https://x/b/", "b", true}})),
            R"([{"id":"https://x/a/","name":"Family \"A\"","writable":true},)"
            R"({"id":"https://x/b/","name":"b","writable":true}])");
  EXPECT_EQ(json::to_text(address_books_json({})), "[]");
}

}  // namespace
}  // namespace norva::dav
