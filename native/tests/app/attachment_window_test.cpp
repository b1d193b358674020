// The attachment scheme in the real window: the page fetches and shows a
// part of a message in Dovecot, failures answer 404 with their text and one
// log line each, and serving leaves the message unread.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "accounts/accounts_db.hpp"
#include "core/base64.hpp"
#include "core/records/account_config.hpp"
#include "harness/frame_driver.hpp"
#include "harness/keyring.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/message_parts.hpp"
#include "support/peers.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::app {
namespace {

using norva::testing::FrameDriver;
using norva::testing::RunDirs;

// The account saved as the program finds it at start.
void save_account_for(const RunDirs& dirs, const records::AccountConfig& config) {
  // This is the default data directory below the run's home. The variable points this process at
  // it just long enough to open the database, so that the program started later with that home
  // finds the same file.
  const std::string data = (dirs.home() / ".local/share").string();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  // The secrets go to the private session's keyring, where the program looks.
  norva::testing::use_private_keyring();
  auto db = accounts::open_accounts_db();
  // Cleared before the assertion, which may return early, so the setting cannot stay behind in the
  // test process.
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(db.has_value());
  accounts::save_account(*db, config);
}

// Reads the flags over a session of its own with a read-only examine, so asking does not alter
// them. The answer looks like "flags: \Recent", or is just "flags:" when there are none.
std::string flags_of_first(uint16_t port) {
  return imap::testing::run([port]() -> asio::awaitable<std::string> {
    auto session = co_await imap::ImapSession::open("localhost", port);
    if (!session.ok()) co_return session.error();
    (void)co_await (*session)->login("viewer", "pw");
    (void)co_await imap::examine_mailbox(**session, "INBOX");
    const imap::UidSet first = imap::UidSet::of(std::vector<uint32_t>(1, 1));
    auto items = co_await imap::uid_fetch(**session, first, "FLAGS");
    (*session)->close();
    std::string out = "flags:";
    if (items.ok() && !items->empty() && items->front().flags) {
      for (const auto& f : *items->front().flags) out += " " + f;
    }
    co_return out;
  }());
}

TEST(AttachmentWindow, ThePageLoadsPartsOfImapMail) {
  imap::testing::DovecotPeer dovecot;
  dovecot.add_user("viewer", "pw");
  const std::string raw = norva::testing::read_file(std::string(NORVA_IMAP_FIXTURES) + "/photo.eml");
  // The coroutine reads dovecot and raw through the lambda's captures. The lambda is a temporary
  // that lives until the whole statement ends, so it outlasts the coroutine that run waits for.
  imap::testing::run([&]() -> asio::awaitable<void> {
    auto session = co_await imap::ImapSession::open("localhost", dovecot.port());
    EXPECT_TRUE(session.ok());
    if (!session.ok()) co_return;
    EXPECT_TRUE((co_await (*session)->login("viewer", "pw")).ok());
    const std::vector<std::string> none;
    EXPECT_TRUE((co_await imap::append(**session, "INBOX", none, std::nullopt, raw)).ok());
    (void)co_await imap::select_mailbox(**session, "INBOX");
    (*session)->close();
  }());
  RunDirs dirs;
  // The account has to be stored before the driver is created, since the program reads its
  // accounts when it starts.
  save_account_for(dirs, imap::testing::local_account("acc1", dovecot.port(), "viewer", "pw"));
  FrameDriver driver(dirs);

  const std::string photo = "attachment://localhost/imap/acc1/INBOX/1/2/Photo.JPG";
  // The page turns the bytes into base64 because its answer travels back as JSON, which cannot
  // carry raw bytes. The same encoding is applied to the part cut from the fixture before the two
  // are compared.
  auto fetched = driver.eval("main", "return fetch('" + photo + R"(').then(async (r) => {
      const bytes = new Uint8Array(await r.arrayBuffer());
      return { status: r.status, type: r.headers.get('content-type'), cache: r.headers.get('cache-control'),
               data: btoa(String.fromCharCode(...bytes)) };
    });)");
  ASSERT_EQ(fetched["ok"], true) << fetched.dump();
  EXPECT_EQ(fetched["value"]["status"], 200);
  EXPECT_EQ(fetched["value"]["type"], "image/jpeg");
  EXPECT_EQ(fetched["value"]["cache"], "private, max-age=3600");
  EXPECT_EQ(fetched["value"]["data"], base64_encode(*imap::message_part_content(raw, "2")));

  // Loads the same address through an image element. The size 3x2 is known only once the picture
  // has been decoded, so it shows that the bytes and type are usable. An error also resolves the
  // promise, so the script gives an answer instead of waiting forever.
  auto shown = driver.eval("main", "return new Promise((done) => { const img = new Image(); "
                                   "img.onload = () => done(img.naturalWidth + 'x' + img.naturalHeight); "
                                   "img.onerror = () => done('error'); img.src = '" +
                                       photo + "'; });");
  EXPECT_EQ(shown["value"], "3x2") << shown.dump();

  // These texts are used twice: as the exact body of each response and, further down, as the err=
  // part of the log line.
  const std::pair<std::string, std::string> failures[] = {
      {"attachment://localhost/imap/nobody/INBOX/1/2/Photo.JPG", "account nobody not found"},
      {"attachment://localhost/imap/acc1/INBOX/abc/2/Photo.JPG", "uid segment is not a number"},
      {"attachment://localhost/imap/acc1/INBOX/%0D%0A/2/Photo.JPG", "uid segment is not a number"},
      {"attachment://localhost/imap/acc1/INBOX/1/9/Photo.JPG", "part 9 not found"},
      {"attachment://localhost/imap/acc1/INBOX/1", "imap url too short: 4 segs"},
  };
  for (const auto& [uri, text] : failures) {
    SCOPED_TRACE(uri);
    // A 404 does not reject a fetch, so status, headers and text can all be read in the same way
    // as for a success.
    auto r = driver.eval("main", "return fetch('" + uri + R"(').then(async (r) => ({ status: r.status,
        type: r.headers.get('content-type'), cache: r.headers.get('cache-control'), body: await r.text() }));)");
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["value"]["status"], 404);
    EXPECT_EQ(r["value"]["type"], "text/plain");
    EXPECT_EQ(r["value"]["cache"], "private, max-age=3600");
    EXPECT_EQ(r["value"]["body"], text);
  }

  // One ATTACH line per failure, none for what was served.
  const std::string log = norva::testing::read_file(dirs.tmp() / "norva-all-shell.log");
  for (const auto& [uri, text] : failures) {
    // The URI is logged as it was requested, with its escapes: "%0D%0A" stays six plain characters
    // and does not break the entry into several lines.
    const std::string line = "[ATTACH] [attachment-scheme] failed uri=" + uri + " err=" + text + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  size_t lines = 0;
  // Moving on by one from each hit finds the next tag. The total must be five, one for each
  // failure, so neither the fetch nor the image load of the photo added a line.
  for (size_t at = log.find("[ATTACH]"); at != std::string::npos; at = log.find("[ATTACH]", at + 1)) ++lines;
  EXPECT_EQ(lines, std::size(failures));

  // Checked last, after the photo was served both to the fetch and to the image element.
  EXPECT_EQ(flags_of_first(dovecot.port()).find("\\Seen"), std::string::npos);
}

}  // namespace
}  // namespace norva::app
