// The IDLE watchers in the running program: a saved account's, started after
// its indexing pass, and an account's added from the page; their events
// reach the page of every window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <thread>

#include "accounts/accounts_db.hpp"
#include "harness/frame_driver.hpp"
#include "harness/keyring.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/idle/imap_event.hpp"
#include "imap/pool/imap_pool.hpp"
#include "support/peers.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::eventually;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

// Delivers mail over a session of its own, apart from the watcher's, so that the watcher learns of
// it from the server as it would of any new message.
void append_to_inbox(uint16_t port, int count) {
  // Built outside the co_await: GCC 12 cannot take braced lists there.
  const imap::ImapPoolSettings login{"localhost", port, "desk", "pw", std::nullopt};
  imap::testing::run([&]() -> asio::awaitable<void> {
    auto session = co_await imap::imap_connect_tls(login);
    // EXPECT with an explicit co_return, because ASSERT expands to a plain return, which a
    // coroutine may not contain. The error text is read only when there is one.
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error());
    if (!session.ok()) co_return;
    const std::vector<std::string> no_flags;
    for (int i = 0; i < count; ++i) {
      auto appended = co_await imap::append(**session, "INBOX", no_flags, std::nullopt,
                                            "From: a@example.org\r\nSubject: hello\r\n\r\nbody\r\n");
      EXPECT_TRUE(appended.ok()) << (appended.ok() ? "" : appended.error());
    }
  }());
}

// Collects the "imap_event" payloads of the window's page.
bool listen(FrameDriver& driver, const std::string& window) {
  // The list starts empty on each call, and events sent before the listener exists are not seen.
  // Call this before causing the events to wait for.
  const char* script = R"(
    window.imapEvents = [];
    window.__norvaIpc.addListener('imap_event', (e) => window.imapEvents.push(e.payload));
    return true;)";
  // A script that fails has no true value, so the caller gets false.
  return driver.eval(window, script)["value"] == true;
}

// The payload is the event text itself, as a string.
std::string has_event(const Json& text) { return "return window.imapEvents.includes(" + text.dump() + ");"; }

// The watcher may still be connecting: a message that arrives before its
// SELECT is counted there, so append until one is reported.
bool reported_after_appends(FrameDriver& driver, uint16_t port, const std::string& has_new_mail) {
  // Up to five rounds of one message and five seconds each. Appending one at a time matters: the
  // expected event reports a count of 1, while two messages arriving together could be reported as
  // 2.
  for (int round = 0; round < 5; ++round) {
    append_to_inbox(port, 1);
    // The page's list keeps everything it received, so an event from an earlier round that arrives
    // late still counts.
    if (eventually([&] { return driver.eval("main", has_new_mail)["value"] == true; }, std::chrono::seconds(5)))
      return true;
  }
  return false;
}

TEST(ImapEvents, ReachEveryWindowFromTheWatcherOfASavedAccount) {
  norva::testing::use_private_keyring();
  imap::testing::DovecotPeer dovecot;
  dovecot.add_user("desk", "pw");
  // Delivered before the program starts, which fixes the number in the "Indexed 2 messages" line
  // below.
  append_to_inbox(dovecot.port(), 2);

  RunDirs dirs;
  records::AccountConfig account;
  // Fixed in advance because the expected event text is built from this id.
  account.id = "4f6c9a52-3b1e-4d7a-9c1f-2a8e5b7d0c13";
  account.name = "Desk";
  account.email = "desk@example.org";
  account.imap_host = "localhost";
  account.imap_port = dovecot.port();
  account.username = "desk";
  account.password = "pw";
  {
    // Saved into the program's data directory, where it will look.
    setenv("XDG_DATA_HOME", (dirs.home() / ".local/share").c_str(), 1);
    // Takes no path and finds its directory through the environment, so the variable is set just
    // around this call. The handle goes away at the end of the block, before the program opens the
    // same database.
    auto db = accounts::open_accounts_db();
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(db);
    accounts::save_account(*db, account);
  }

  // Started after the account is saved, as it is startup that indexes saved accounts and begins to
  // watch them.
  FrameDriver driver(dirs);
  const auto log_path = dirs.tmp() / "norva-all-shell.log";
  // The IDLE line is the last one needed. Once it is there, a single read of the log serves both
  // checks below.
  ASSERT_TRUE(eventually([&] {
    return norva::testing::read_file(log_path).find("IDLE on INBOX") != std::string::npos;
  })) << norva::testing::read_file(log_path);
  std::string log = norva::testing::read_file(log_path);
  auto indexed = log.find("] [BRIDGE] Indexed 2 messages for Desk\n");
  ASSERT_NE(indexed, std::string::npos) << log;
  // The search starts at the indexing line, so an IDLE line written before it would not be found.
  // This is what proves the order.
  EXPECT_NE(log.find("] [BRIDGE] IDLE on INBOX for Desk\n", indexed), std::string::npos) << log;

  ASSERT_EQ(driver.request({{"op", "open"}, {"label", "second"}, {"page", "index.html"}})["ok"], true);
  // The new window loads in its own time, and adding a listener before the bridge exists would
  // throw.
  ASSERT_TRUE(eventually([&] {
    return driver.eval("second", "return location.protocol === 'norva:' && !!window.__norvaIpc;")["value"] == true;
  }));
  // Both pages listen before the first message is appended, since an event is not repeated for a
  // late listener.
  ASSERT_TRUE(listen(driver, "main"));
  ASSERT_TRUE(listen(driver, "second"));

  const std::string has_new_mail = has_event(imap::mailbox_event(account.id, "INBOX", 1));
  EXPECT_TRUE(reported_after_appends(driver, dovecot.port(), has_new_mail))
      << driver.eval("main", "return window.imapEvents;").dump();
  // Nothing more is appended here: the event that reached the main window must reach this one too.
  EXPECT_TRUE(eventually([&] { return driver.eval("second", has_new_mail)["value"] == true; }));
}

TEST(ImapEvents, AnAccountAddedFromThePageIsWatchedAtOnce) {
  norva::testing::use_private_keyring();
  imap::testing::DovecotPeer dovecot;
  dovecot.add_user("desk", "pw");
  RunDirs dirs;
  FrameDriver driver(dirs);
  // Done before the account is added, as its watcher may report at any moment after that.
  ASSERT_TRUE(listen(driver, "main"));
  // The configuration carries no id. The program assigns one, and the answer is where the test
  // learns it.
  Json added =
      driver.invoke("main", "imap_add_account",
                    "{config: {name: 'Desk', imap_host: 'localhost', imap_port: " + std::to_string(dovecot.port()) +
                        ", username: 'desk', password: 'pw'}}");
  ASSERT_EQ(added["ok"], true) << added.dump();
  const std::string id = added["value"]["id"];
  Json listed = driver.invoke("main", "imap_list_accounts", "{}");
  ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["value"][0]["id"], id);
  // The listing says that a password is stored; the test looks at this flag, not at the password.
  EXPECT_EQ(listed["value"][0]["has_password"], true);
  // Matching on the returned id shows that the watcher belongs to the new account, with no restart
  // in between.
  EXPECT_TRUE(reported_after_appends(driver, dovecot.port(), has_event(imap::mailbox_event(id, "INBOX", 1))))
      << driver.eval("main", "return window.imapEvents;").dump();
}

}  // namespace
}  // namespace norva::app
