// The commands that put messages into an external account, through the IPC
// dispatch: the order in which their inputs are read and refused, and the
// draft and the appended message on a real Dovecot.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/base64.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "mail_commands_fixture.hpp"
#include "support/account.hpp"
#include "support/run.hpp"

namespace norva::accounts {
namespace {

// One mail server serves all three tests: it is built on the first call and never deleted, so it
// lasts until the process ends. Each test logs in as its own user, which is why the UIDs expected
// below can start at 1 whatever order the tests run in.
imap::testing::DovecotPeer& dovecot() {
  static imap::testing::DovecotPeer* peer = [] {
    auto* p = new imap::testing::DovecotPeer();
    for (const char* user : {"sender", "drafts", "appends"}) p->add_user(user, "pw");
    return p;
  }();
  return *peer;
}

const std::string kMsg = R"({"from":{"name":"Jane","email":"jane@example.org"},"to":[{"name":"","email":"b@x.org"}],
    "cc":[],"bcc":[],"subject":"Hi","text_body":"hello","html_body":"","save_to_sent":false})";

// Parses a fresh copy of kMsg each time, so the shared text stays whole and the result lacks
// exactly one member.
std::string without(const std::string& member) {
  json::Value msg = json::Value::parse(kMsg);
  msg.erase(member);
  return json::to_text(msg);
}

TEST_F(MailCommands, SendMessageReadsMsgAfterTheLookup) {
  add_account("sender", dovecot().port(), "sender", "pw");
  const std::string no_subject = without("subject");
  // The account is unknown and the message is incomplete. Getting the account error shows that the
  // lookup comes before the fields of msg are read.
  EXPECT_EQ(call("imap_send_message", R"({"accountId":"nobody","msg":)" + no_subject + "}"), "err: account not found");
  EXPECT_EQ(call("imap_send_message", R"({"accountId":"sender","msg":)" + no_subject + "}"),
            "err: invalid send params: missing field `subject`");
  // Here `from` is a plain string, not an object with name and email. The message goes to the
  // failure output, since only the start of the error is compared.
  std::string plain_from = call("imap_send_message", R"({"accountId":"sender","msg":{"from":"jane@example.org"}})");
  EXPECT_EQ(plain_from.rfind("err: invalid send params: ", 0), 0u) << plain_from;
  // Leaving msg out altogether is a different refusal from an incomplete msg: it is reported as a
  // bad argument, not as bad send params.
  EXPECT_EQ(call("imap_send_message", R"({"accountId":"sender"})").rfind("err: invalid args `msg`", 0), 0u);

  // Without attachments, sign_message and encrypt_message: sent as it is.
  imap::testing::SmtpPeer smtp("sender", "pw");
  // The peer picks the port, so it has to exist before the account's adapter can be pointed at it,
  // and both must be done before the send.
  adapter("sender").smtp_host = "localhost";
  adapter("sender").smtp_port = smtp.port();
  EXPECT_EQ(call("imap_send_message", R"({"accountId":"sender","msg":)" + kMsg + "}"), "ok: null");
  EXPECT_TRUE(std::filesystem::exists(smtp.mail_dir() / "0001.eml"));
}

// The order of refusal is the reverse of sending: an unknown account with an incomplete msg
// reports the msg.
TEST_F(MailCommands, SaveDraftStoresAndReplaces) {
  add_account("drafts", dovecot().port(), "drafts", "pw");
  std::string missing = call("imap_save_draft", R"({"accountId":"nobody","msg":)" + without("html_body") + "}");
  EXPECT_EQ(missing.rfind("err: invalid args `msg` for command `imap_save_draft`: ", 0), 0u) << missing;
  EXPECT_NE(missing.find("missing field `html_body`"), std::string::npos) << missing;

  // A null replaceUid and, in the next call, a missing one both mean a plain save, giving UIDs 1
  // and 2. The third call names "2", so it stores UID 3 and removes UID 2.
  json::Value first = ok_json("imap_save_draft", R"({"accountId":"drafts","replaceUid":null,"msg":)" + kMsg + "}");
  EXPECT_EQ(json::to_text(first), R"({"mailbox":"Drafts","uid":"1"})");
  json::Value second = ok_json("imap_save_draft", R"({"accountId":"drafts","msg":)" + kMsg + "}");
  EXPECT_EQ(json::to_text(second), R"({"mailbox":"Drafts","uid":"2"})");
  json::Value third = ok_json("imap_save_draft", R"({"accountId":"drafts","replaceUid":"2","msg":)" + kMsg + "}");
  EXPECT_EQ(json::to_text(third), R"({"mailbox":"Drafts","uid":"3"})");

  // A separate client looks at the mailbox, so the result comes from the server and not from the
  // state of the connection under test.
  asio::thread_pool threads(2);
  imap::testing::OtherClient other(threads, dovecot().port(), "drafts");
  other.do_([&](imap::ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await imap::select_mailbox(s, "Drafts")).ok());
    auto uids = co_await imap::uid_search(s, "ALL");
    // A failed search becomes an empty list, which cannot equal {1, 3}, so it fails the test
    // without reading a missing value.
    EXPECT_EQ(uids.ok() ? *uids : std::vector<uint32_t>{}, (std::vector<uint32_t>{1, 3}));
  });
}

