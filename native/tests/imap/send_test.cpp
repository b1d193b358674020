// Sending from an external account through the recording SMTP peer, with
// the copy in Sent on a real Dovecot (or refused everywhere by the scripted
// server), the pooled connection, the peers that must be refused, and the
// requests that end before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/base64.hpp"
#include "core/json/value.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/ops/send_message.hpp"
#include "imap/smtp/outgoing_message.hpp"
#include "imap/smtp/smtp_connection.hpp"
#include "support/account.hpp"
#include "support/peers.hpp"
#include "support/read_file.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using records::AttachmentData;
using records::SendRequest;
using testing::Account;
using testing::DovecotPeer;
using testing::OtherClient;
using testing::run;
using testing::ScriptedImapPeer;
using testing::SmtpPeer;
using testing::SmtpPeerOptions;
namespace fs = std::filesystem;

// Started at the first call and shared by the tests in this process; it is never deleted. The
// users sender and pooled each belong to one test, so their mailboxes do not mix, while plain
// serves the two tests in which nothing is delivered.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    for (const char* user : {"sender", "plain", "pooled"}) p->add_user(user, "pw");
    return p;
  }();
  return *peer;
}

// An account whose SMTP server is `smtp`, with short limits.
struct SendingAccount : Account {
  // The same name and password are used for IMAP and SMTP, so the peer and the mail server must
  // both know the user.
  SendingAccount(const std::string& user, uint16_t imap_port, const SmtpPeer& smtp, const std::string& pw = "pw")
      : Account("acct-" + user, imap_port, user, pw) {
    adapter->smtp_host = "localhost";
    adapter->smtp_port = smtp.port();
    adapter->smtp_username = user;
    adapter->smtp_password = pw;
    adapter->smtp_step_limit = 2s;
    // Creates the directory that debug_log reads from.
    fs::create_directories(data.path() / "norva" / "imap-cache");
  }
  Status send(const SendRequest& r) { return run(threads, send_message(*adapter, r)); }
  std::string debug_log() const {
    return norva::testing::read_file((data.path() / "norva" / "imap-cache" / "debug.log").string());
  }
};

// A request that is valid as it stands; tests change single fields. The text has a line starting
// with a dot, which SMTP needs doubled on the way, and the hidden recipient gives the Bcc checks
// something to look for.
SendRequest request() {
  SendRequest r;
  r.from = {"Jane Doe", "jane@example.org"};
  r.to = {{"Bob", "bob@example.org"}};
  r.cc = {{"", "carol@example.org"}};
  r.bcc = {{"Hidden Eve", "eve@example.org"}};
  r.subject = "Report";
  r.text_body = "See the report.\r\n.a line that starts with a dot\r\n";
  r.html_body = "<p>See the report.</p>";
  return r;
}

// Returns paths without an extension, in order of arrival, and stops at the first missing number.
// The padding gives four digits: 0001 for the first message, 0010 for the tenth.
std::vector<fs::path> received(const SmtpPeer& smtp) {
  std::vector<fs::path> out;
  for (int i = 1; fs::exists(smtp.mail_dir() / (std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".json"));
       ++i) {
    out.push_back(smtp.mail_dir() / (std::string(i < 10 ? "000" : "00") + std::to_string(i)));
  }
  return out;
}

std::string eml(const fs::path& stem) { return norva::testing::read_file(stem.string() + ".eml"); }
json::Value envelope(const fs::path& stem) {
  return json::Value::parse(norva::testing::read_file(stem.string() + ".json"));
}

// The header block, lower-cased, for checks that must not miss a header.
std::string lower_head(const std::string& message) {
  // Without a blank line find returns npos, and the whole message is taken as the head.
  std::string head = message.substr(0, message.find("\r\n\r\n"));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text can be.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head;
}

