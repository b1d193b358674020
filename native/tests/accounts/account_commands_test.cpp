// Adding, changing, removing and listing accounts through the IPC dispatch:
// the settings read key by key, secrets kept in gnome-keyring and out of the
// file and the listing, the accounts file on real SQLite (and missing), and
// a new account's first synchronisation against Dovecot and the scripted
// server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "accounts/account_commands.hpp"
#include "accounts/accounts_db.hpp"
#include "accounts/bridge_state.hpp"
#include "accounts/initial_sync.hpp"
#include "accounts/mail_commands.hpp"
#include "desktop/secret_store.hpp"
#include "harness/keyring.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/cache/cache_dir.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/trash_folder.hpp"
#include "ipc/runtime.hpp"
#include "support/event_inbox.hpp"
#include "support/ipc_call.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/stored_row.hpp"
#include "support/temp_dir.hpp"

namespace norva::accounts {
namespace {

using namespace std::chrono_literals;
using imap::testing::DovecotPeer;
using records::AccountConfig;
using testing::row_text;

// Drives the account commands the way the page does: JSON arguments go through a real dispatcher,
// and the effects are read back from the in-memory account map, the accounts file and the keyring.
// The fixture holds one shared state that the dispatcher also uses, so a test can inspect the
// entries a command has just changed. Small coroutine helpers act as a second mail client that
// fills and lists mailboxes on the server while the account under test is indexed and watched.
// Event inboxes have to be listening before an account is added, since its background work starts
// with the command.
DovecotPeer& dovecot();

class AccountCommands : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so these tests share one keyring; the generated
  // account ids keep their entries apart.
  static void SetUpTestSuite() { norva::testing::use_private_keyring(); }
  void SetUp() override {
    // Has to come before a command opens a database, because cache_dir() below expects the files
    // under this directory. The 1 overwrites a value already in the environment.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    register_account_commands(dispatcher);
    register_mail_commands(dispatcher);
    // The dispatcher and the fixture share this one object, which lets registered() look straight
    // into the map that the commands work on.
    dispatcher.manage_state(state);
  }

  // The answer is one text that begins with "ok: " followed by JSON, or "err: " followed by the
  // message; the tests compare it whole or by prefix.
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }
  // Cuts the four characters of "ok: " and parses the rest. An error answer records a failure with
  // its text and yields a default value instead of stopping the test.
  json::Value ok_json(const std::string& name, const std::string& args) {
    std::string answer = call(name, args);
    EXPECT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
    return answer.rfind("ok: ", 0) == 0 ? json::Value::parse(answer.substr(4)) : json::Value();
  }
  // The new account's id.
  std::string add(const std::string& config) {
    // The config is spliced in as raw JSON, not as a quoted string, so a test can also pass an
    // array or values of the wrong type.
    json::Value added = ok_json("imap_add_account", R"({"config":)" + config + "}");
    EXPECT_EQ(added.size(), 1u) << added.dump();
    return added.value("id", "");
  }
  // Returns a copy, so a result stays valid when a later command replaces or removes the entry. An
  // unknown id gives nullopt.
  std::optional<AccountConfig> registered(const std::string& id) {
    const AccountEntry* entry = find_account(state->account_map->map, id);
    return entry ? std::optional<AccountConfig>(entry->config) : std::nullopt;
  }
  // Opens the accounts file anew on each call and so sees what was really saved, not what the
  // state holds in memory. nullopt means either that the file could not be opened or that the
  // account could not be loaded.
  std::optional<AccountConfig> stored(const std::string& id) {
    auto db = open_accounts_db();
    return db ? load_account(*db, id) : std::nullopt;
  }
  std::filesystem::path cache_dir() const { return data.path() / "norva" / "imap-cache"; }

  // Declared first and therefore destroyed last: the dispatcher and the fixture's hold on the
  // state go before the directory does. GoogleTest builds a new fixture for each test, so no test
  // sees another's files.
  norva::testing::TempDir data;
  std::shared_ptr<BridgeState> state = std::make_shared<BridgeState>();
  ipc::Dispatcher dispatcher;
};

// An account as the page's empty form makes it: every default.
AccountConfig blank_account(const std::string& id) {
  // The remaining fields keep the defaults of AccountConfig, so an expectation built on this names
  // just what differs from an empty form.
  AccountConfig c;
  c.id = id;
  c.imap_tls = true;
  c.smtp_tls = true;
  return c;
}

