// The IDLE watcher of a saved account in the running program: started after
// the account's indexing pass, its events reach the page of every window.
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

void append_to_inbox(uint16_t port, int count) {
  // Built outside the co_await: GCC 12 cannot take braced lists there.
  const imap::ImapPoolSettings login{"localhost", port, "desk", "pw", std::nullopt};
  imap::testing::run([&]() -> asio::awaitable<void> {
    auto session = co_await imap::imap_connect_tls(login);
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

TEST(ImapEvents, ReachEveryWindowFromTheWatcherOfASavedAccount) {
  norva::testing::use_private_keyring();
  imap::testing::DovecotPeer dovecot;
  dovecot.add_user("desk", "pw");
  append_to_inbox(dovecot.port(), 2);

  RunDirs dirs;
  records::AccountConfig account;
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
    auto db = accounts::open_accounts_db();
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(db);
    accounts::save_account(*db, account);
  }

  FrameDriver driver(dirs);
  const auto log_path = dirs.tmp() / "norva-all-shell.log";
  ASSERT_TRUE(eventually([&] {
    return norva::testing::read_file(log_path).find("IDLE on INBOX") != std::string::npos;
  })) << norva::testing::read_file(log_path);
  std::string log = norva::testing::read_file(log_path);
  auto indexed = log.find("] [BRIDGE] Indexed 2 messages for Desk\n");
  ASSERT_NE(indexed, std::string::npos) << log;
  EXPECT_NE(log.find("] [BRIDGE] IDLE on INBOX for Desk\n", indexed), std::string::npos) << log;

  ASSERT_EQ(driver.request({{"op", "open"}, {"label", "second"}, {"page", "index.html"}})["ok"], true);
  ASSERT_TRUE(eventually([&] {
    return driver.eval("second", "return location.protocol === 'norva:' && !!window.__norvaIpc;")["value"] == true;
  }));
  const char* listen = R"(
    window.imapEvents = [];
    window.__norvaIpc.addListener('imap_event', (e) => window.imapEvents.push(e.payload));
    return true;)";
  ASSERT_EQ(driver.eval("main", listen)["value"], true);
  ASSERT_EQ(driver.eval("second", listen)["value"], true);

  // The payload is the event text itself, as a string.
  const Json new_mail = imap::mailbox_event(account.id, "INBOX", 1);
  const std::string has_new_mail = "return window.imapEvents.includes(" + new_mail.dump() + ");";
  // The watcher may still be connecting: a message that arrives before its
  // SELECT is counted there, so append until one is reported.
  bool reported = false;
  for (int round = 0; round < 5 && !reported; ++round) {
    append_to_inbox(dovecot.port(), 1);
    reported = eventually([&] { return driver.eval("main", has_new_mail)["value"] == true; });
  }
  EXPECT_TRUE(reported) << driver.eval("main", "return window.imapEvents;").dump();
  EXPECT_TRUE(eventually([&] { return driver.eval("second", has_new_mail)["value"] == true; }));
}

}  // namespace
}  // namespace norva::app