// Sends one message with every kind of part, then compares three records of it: what the SMTP peer
// received, what lies in the Sent mailbox and what the debug log says.
TEST(SendMessage, DeliversAndFilesTheSameBytesInSent) {
  SmtpPeer smtp("sender", "pw");
  SendingAccount account("sender", dovecot().port(), smtp);
  SendRequest r = request();
  r.save_to_sent = true;
  r.sign_message = true;  // nothing signs: the message goes out as it is
  r.in_reply_to = "<parent@example.org>";
  r.references = "<root@example.org> <parent@example.org>";
  // The literal is split because the e after \x9f would otherwise be read as one more hex digit of
  // the escape.
  const std::string inner = "Subject: inner\r\n\r\nGr\xc3\xbc\xc3\x9f"
                            "e\r\n";
  // The first three bytes encode to +//+, which becomes -__- in the URL-safe alphabet, so the
  // attachment really tests that the sender accepts that form.
  std::string url_safe = base64_encode(std::string("\xfb\xff\xfe", 3) + "report");
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (url_safe.back() == '=') url_safe.pop_back();
  // Each takes its own path: the first is encoded again in base64, the attached message goes out
  // readable as 8bit, and the invalid type is replaced by plain text.
  r.attachments = {AttachmentData{"report.bin", "application/octet-stream", url_safe},
                   AttachmentData{"inner.eml", "message/rfc822", base64_encode(inner)},
                   AttachmentData{"odd.txt", "not a type", base64_encode("odd")}};
  ASSERT_TRUE(account.send(r).ok());

  auto got = received(smtp);
  ASSERT_EQ(got.size(), 1u);
  const std::string sent = eml(got[0]);
  json::Value env = envelope(got[0]);
  EXPECT_EQ(env["mail_from"], "jane@example.org");
  // The hidden recipient is in the envelope, or she would get nothing, while the checks below make
  // sure that the message itself does not name her.
  EXPECT_EQ(env["rcpt_tos"], json::Value::parse(R"(["bob@example.org","carol@example.org","eve@example.org"])"));
  EXPECT_EQ(env["user"], "sender");
  const std::string head = lower_head(sent);
  EXPECT_EQ(head.find("bcc"), std::string::npos) << head;
  EXPECT_EQ(sent.find("eve@example.org"), std::string::npos);
  EXPECT_EQ(head.find("message-id"), std::string::npos);
  EXPECT_NE(sent.find("\r\nIn-Reply-To: <parent@example.org>\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nReferences: <root@example.org> <parent@example.org>\r\n"), std::string::npos);
  EXPECT_NE(head.find("content-type: multipart/mixed"), std::string::npos);
  size_t alternative = sent.find("Content-Type: multipart/alternative");
  size_t first_attachment = sent.find("report.bin");
  // The text and HTML versions come ahead of the attachments inside the mixed part.
  EXPECT_LT(alternative, first_attachment);
  EXPECT_NE(sent.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_NE(sent.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(sent.find("Content-Transfer-Encoding: 8bit\r\n\r\n" + inner), std::string::npos) << sent;
  // The data came in with the URL-safe alphabet and went out with the standard one that mail uses.
  EXPECT_NE(sent.find(base64_encode(std::string("\xfb\xff\xfe", 3) + "report")), std::string::npos);
  EXPECT_NE(sent.find("Content-Type: text/plain; charset=utf-8; name=odd.txt"), std::string::npos) << sent;

  // The copy in Sent is the received text, unread.
  OtherClient other(account.threads, dovecot().port(), "sender");
  other.do_([&](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await select_mailbox(s, "Sent")).ok());
    // PEEK matters: a plain BODY[] fetch would set the Seen flag and spoil the check that the copy
    // is unread.
    auto fetched = co_await uid_fetch(s, UidSet::from(1), "(FLAGS BODY.PEEK[])");
    EXPECT_TRUE(fetched.ok());
    if (!fetched.ok() || fetched->size() != 1) {
      ADD_FAILURE() << "one copy expected";
      co_return;
    }
    const std::string* body = fetched->front().section_data("");
    // The empty section name stands for the whole message. It must equal the SMTP copy byte for
    // byte, so the dot doubled for sending must not show up in the mailbox.
    EXPECT_EQ(body ? *body : "", sent);
    auto flags = fetched->front().flags.value_or(std::vector<std::string>{});
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "\\Seen"), 0);
  });
  const std::string log = account.debug_log();
  // The names for Sent are tried in turn: Gesendet does not exist on this server and is logged as
  // a failure, and the search goes on until Sent takes the message.
  EXPECT_EQ(log.rfind("[save-to-sent] FAIL Gesendet: no response: [TRYCREATE] ", 0), 0u) << log;
  EXPECT_NE(log.find("\n[save-to-sent] OK: Sent\n"), std::string::npos) << log;
}