// Each case adds an account and compares the result in three places: the registered entry, the
// stored account and the ports of the mail adapter. A setting of the wrong type falls back to its
// default and does not make the command fail.
TEST_F(AccountCommands, SettingsAreReadKeyByKeyAndOnlyThePageSettingsCount) {
  struct Case {
    const char* config;
    // Edits a blank account that already carries the generated id, so a case with an empty
    // function expects its input to change nothing.
    std::function<void(AccountConfig&)> expect;  // applied to the blank account
  };
  // The port 66529 is 65536 + 993: cut to 16 bits it would pass as 993, so the case expects no
  // port at all, while 65535 is the largest one accepted. An array in place of the object counts
  // as no settings. An id, an account type or TLS switches sent by the page are ignored, so the id
  // stays generated and TLS stays on.
  const Case cases[] = {
      {"{}", [](AccountConfig&) {}},
      {"[1,2]", [](AccountConfig&) {}},
      {R"({"imap_port":993,"smtp_port":587})",
       [](AccountConfig& c) {
         c.imap_port = 993;
         c.smtp_port = 587;
       }},
      // Strings, fractions and signs are no port; neither is a number beyond 16 bits.
      {R"({"imap_port":"993","smtp_port":993.0})", [](AccountConfig&) {}},
      {R"({"imap_port":-1,"smtp_port":65536})", [](AccountConfig&) {}},
      {R"({"imap_port":66529,"smtp_port":65535})", [](AccountConfig& c) { c.smtp_port = 65535; }},
      {R"({"caldav_url":"","carddav_url":"","imap_host":"","smtp_host":"","smime_p12_path":""})",
       [](AccountConfig& c) {
         // An empty string is not treated alike for all keys. The hosts and the certificate path
         // keep it as a value, while the two DAV addresses in the same input end up unset, as do
         // the OAuth settings in the next case.
         c.imap_host = "";
         c.smtp_host = "";
         c.smime_p12_path = "";
       }},
      {R"({"oauth2_token":"","oauth2_refresh_token":"","oauth2_client_id":"","oauth2_client_secret":"",)"
       R"("oauth2_token_url":"","smime_p12_password":"","password":""})",
       [](AccountConfig& c) { c.smime_p12_password = ""; }},
      {R"({"id":"mine","account_type":"other","imap_tls":false,"smtp_tls":false,"zenro_url":"https://z",)"
       R"("name":7,"email":null,"oauth2_token_expires_at":-5})",
       [](AccountConfig&) {}},
      {R"({"name":"Work","email":"me@example.org","imap_host":" imap.example.org","imap_port":143,)"
       R"("smtp_host":"smtp.example.org","caldav_url":"https://dav/cal","carddav_url":"https://dav/card",)"
       R"("username":"me","password":" pw ","oauth2_token":"t","oauth2_refresh_token":"r",)"
       R"("oauth2_token_expires_at":1700000000,"oauth2_client_id":"cid","oauth2_client_secret":"cs",)"
       R"("oauth2_token_url":"https://oauth2.googleapis.com/token","smime_p12_path":"/k.p12",)"
       R"("smime_p12_password":"kp"})",
       [](AccountConfig& c) {
         // The full set of settings in one input. The space before the host and those around the
         // password must survive, which shows that values are taken without trimming.
         c.name = "Work";
         c.email = "me@example.org";
         c.imap_host = " imap.example.org";
         c.imap_port = 143;
         c.smtp_host = "smtp.example.org";
         c.caldav_url = "https://dav/cal";
         c.carddav_url = "https://dav/card";
         c.username = "me";
         c.password = " pw ";
         c.oauth2_token = "t";
         c.oauth2_refresh_token = "r";
         c.oauth2_token_expires_at = 1700000000;
         c.oauth2_client_id = "cid";
         c.oauth2_client_secret = "cs";
         c.oauth2_token_url = "https://oauth2.googleapis.com/token";
         c.smime_p12_path = "/k.p12";
         c.smime_p12_password = "kp";
       }},
  };
  // The fixed 4 is the version digit of a random UUID, and the group after it must begin with 8,
  // 9, a or b, the standard variant.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    std::string id = add(c.config);
    EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id;
    // insert() reports false in its second member when the id is already in the set, so a repeated
    // id fails here.
    EXPECT_TRUE(ids.insert(id).second) << "id given twice: " << id;
    AccountConfig expected = blank_account(id);
    c.expect(expected);
    // An empty optional compares unequal to a plain config, so a missing account shows up as a
    // failed comparison and not as a crash.
    EXPECT_EQ(registered(id), expected);
    EXPECT_EQ(stored(id), expected);
    // Without a port the adapter takes the usual ones.
    const auto& mail = static_cast<imap::ImapAdapter&>(*state->account_map->map.at(id).mail);
    // The config itself keeps the port unset and the default is applied in the adapter. The first
    // case therefore expects 993 and 587, and the one with an SMTP port of 65535 expects 993 and
    // 65535.
    EXPECT_EQ(mail.imap_port, expected.imap_port.value_or(993));
    EXPECT_EQ(mail.smtp_port, expected.smtp_port.value_or(587));
  }
  // The same settings again make another account.
  EXPECT_NE(add("{}"), add("{}"));
  // The ten cases and the two extra accounts just added make 12 entries; fewer would mean that one
  // account had replaced another.
  EXPECT_EQ(state->account_map->map.size(), std::size(cases) + 2);
}

