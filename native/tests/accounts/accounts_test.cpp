// Saved accounts across restarts: the accounts file on real SQLite with the
// secrets in gnome-keyring, restoring into the bridge state with its log
// lines, and the start-up indexing pass against Dovecot.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <mutex>

#include "accounts/accounts_db.hpp"
#include "accounts/bridge_state.hpp"
#include "accounts/bridge_task.hpp"
#include "desktop/secret_store.hpp"
#include "harness/keyring.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "support/event_inbox.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/stored_row.hpp"
#include "support/temp_dir.hpp"

namespace norva::accounts {
namespace {

using records::AccountConfig;
using testing::row_text;

// Follows saved accounts from the database and keyring back into a bridge state, and from there
// through the start-up pass that indexes and watches them. Log collects the lines this code emits,
// so the tests can check what was restored, skipped or failed. The fixture points the data
// directory at a temporary one, and its raw insert can plant rows that the normal save would not
// write. A restart is imitated by restoring into a new, empty state while file and keyring stay as
// they were.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogLine sink() {
    // Captures the plain this pointer, so the Log has to outlive whatever holds the sink.
    return [this](std::string_view tag, std::string_view message) {
      // The start-up pass runs on a pool with two threads, so lines may arrive from either of
      // them.
      std::lock_guard<std::mutex> hold(mutex);
      lines.push_back("[" + std::string(tag) + "] " + std::string(message));
    };
  }
};

class Accounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { norva::testing::use_private_keyring(); }
  void SetUp() override { setenv("XDG_DATA_HOME", data.path().c_str(), 1); }

  // Writes the text as given, past save_account, so secrets stay in the row and broken JSON is
  // possible. An existing row with the same id is replaced.
  void insert_row(const std::string& id, const std::string& text) {
    auto db = open_accounts_db();
    auto stmt = db->prepare("INSERT OR REPLACE INTO accounts (id, config_json) VALUES (?1, ?2)");
    // An ASSERT in a helper returns from the helper alone; the calling test would carry on after a
    // failure.
    ASSERT_TRUE(stmt->bind(1, id).bind(2, text).run().ok());
  }

  norva::testing::TempDir data;
};

// The secrets are built from the id, so a mix-up between accounts shows: "a1" gets pw-a1,
// refresh-a1 and p12-a1. The access token and the client secret stay unset and are saved as null.
AccountConfig account(const std::string& id, const std::string& name) {
  AccountConfig c;
  c.id = id;
  c.name = name;
  c.email = name + "@example.org";
  c.imap_host = "imap.example.org";
  c.username = name;
  c.password = "pw-" + id;
  c.oauth2_refresh_token = "refresh-" + id;
  c.smime_p12_password = "p12-" + id;
  return c;
}

TEST_F(Accounts, SavedAccountsComeBackWithTheirSecretsFromTheKeyring) {
  {
    auto db = open_accounts_db();
    ASSERT_TRUE(db.has_value());
    save_account(*db, account("a1", "ann"));
    save_account(*db, account("a2", "bob"));
  }
  for (const char* id : {"a1", "a2"}) {
    std::string row = row_text(id);
    EXPECT_EQ(row.find("pw-"), std::string::npos) << row;
    EXPECT_EQ(row.find("refresh-"), std::string::npos) << row;
    EXPECT_NE(row.find(R"("password":"")"), std::string::npos) << row;
  }
  // The key is spelled out here, which pins its form: a changed prefix would no longer find the
  // secrets of accounts saved before.
  EXPECT_EQ(*desktop::get_credential("account-secrets:a1"),
            R"({"password":"pw-a1","oauth2_token":null,"oauth2_refresh_token":"refresh-a1",)"
            R"("oauth2_client_secret":null,"smime_p12_password":"p12-a1"})");

  // A restart: a fresh state from the file and the keyring.
  BridgeState state;
  Log log;
  restore_accounts(state.account_map->map, log.sink());
  ASSERT_EQ(state.account_map->map.size(), 2u);
  const AccountEntry* ann = find_account(state.account_map->map, "a1");
  ASSERT_NE(ann, nullptr);
  // The whole config is compared, secrets included, so what the row leaves out must have been put
  // back from the keyring.
  EXPECT_EQ(ann->config, account("a1", "ann"));
  EXPECT_EQ(static_cast<imap::ImapAdapter&>(*ann->mail).password, "pw-a1");
  // Ids are looked up with regard to case.
  EXPECT_EQ(find_account(state.account_map->map, "A1"), nullptr);
  // One line with the total and one for each of the two accounts.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "[BRIDGE] Loaded 2 saved accounts");

  auto db = open_accounts_db();
  // Deleting the row also empties its keyring entry, while the secrets of the other account
  // remain.
  delete_account_row(*db, "a2");
  EXPECT_EQ(row_text("a2"), "<none>");
  EXPECT_EQ(*desktop::get_credential("account-secrets:a2"), "");
  EXPECT_FALSE(load_account(*db, "a2").has_value());
  EXPECT_EQ(load_account(*db, "a1")->password, "pw-a1");
}