// The server refuses every APPEND, yet the send still succeeds: a copy that cannot be filed is
// logged and does not turn a delivered message into an error.
TEST(SendMessage, PlainTextAloneAndNoCandidateForSent) {
  SmtpPeer smtp("user", "secret");
  ScriptedImapPeer refusing(R"({"replies": {"APPEND": ["NO [TRYCREATE] no such mailbox"]}})");
  SendingAccount account("user", refusing.port(), smtp, "secret");
  SendRequest r = request();
  r.html_body = "";
  // The line breaks here and in the recipient's name would start new header lines if they were
  // written out as they are.
  r.subject = "Line\r\nX-Injected: 1";
  r.to = {{"Bob\r\nBcc: mallory@example.org", "bob@example.org"}};
  r.save_to_sent = true;
  ASSERT_TRUE(account.send(r).ok());

  auto got = received(smtp);
  ASSERT_EQ(got.size(), 1u);
  const std::string sent = eml(got[0]);
  const std::string head = lower_head(sent);
  // The body is an alternative part even when plain text is the only version in it.
  EXPECT_NE(head.find("content-type: multipart/alternative"), std::string::npos) << head;
  // The line feed in the search text limits it to the start of a line, so the words may remain
  // inside the Subject without failing the check.
  EXPECT_EQ(head.find("\nx-injected"), std::string::npos) << head;
  EXPECT_EQ(head.find("\nbcc"), std::string::npos) << head;
  EXPECT_EQ(sent.find("text/html"), std::string::npos);
  size_t parts = 0;
  for (size_t at = sent.find("Content-Type: text/plain"); at != std::string::npos;
       at = sent.find("Content-Type: text/plain", at + 1)) {
    ++parts;
  }
  EXPECT_EQ(parts, 1u);

  std::string expected_log;
  // One failure line for each candidate, in the order of the list, proves that none was skipped
  // before the final line.
  for (const auto& name : sent_candidates()) {
    expected_log += "[save-to-sent] FAIL " + name + ": no response: [TRYCREATE] no such mailbox\n";
  }
  EXPECT_EQ(account.debug_log(), expected_log + "[save-to-sent] ALL FAILED\n");
}

// Counts logins rather than connections, since the log has one AUTH line for each connection that
// is really used for sending.
TEST(SendMessage, SuccessiveSendsShareOneConnectionUntilItIdles) {
  SmtpPeer smtp("pooled", "pw");
  SendingAccount account("pooled", dovecot().port(), smtp);
  account.adapter->smtp_limits.idle_limit = 300ms;
  // Each connection logs in once.
  auto logins = [&] {
    auto lines = smtp.log();
    return std::count(lines.begin(), lines.end(), "AUTH PLAIN tls=yes");
  };
  ASSERT_TRUE(account.send(request()).ok());
  ASSERT_TRUE(account.send(request()).ok());
  EXPECT_EQ(logins(), 1);
  EXPECT_EQ(received(smtp).size(), 2u);
  EXPECT_EQ(account.adapter->smtp_transport.get()->idle_count(), 1u);
  // Twice the idle limit, so the connection is closed by its own timer and not by the next send.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(account.adapter->smtp_transport.get()->idle_count(), 0u);  // closed without a send
  ASSERT_TRUE(account.send(request()).ok());
  EXPECT_EQ(logins(), 2);
}