// Follows five secrets with distinct values, so that each can be searched for in the stored row,
// the keyring entry and the listing.
TEST_F(AccountCommands, SecretsLiveInTheKeyringAndNeverReachTheListing) {
  const std::string id = add(R"({"name":"S","password":"pw1","oauth2_token":"tok1","oauth2_refresh_token":"ref1",)"
                             R"("oauth2_client_secret":"cs1","smime_p12_password":"kp1"})");
  const std::string row = row_text(id);
  for (const char* secret : {"pw1", "tok1", "ref1", "cs1", "kp1"}) EXPECT_EQ(row.find(secret), std::string::npos);
  // The row keeps the secret fields but empties them: the password becomes an empty string and the
  // optional ones null. The match across neighbouring fields also fixes their order.
  EXPECT_NE(row.find(R"("password":"","oauth2_token":null,"oauth2_refresh_token":null,)"), std::string::npos) << row;
  EXPECT_NE(row.find(R"("oauth2_client_secret":null,)"), std::string::npos) << row;
  EXPECT_NE(row.find(R"("smime_p12_password":null})"), std::string::npos) << row;
  // The five secrets share one keyring entry as a JSON object, compared here as exact text, so
  // renaming or reordering its keys breaks this test.
  EXPECT_EQ(*desktop::get_credential(account_secrets_key(id)),
            R"({"password":"pw1","oauth2_token":"tok1","oauth2_refresh_token":"ref1",)"
            R"("oauth2_client_secret":"cs1","smime_p12_password":"kp1"})");
  // A secret that is present but empty. The listing below must report it as not set, so the has_
  // flags depend on content and not on presence.
  const std::string bare = add(R"({"name":"B","smime_p12_password":""})");

  const std::string listing = call("imap_list_accounts", "{}");
  ASSERT_EQ(listing.rfind("ok: [", 0), 0u) << listing;
  // The key names are searched with both quotes. "has_password" contains password" but not
  // "password", so the flags do not trigger a false match.
  for (const char* text : {"pw1", "tok1", "ref1", "cs1", "kp1", "\"password\"", "\"oauth2_token\"",
                           "\"oauth2_refresh_token\"", "\"oauth2_client_secret\"", "\"smime_p12_password\""}) {
    EXPECT_EQ(listing.find(text), std::string::npos) << text;
  }
  json::Value listed = json::Value::parse(listing.substr(4));
  ASSERT_EQ(listed.size(), 2u);
  std::map<std::string, json::Value> by_id;
  // Indexed by id, because the test takes no particular order of the listing for granted.
  for (const auto& account : listed) by_id[account["id"]] = account;
  const std::vector<std::string> has = {"has_password", "has_oauth2_token", "has_oauth2_refresh_token",
                                        "has_oauth2_client_secret", "has_smime_p12_password"};
  for (const auto& key : has) {
    EXPECT_EQ(by_id[id][key], true) << key;
    EXPECT_EQ(by_id[bare][key], false) << key;
  }
  // The expected entry is the registered config as JSON with the five secrets taken out and five
  // flags put in, so the other settings must reach the page unchanged.
  json::Value expected = records::account_config_to_json(*registered(id));
  for (const char* key :
       {"password", "oauth2_token", "oauth2_refresh_token", "oauth2_client_secret", "smime_p12_password"}) {
    expected.erase(key);
  }
  for (const auto& key : has) expected[key] = true;
  EXPECT_EQ(by_id[id], expected);
  EXPECT_EQ(by_id[bare]["smime_p12_path"], nullptr);
  EXPECT_EQ(listed_account_json(blank_account("x"))["imap_tls"], true);
}