TEST_F(MailCommands, AppendMessageDecodesFourBase64Forms) {
  add_account("appends", dovecot().port(), "appends", "pw");
  // Bytes whose base64 has "+", "/" and padding.
  const std::string raw = "Subject: forms\r\n\r\n\xfb\xff\xbe?>\r\n";
  // The text is 25 bytes long. Bytes 19 to 21 are fb ff be, which encode to "+/++", and the single
  // byte left over at the end gives "Cg==". The two assertions below keep this true if the text is
  // changed.
  std::string standard = base64_encode(raw);
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
  ASSERT_EQ(standard.back(), '=');
  std::string url_safe = standard;
  // Gives the URL-safe alphabet; the loop after it drops the padding, so this form differs from
  // the standard one in both ways.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (url_safe.back() == '=') url_safe.pop_back();

  // The flags text is pasted in right after the closing quote of the base64 value, so it must be
  // empty or begin with a comma.
  auto append = [&](const std::string& b64, const std::string& flags) {
    std::string args = R"({"accountId":"appends","mailbox":"INBOX","rawRfc822Base64":")" + b64 + "\"" + flags + "}";
    return call("imap_append_message", args);
  };
  EXPECT_EQ(append(standard, ""), "ok: null");
  EXPECT_EQ(append(url_safe, R"(,"flags":null)"), "ok: null");
  EXPECT_EQ(append(standard, R"(,"flags":["Seen"])"), "ok: null");
  // 100 bytes encode to 136 characters, cut here into 76 and 60 as a mail line would be. The
  // doubled backslashes put the JSON escapes \r\n in the arguments, so the JSON is valid and the
  // line break reaches the base64 decoder, which refuses it.
  std::string long_text = base64_encode(std::string(100, 'x'));
  std::string wrapped = long_text.substr(0, 76) + "\\r\\n" + long_text.substr(76);
  EXPECT_EQ(append(wrapped, "").rfind("err: invalid base64: ", 0), 0u);
  // "!" is not base64, yet the account error wins: the lookup comes before the decoding.
  EXPECT_EQ(call("imap_append_message", R"({"accountId":"nobody","mailbox":"INBOX","rawRfc822Base64":"!"})"),
            "err: account not found");

  asio::thread_pool threads(2);
  imap::testing::OtherClient other(threads, dovecot().port(), "appends");
  other.do_([&](imap::ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await imap::select_mailbox(s, "INBOX")).ok());
    // PEEK keeps the fetch from setting \Seen itself, which would spoil the flag check below.
    auto fetched = co_await imap::uid_fetch(s, imap::UidSet::from(1), "(FLAGS BODY.PEEK[])");
    EXPECT_TRUE(fetched.ok());
    // A coroutine cannot use the ASSERT macros, because they leave with a plain return; hence the
    // EXPECT followed by co_return.
    if (!fetched.ok()) co_return;
    // Three appends were accepted, and the two refused ones left nothing behind.
    EXPECT_EQ(fetched->size(), 3u);
    for (const auto& f : *fetched) {
      const std::string* body = f.section_data("");
      EXPECT_EQ(body ? *body : "", raw);
      const auto& flags = f.flags.value_or(std::vector<std::string>{});
      // The flag was given as "Seen" and must be stored as \Seen, on the third message only.
      // Counting this one flag leaves room for others the server may add, such as \Recent.
      EXPECT_EQ(std::count(flags.begin(), flags.end(), "\\Seen"), f.uid == 3u ? 1 : 0);
    }
  });
}

}  // namespace
}  // namespace norva::accounts