TEST(SendMessage, RequestsRefusedBeforeAnythingIsSent) {
  SmtpPeer smtp("plain", "pw");
  SendingAccount account("plain", dovecot().port(), smtp);
  const int connections = smtp.connections();  // the peer's own start-up checks
  struct Case {
    // Spoils one field of an otherwise valid request, so the error can have no other cause.
    std::function<void(SendRequest&)> change;
    std::string error;  // the start of it
  };
  // The base64 case has a line break inside the data. Encryption that cannot be done stops the
  // message, unlike the signing request in the first test, which is passed over. The last two show
  // that even a line break at the very end of a reply header is refused.
  const Case cases[] = {
      {[](SendRequest& r) { r.from.email = "not an address"; }, "Invalid from: "},
      {[](SendRequest& r) { r.to[0].email = "bob@"; }, "Invalid to: "},
      {[](SendRequest& r) { r.cc[0].email = "a, b@example.org"; }, "Invalid cc: "},
      {[](SendRequest& r) { r.bcc[0].email = ""; }, "Invalid bcc: "},
      {[](SendRequest& r) {
         r.attachments = {AttachmentData{"a", "text/plain", "YQ\n=="}};
       },
       "Attachment decode: "},
      {[](SendRequest& r) { r.encrypt_message = true; },
       "S/MIME encryption is not available for external accounts; the message was not sent."},
      {[](SendRequest& r) { r.in_reply_to = "<a@b>\r\nBcc: x@y"; }, "Invalid in_reply_to or references: "},
      {[](SendRequest& r) { r.references = "<a@b>\n"; }, "Invalid in_reply_to or references: "},
  };
  for (const auto& c : cases) {
    SendRequest r = request();
    c.change(r);
    auto sent = account.send(r);
    ASSERT_FALSE(sent.ok()) << c.error;
    EXPECT_EQ(sent.error().rfind(c.error, 0), 0u) << sent.error();
  }
  // An unchanged count shows that the requests were refused before the client connected, not just
  // before it sent the message.
  EXPECT_EQ(smtp.connections(), connections);
  EXPECT_TRUE(received(smtp).empty());
}

TEST(SendMessage, PeersThatMustBeRefused) {
  struct Case {
    // The first value picks the peer's certificate. The three switches after it turn STARTTLS, the
    // login offer and the greeting on or off, as the cases show by clearing one at a time.
    SmtpPeerOptions options;
    std::string error;  // the start of it
  };
  const Case cases[] = {
      {{"server", false, true, true}, "SMTP send: the server does not offer STARTTLS; nothing was sent"},
      {{"server", true, false, true}, "SMTP send: the server offers no login this client speaks (PLAIN or LOGIN)"},
      {{"other-ca-server", true, true, true}, "SMTP send: TLS: "},
      {{"server", true, true, false}, "SMTP send: greeting: no answer within the time limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SmtpPeer smtp("plain", "pw", c.options);
    SendingAccount account("plain", dovecot().port(), smtp);
    // Shorter than the usual two seconds, because the peer without a greeting uses up the whole
    // limit.
    account.adapter->smtp_step_limit = 500ms;
    auto sent = account.send(request());
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().rfind(c.error, 0), 0u) << sent.error();
    EXPECT_TRUE(received(smtp).empty());
    // No line may start with AUTH: the password must not leave the client when the peer is
    // refused, least of all over a connection without TLS.
    for (const auto& line : smtp.log()) EXPECT_EQ(line.rfind("AUTH", 0), std::string::npos) << line;
  }
}

TEST(SmtpConnection, DotStuffing) {
  // A line that starts with a dot gets one more, and a line with a single dot is added to end the
  // data. Text without a final line break gets one first, or the end mark would not stand on its
  // own line.
  EXPECT_EQ(dot_stuffed(".a\r\nb\r\n..c\r\n"), "..a\r\nb\r\n...c\r\n.\r\n");
  EXPECT_EQ(dot_stuffed("no end"), "no end\r\n.\r\n");
  EXPECT_EQ(dot_stuffed(""), ".\r\n");
}

}  // namespace
}  // namespace norva::imap