TEST_F(AccountCommands, UpdateKeepsClearsOrReplacesEachSecret) {
  const std::string id = add(R"({"name":"U","password":"pw1","oauth2_token":"tok1","oauth2_refresh_token":"ref1",)"
                             R"("oauth2_client_secret":"cs1","smime_p12_password":"kp1"})");
  {
    // The token is refreshed in the background after registration.
    auto db = open_accounts_db();
    // Saved past the commands, so the map still holds tok1 while the file holds tok2. The update
    // must keep tok2; taking kept secrets from the map would bring back the outdated token.
    AccountConfig refreshed = *stored(id);
    refreshed.oauth2_token = "tok2";
    save_account(*db, refreshed);
  }
  // Gives each secret a different treatment: the empty password and the number 7 keep the old
  // values, the token left out is kept too, null clears the refresh token, and cs2 replaces cs1.
  const std::string update = R"({"accountId":")" + id +
                             R"(","config":{"name":"U2","imap_host":"h","password":"","oauth2_refresh_token":null,)"
                             R"("oauth2_client_secret":"cs2","smime_p12_password":7}})";
  EXPECT_EQ(call("imap_update_account", update), "ok: null");
  AccountConfig expected = blank_account(id);
  expected.name = "U2";
  expected.imap_host = "h";
  expected.password = "pw1";
  expected.oauth2_token = "tok2";
  expected.oauth2_client_secret = "cs2";
  expected.smime_p12_password = "kp1";
  EXPECT_EQ(registered(id), expected);
  EXPECT_EQ(stored(id), expected);
  // The adapter behind the entry has to change along with the config, or later mail operations
  // would go on using the old host.
  EXPECT_EQ(static_cast<imap::ImapAdapter&>(*state->account_map->map.at(id).mail).imap_host, "h");

  // null clears the password to empty; a new value replaces.
  EXPECT_EQ(
      call("imap_update_account", R"({"accountId":")" + id + R"(","config":{"password":null,"oauth2_token":"t3"}})"),
      "ok: null");
  EXPECT_EQ(registered(id)->password, "");
  EXPECT_EQ(registered(id)->oauth2_token, "t3");
  EXPECT_EQ(stored(id)->password, "");
  // The second update does not mention the client secret, so the value set by the first one stays.
  EXPECT_EQ(stored(id)->oauth2_client_secret, "cs2");

  // An id nobody registered still gets its row.
  EXPECT_EQ(call("imap_update_account", R"({"accountId":"ghost","config":{"name":"G","password":"gp"}})"),
            "err: account not found");
  // The error answer does not mean that nothing was written. The map stays without the id, but the
  // row and its password are stored, as the comparison below shows.
  EXPECT_FALSE(registered("ghost"));
  AccountConfig ghost = blank_account("ghost");
  ghost.name = "G";
  ghost.password = "gp";
  EXPECT_EQ(stored("ghost"), ghost);
  EXPECT_EQ(call("imap_update_account", R"({"accountId":"ghost"})"),
            "err: invalid args `config` for command `imap_update_account`: command imap_update_account missing "
            "required key config");
}

