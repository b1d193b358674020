// Storing ready-made messages in a mailbox of a real Dovecot: the flags, the
// message's own date as the internal date, an empty message and a mailbox
// name that needs escaping.
#include <gtest/gtest.h>

#include <algorithm>

#include "imap/client/mailbox_commands.hpp"
#include "imap/ops/append_message.hpp"
#include "support/account.hpp"
#include "support/peers.hpp"

namespace norva::imap {
namespace {

using testing::Account;
using testing::DovecotPeer;
using testing::OtherClient;
using testing::run;

DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    p->add_user("appender", "pw");
    return p;
  }();
  return *peer;
}

struct Stored {
  std::vector<std::string> flags;
  std::string internal_date;
  std::string body;
};

// The messages of `mailbox` as another client reads them, oldest first.
std::vector<Stored> stored_in(OtherClient& other, const std::string& mailbox) {
  std::vector<Stored> out;
  other.do_([&](ImapSession& s) -> asio::awaitable<void> {
    auto selected = co_await select_mailbox(s, mailbox);
    EXPECT_TRUE(selected.ok()) << selected.error();
    if (!selected.ok() || selected->exists == 0) co_return;
    auto fetched = co_await uid_fetch(s, UidSet::from(1), "(FLAGS INTERNALDATE BODY.PEEK[])");
    EXPECT_TRUE(fetched.ok());
    if (!fetched.ok()) co_return;
    for (const auto& f : *fetched) {
      Stored m;
      for (const auto& flag : f.flags.value_or(std::vector<std::string>{})) {
        if (flag != "\\Recent") m.flags.push_back(flag);
      }
      m.internal_date = f.internal_date.value_or("");
      if (const std::string* body = f.section_data("")) m.body = *body;
      out.push_back(std::move(m));
    }
  });
  return out;
}

TEST(AppendMessage, FlagsDatesAndNames) {
  Account account("acct-appender", dovecot().port(), "appender", "pw");
  OtherClient other(account.threads, dovecot().port(), "appender");
  auto append_to = [&](const std::string& mailbox, const std::string& raw, std::vector<std::string> flags) {
    return run(account.threads, append_message(*account.adapter, mailbox, raw, std::move(flags)));
  };

  const std::string dated = "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nSubject: dated\r\n\r\nbody\r\n";
  const std::string undated = "Subject: undated\r\n\r\nbody\r\n";
  ASSERT_TRUE(append_to("INBOX", dated, {"Seen", "Flagged"}).ok());
  ASSERT_TRUE(append_to("INBOX", undated, {}).ok());
  auto inbox = stored_in(other, "INBOX");
  ASSERT_EQ(inbox.size(), 2u);
  std::sort(inbox[0].flags.begin(), inbox[0].flags.end());
  EXPECT_EQ(inbox[0].flags, (std::vector<std::string>{"\\Flagged", "\\Seen"}));
  EXPECT_EQ(inbox[0].internal_date, "01-Dec-2026 09:00:00 +0000");  // Dovecot keeps the instant, in UTC
  EXPECT_EQ(inbox[0].body, dated);
  EXPECT_TRUE(inbox[1].flags.empty());
  EXPECT_NE(inbox[1].internal_date.find("-20"), std::string::npos);  // the server's own time
  EXPECT_NE(inbox[1].internal_date, inbox[0].internal_date);

  other.do_(
      [&](ImapSession& s) -> asio::awaitable<void> { EXPECT_TRUE((co_await create_mailbox(s, "Say \"hi\"")).ok()); });
  ASSERT_TRUE(append_to("Say \"hi\"", undated, {"$Forwarded"}).ok());
  auto quoted = stored_in(other, "Say \"hi\"");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].flags, std::vector<std::string>{"$Forwarded"});

  // An empty message is announced as {0}; Dovecot decides, and the account
  // keeps working either way.
  auto empty = append_to("INBOX", "", {});
  if (!empty.ok()) {
    EXPECT_EQ(empty.error().rfind("no response: ", 0), 0u) << empty.error();
  }
  EXPECT_TRUE(append_to("INBOX", undated, {}).ok());

  auto refused = append_to("No\r\nSuch", undated, {});
  EXPECT_EQ(refused.error().rfind("validate: ", 0), 0u) << refused.error();
  EXPECT_EQ(append_to("Missing", undated, {}).error().rfind("no response: ", 0), 0u);
}

}  // namespace
}  // namespace norva::imap