TEST_F(Accounts, RowsOfAnEarlierVersionAndRowsThatDoNotParse) {
  AccountConfig old = account("old", "olga");
  // The row text as an earlier version wrote it, secrets inline.
  std::string text = records::account_config_to_text(old);
  // The 13 characters replaced are "password":"" with its quotes: ten for the quoted key, one for
  // the colon and two for the empty value.
  text.replace(text.find(R"("password":"")"), 13, R"("password":"inline-pw")");
  insert_row("old", text);
  // Valid JSON that lacks most settings, next to a row that is no JSON at all. Both are skipped,
  // and neither is counted or logged by the restore below.
  insert_row("bad", R"({"id":"bad","name":"broken"})");
  insert_row("worse", "not json at all");

  BridgeState state;
  Log log;
  restore_accounts(state.account_map->map, log.sink());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[BRIDGE] Loaded 1 saved accounts",
                                                 "[BRIDGE]   Restoring: olga (olga@example.org)"}));
  const AccountEntry* entry = find_account(state.account_map->map, "old");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->config.password, "inline-pw");

  // Its next save moves the secret out of the row.
  auto db = open_accounts_db();
  save_account(*db, entry->config);
  // The password now has to come from the keyring, as the load on the next line confirms.
  EXPECT_EQ(row_text("old").find("inline-pw"), std::string::npos);
  EXPECT_EQ(load_account(*db, "old")->password, "inline-pw");
  EXPECT_NE(row_text("bad"), "<none>");  // a skipped row stays untouched
}

TEST_F(Accounts, NothingSavedLogsNothingAndRegistrationReplacesById) {
  BridgeState state;
  Log log;
  restore_accounts(state.account_map->map, log.sink());
  // With no accounts there is not even a line saying that 0 were loaded, though the database file
  // has been created by the attempt.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(state.account_map->map.empty());
  EXPECT_TRUE(std::filesystem::exists(data.path() / "norva/imap-cache/accounts.db"));

  AccountMap map;
  EXPECT_EQ(register_account(map, account("x", "first")), "x");
  AccountConfig newer = account("x", "second");
  newer.imap_port = 1993;
  // Same id, so the entry is replaced together with its mail adapter; the port checked below would
  // otherwise still be the unset one's default.
  register_account(map, newer);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("x").config.name, "second");
  EXPECT_EQ(static_cast<imap::ImapAdapter&>(*map.at("x").mail).imap_port, 1993);
  EXPECT_EQ(collect_accounts(map), std::vector<AccountConfig>{newer});
}

TEST_F(Accounts, BridgeTaskIndexesEachAccountAndGoesOnAfterAFailure) {
  imap::testing::DovecotPeer dovecot;
  dovecot.add_user("indexed", "pw");
  // Accepts the login but refuses LIST, so the failure arises in the pass itself and not in
  // connecting.
  imap::testing::ScriptedImapPeer refusing(R"({"login": ["user", "secret"], "replies": {"LIST": ["NO not today"]}})");

  auto state = std::make_shared<BridgeState>();
  AccountConfig good = account("good", "Good");
  good.imap_host = "localhost";
  good.imap_port = dovecot.port();
  good.username = "indexed";
  good.password = "pw";
  AccountConfig bad = account("bad", "Bad");
  bad.imap_host = "localhost";
  bad.imap_port = refusing.port();
  bad.username = "user";
  bad.password = "secret";
  register_account(state->account_map->map, good);
  register_account(state->account_map->map, bad);

  Log log;
  // The program's pools keep their sessions (and their executor) to the end
  // of the process, as in the program; so do the watchers.
  static auto* threads = new asio::thread_pool(2);
  // Has to listen before the task runs, or the first connection events could be missed.
  imap::testing::EventInbox events(*threads, state->event_sender);
  imap::testing::run(*threads, bridge_task(state, state->event_sender, log.sink()));
  // Each account's watcher starts right after its pass, also after a failed one.
  ASSERT_EQ(log.lines.size(), 4u);
  // The accounts may be handled in either order, but the two lines of one account belong together.
  // If the first line is not about Bad, the halves change places: Good, Good, Bad, Bad becomes
  // Bad, Bad, Good, Good.
  if (log.lines[0].find("Bad") == std::string::npos)
    std::swap_ranges(log.lines.begin(), log.lines.begin() + 2, log.lines.begin() + 2);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"[BRIDGE] Index failed for Bad: LIST: no response: not today",
                                      "[BRIDGE] IDLE on INBOX for Bad", "[BRIDGE] Indexed 0 messages for Good",
                                      "[BRIDGE] IDLE on INBOX for Good"}));
  std::vector<std::optional<std::string>> connected{events.next(), events.next()};
  // The watchers connect independently, so the events are sorted before comparing. An event that
  // never came is an empty optional, which sorts first and fails the comparison.
  std::sort(connected.begin(), connected.end());
  EXPECT_EQ(connected, (std::vector<std::optional<std::string>>{imap::connection_made_event("bad", "INBOX"),
                                                                imap::connection_made_event("good", "INBOX")}));
}

}  // namespace
}  // namespace norva::accounts