// Removal has to reach four places: the map, the row, the keyring entry and the cache database
// with its side files.
TEST_F(AccountCommands, RemoveForgetsRowSecretsAndCacheFile) {
  const std::string id = add(R"({"name":"R","password":"pw"})");
  {
    // Opening the cache creates the account's database file. The block closes it again before the
    // side files are planted, so SQLite does not tidy them away or use them.
    auto cache = imap::open_mail_cache(id);
    ASSERT_TRUE(cache);
  }
  // As a crash would leave them.
  for (const char* suffix : {".db-wal", ".db-shm"}) std::ofstream(cache_dir() / (id + suffix)) << "left";
  ASSERT_TRUE(std::filesystem::exists(cache_dir() / (id + ".db")));
  // The keyring answers an empty string for an entry that does not exist, so this proves there is
  // something to remove before the same lookup is expected to be empty.
  ASSERT_NE(*desktop::get_credential(account_secrets_key(id)), "");

  EXPECT_EQ(call("imap_remove_account", R"({"accountId":")" + id + "\"}"), "ok: null");
  EXPECT_FALSE(registered(id));
  EXPECT_EQ(row_text(id), "<none>");
  EXPECT_EQ(*desktop::get_credential(account_secrets_key(id)), "");
  for (const char* suffix : {".db", ".db-wal", ".db-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / (id + suffix))) << suffix;
  }
  // The first call took the id out of the map, so a repeated removal is an error and not a silent
  // success.
  EXPECT_EQ(call("imap_remove_account", R"({"accountId":")" + id + "\"}"), "err: account not found");

  // Ids that name no cache file of their own delete nothing.
  std::ofstream(cache_dir().parent_path() / "victim.db") << "keep";
  // With ".db" appended, "../victim" would lead to the file planted one directory up, and
  // "accounts" to the accounts file itself, which lies in the cache directory. Both files must
  // still exist after the loop.
  for (const char* other : {"../victim", "accounts", "..", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(call("imap_remove_account", R"({"accountId":")" + std::string(other) + "\"}"), "err: account not found");
  }
  EXPECT_TRUE(std::filesystem::exists(cache_dir().parent_path() / "victim.db"));
  EXPECT_TRUE(std::filesystem::exists(cache_dir() / "accounts.db"));
  // Adding and reading back one more account shows that the accounts file still works, not merely
  // that it exists.
  EXPECT_TRUE(stored(add("{}")));
}

TEST_F(AccountCommands, WithoutTheAccountsFileChangesHoldForTheRun) {
  // A file where the cache directory should be: nothing can be opened.
  std::filesystem::create_directories(cache_dir().parent_path());
  // The regular file blocks the path, so the directory can't be created there and opening the
  // database fails.
  std::ofstream(cache_dir()) << "not a directory";
  ASSERT_FALSE(open_accounts_db());

  const std::string id = add(R"({"name":"Run","password":"pw","oauth2_token":"tok"})");
  ASSERT_TRUE(registered(id));
  // With no row to belong to, the secrets are not put into the keyring either; they exist only in
  // the registered entry.
  EXPECT_EQ(*desktop::get_credential(account_secrets_key(id)), "");
  // The secrets kept come from the registered account.
  EXPECT_EQ(call("imap_update_account", R"({"accountId":")" + id + R"(","config":{"name":"Run2"}})"), "ok: null");
  EXPECT_EQ(registered(id)->name, "Run2");
  EXPECT_EQ(registered(id)->password, "pw");
  EXPECT_EQ(registered(id)->oauth2_token, "tok");
  json::Value listed = ok_json("imap_list_accounts", "{}");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["has_password"], true);
  EXPECT_EQ(call("imap_remove_account", R"({"accountId":")" + id + "\"}"), "ok: null");
  EXPECT_EQ(ok_json("imap_list_accounts", "{}"), json::Value::array());
  // The blocking file must still be there, so none of the commands replaced it with a directory to
  // get their work done.
  EXPECT_TRUE(std::filesystem::is_regular_file(cache_dir()));
}

// Needs no server, since the choice of mailboxes is a plain function of the listing's result.
TEST(WatchedMailboxes, EverySelectableMailboxOrInboxAfterAFailedListing) {
  auto list = [](std::string name, std::vector<std::string> attributes) {
    imap::ListData d;
    d.name = std::move(name);
    d.attributes = std::move(attributes);
    d.delimiter = "/";
    return d;
  };
  using Listing = Result<std::vector<imap::ListData>>;
  // A failed listing and an empty one differ: after an error INBOX is assumed to exist, while a
  // successful listing without entries gives nothing to watch.
  EXPECT_EQ(watched_mailboxes(Listing(error("LIST: no response: down"))), std::vector<std::string>{"INBOX"});
  EXPECT_EQ(watched_mailboxes(Listing(std::vector<imap::ListData>{})), std::vector<std::string>{});
  // The \Noselect attribute is matched without regard to case, which drops both "Parent" and
  // "Old". A child of a dropped mailbox stays, the order is kept, and names pass through in the
  // encoding the server uses.
  EXPECT_EQ(watched_mailboxes(Listing(std::vector<imap::ListData>{
                list("INBOX", {"\\HasNoChildren"}), list("Parent", {"\\Noselect", "\\HasChildren"}),
                list("Parent/&AMQ-rger", {}), list("Old", {"\\NOSELECT"}), list("Sent", {"\\Sent"})})),
            (std::vector<std::string>{"INBOX", "Parent/&AMQ-rger", "Sent"}));
}

// Started by the first call, so a run of tests that never ask for it starts no server. The peer is
// never deleted and stays up for watchers that outlive their test.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    for (const char* user : {"added"}) p->add_user(user, "pw");
    return p;
  }();
  return *peer;
}

// Logs in as a separate client, creates the mailboxes and then appends the given number of
// identical messages to INBOX.
void deliver(const std::string& user, const std::vector<std::string>& create, int inbox_messages) {
  // Built outside the coroutine: GCC 12 cannot take braced lists there.
  const imap::ImapPoolSettings login{"localhost", dovecot().port(), user, "pw", std::nullopt};
  // The lambda and what it captures by reference last only until the end of this statement, so
  // run() has to finish the coroutine before it returns.
  imap::testing::run([&]() -> asio::awaitable<void> {
    auto session = co_await imap::imap_connect_tls(login);
    EXPECT_TRUE(session.ok());
    // A GoogleTest ASSERT would use a plain return, which a coroutine does not allow; hence an
    // EXPECT followed by co_return.
    if (!session.ok()) co_return;
    for (const auto& mailbox : create) EXPECT_TRUE((co_await imap::create_mailbox(**session, mailbox)).ok());
    const std::vector<std::string> none;
    for (int i = 0; i < inbox_messages; ++i) {
      auto appended = co_await imap::append(**session, "INBOX", none, std::nullopt,
                                            "From: a@example.org\r\nSubject: hi\r\n\r\nbody\r\n");
      EXPECT_TRUE(appended.ok());
    }
    (*session)->close();
  }());
}

// The attributes the server lists for one mailbox.
std::vector<std::string> listed_attributes(const std::string& user, const std::string& mailbox) {
  const imap::ImapPoolSettings login{"localhost", dovecot().port(), user, "pw", std::nullopt};
  return imap::testing::run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto session = co_await imap::imap_connect_tls(login);
    // The error text travels back as the only element, so a failed comparison in the test prints
    // the reason.
    if (!session.ok()) co_return std::vector<std::string>{session.error()};
    auto listed = co_await imap::imap_list_all(**session);
    (*session)->close();
    if (!listed.ok()) co_return std::vector<std::string>{listed.error()};
    for (const auto& entry : *listed) {
      if (entry.name == mailbox) co_return entry.attributes;
    }
    // A mailbox that is not listed gives the same empty result as one listed without attributes.
    co_return std::vector<std::string>{};
  }());
}

// Counts at most 100 messages, and a cache that can't be opened counts as 0.
size_t cached_inbox(const std::string& id) {
  auto db = imap::open_mail_cache(id);
  return db ? imap::query_cached_messages(*db, "INBOX", 100).size() : 0;
}

// The next event texts until none comes for `quiet`.
std::set<std::string> drain(imap::testing::EventInbox& events, std::chrono::milliseconds quiet) {
  // Each event restarts the wait, so the call lasts at least `quiet` and ends only after a full
  // pause. Repeated texts collapse in the set.
  std::set<std::string> seen;
  while (auto text = events.next(quiet)) seen.insert(*text);
  return seen;
}

TEST_F(AccountCommands, AddedAccountIsIndexedAndWatchedOnEverySelectableMailbox) {
  // The mailboxes and the message must exist before the account is added, because its first
  // listing and indexing pass follow from the command.
  deliver("added", {"Work", "Parent/Child"}, 1);
  // Never freed: the watchers go on running on the executor after the test body has ended.
  static auto* threads = new asio::thread_pool(1);
  imap::testing::EventInbox events(*threads, state->event_sender);

  const std::string id = add(R"({"name":"A","imap_host":"localhost","imap_port":)" + std::to_string(dovecot().port()) +
                             R"(,"username":"added","password":"pw"})");
  ASSERT_TRUE(registered(id));  // when the command answers
  // Dovecot makes the special-use mailboxes itself; "Parent" only holds "Child".
  std::set<std::string> expected;
  for (const char* mailbox : {"INBOX", "Work", "Parent/Child", "Archive", "Drafts", "Junk", "Sent", "Trash"}) {
    expected.insert(imap::connection_made_event(id, mailbox));
  }
  std::set<std::string> seen;
  // Counts distinct events, as the watchers may connect in any order. A wait that runs out ends
  // the loop, and the comparison below then shows which mailboxes are absent.
  while (seen.size() < expected.size()) {
    auto text = events.next();
    if (!text) break;
    seen.insert(*text);
  }
  EXPECT_EQ(seen, expected);
  // Two quiet seconds rule out a ninth connection in that time, for instance one for "Parent".
  EXPECT_EQ(drain(events, 2s), std::set<std::string>{});
  const std::vector<std::string> parent = {"\\Noselect", "\\HasChildren"};
  EXPECT_EQ(listed_attributes("added", "Parent"), parent);
  // The message delivered before the account was added has reached the local cache through the
  // first pass.
  EXPECT_EQ(cached_inbox(id), 1u);

  // The watchers report what arrives; one that was still connecting counts
  // it on its SELECT, so deliver until one is reported.
  const std::string new_mail = imap::mailbox_event(id, "INBOX", 1);
  bool reported = false;
  // Up to five rounds, each delivering one message and then reading events until the expected one
  // comes or three seconds pass without any. Other events are skipped.
  for (int round = 0; round < 5 && !reported; ++round) {
    deliver("added", {}, 1);
    while (auto text = events.next(3s)) {
      // The single = stores the result of the comparison; break then leaves the inner loop and the
      // flag ends the outer one.
      if ((reported = *text == new_mail)) break;
    }
  }
  EXPECT_TRUE(reported);
}

TEST_F(AccountCommands, AFailedListingWatchesInboxAlone) {
  // The login succeeds and only LIST is refused, so the account is reachable but its mailboxes
  // stay unknown.
  imap::testing::ScriptedImapPeer refusing(R"({"login": ["u", "p"], "replies": {"LIST": ["NO not today"]}})");
  static auto* threads = new asio::thread_pool(1);
  imap::testing::EventInbox events(*threads, state->event_sender);
  const std::string id = add(R"({"imap_host":"localhost","imap_port":)" + std::to_string(refusing.port()) +
                             R"(,"username":"u","password":"p"})");
  EXPECT_EQ(events.next(), imap::connection_made_event(id, "INBOX"));
  EXPECT_EQ(drain(events, 2s), std::set<std::string>{});
}

TEST_F(AccountCommands, ANewPasswordIsUsedByTheNextOperation) {
  // The scripted server refuses a wrong password at once, where Dovecot
  // makes every later login from the address wait longer.
  imap::testing::ScriptedImapPeer server(R"({"login": ["changed", "pw"]})");
  // Shared by the add and both updates, so that the password is the only setting that matters
  // between the searches.
  const std::string settings =
      R"("imap_host":"localhost","imap_port":)" + std::to_string(server.port()) + R"(,"username":"changed")";
  const std::string id = add(R"({"name":"C",)" + settings + R"(,"password":"wrong"})");
  // A search on the server, which has no cache to fall back on.
  const std::string search = R"({"accountId":")" + id + R"(","q":"ALL","field":"raw","mailbox":"INBOX"})";
  const std::string refused = call("imap_search_messages", search);
  EXPECT_EQ(refused.rfind("err: IMAP login: ", 0), 0u) << refused;
  EXPECT_EQ(call("imap_update_account", R"({"accountId":")" + id + R"(","config":{"name":"C",)" + settings + "}}"),
            "ok: null");
  // Comparing with the whole earlier answer shows that the update without a password neither
  // cleared nor changed the wrong one.
  EXPECT_EQ(call("imap_search_messages", search), refused);  // the stored password kept
  EXPECT_EQ(call("imap_update_account",
                 R"({"accountId":")" + id + R"(","config":{"name":"C",)" + settings + R"(,"password":"pw"}})"),
            "ok: null");
  // The changed password must take effect without a restart. An empty list means that the login
  // worked and the search found nothing.
  EXPECT_EQ(call("imap_search_messages", search), "ok: []");
}

}  // namespace
}  // namespace norva::accounts
