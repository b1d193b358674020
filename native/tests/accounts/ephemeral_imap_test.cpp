// The account-less IMAP commands against a real Dovecot (standing in for the
// groupware server's IMAPS port) and the scripted server for the failures
// Dovecot will not produce.
#include "accounts/ephemeral_imap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/base64.hpp"
#include "core/own_file.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "support/ipc_call.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace norva::accounts {
namespace {

using namespace std::chrono_literals;
using imap::testing::DovecotPeer;
using imap::testing::run;
using imap::testing::ScriptedImapPeer;

// EveryCallsPasswordIsChecked searches the whole log for this text, so it must be a string that
// nothing else written there could contain.
const std::string kPassword = "Pw-ephemeral-5b1e";

// The server starts on the first call and serves the whole process; the pointer is never deleted.
// Messages therefore outlive a test, and a test that counts an inbox needs a user no other test
// appends to.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    for (const char* user : {"ephemeral", "eph-safety"}) p->add_user(user, kPassword);
    return p;
  }();
  return *peer;
}

// Turns standard base64 into the URL alphabet and strips the padding: the bytes FB FF encode as
// "+/8=" and come out as "-_8".
std::string url_safe_unpadded(std::string_view bytes) {
  std::string text = base64_encode(bytes);
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Looks the directory up and reads the file anew on each call, so two calls can be compared. A log
// that does not exist reads as empty text.
std::string imap_log_text() {
  std::ifstream in(system_temp_dir() / "norva-all-imap.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Ephemeral : public ::testing::Test {
 protected:
  static imap::PoolTimings timings() {
    imap::PoolTimings t;
    t.connect_limit = 5s;
    return t;
  }
  // Encodes `raw` itself; a test that needs another encoding or a broken one overwrites
  // `raw_rfc822_base64` on the result.
  EphemeralAppend request(uint16_t port, const std::string& user, const std::string& raw,
                          std::vector<std::string> flags = {}, const std::string& password = kPassword) {
    return EphemeralAppend{"localhost", port, user, password, "INBOX", base64_encode(raw), std::move(flags)};
  }
  // Blocks the calling thread until the append has ended. All calls of one test go through the
  // same `pools`, which is what lets later calls meet the sessions of earlier ones.
  Status append(EphemeralAppend r, std::chrono::steady_clock::duration limit = 20s) {
    return run(threads, append_ephemeral(pools, std::move(r), limit));
  }
  // Unlike `append`, this hands over no pool registry, so a probe cannot be answered by a session
  // that an append left behind.
  bool probe(uint16_t port, const std::string& user, const std::string& password,
             std::chrono::steady_clock::duration limit = kProbeLimit) {
    return run(threads, probe_imaps({"localhost", port, user, password, std::nullopt}, limit));
  }
  // The messages of a Dovecot user's INBOX: flags, internal date and bytes.
  std::vector<imap::FetchData> inbox(const std::string& user) {
    // The coroutine refers to the captures of this temporary lambda, which lives until the end of
    // the full expression; `run` has the result by then.
    return run(threads, [&]() -> asio::awaitable<std::vector<imap::FetchData>> {
      imap::ImapPoolSettings settings{"localhost", dovecot().port(), user, kPassword, std::nullopt};
      auto s = co_await imap::imap_connect_tls(settings);
      EXPECT_TRUE(s.ok()) << s.error();
      // A gtest ASSERT cannot be used in a coroutine because it expands to a plain `return`, so
      // the failed session is left by hand before it is dereferenced.
      if (!s.ok()) co_return std::vector<imap::FetchData>{};
      EXPECT_TRUE((co_await imap::select_mailbox(**s, "INBOX")).ok());
      // PEEK keeps the fetch from setting \Seen, so the flags read are those the append stored.
      auto fetched = co_await imap::uid_fetch(**s, imap::UidSet::from(1), "(FLAGS INTERNALDATE BODY.PEEK[])");
      (*s)->close();
      co_return fetched.ok() ? *fetched : std::vector<imap::FetchData>{};
    }());
  }

  // Declared before `pools` so that it is destroyed after them: sessions still held there may need
  // their executor while closing.
  asio::thread_pool threads{4};
  imap::ImapPoolRegistry pools{timings()};
};

TEST_F(Ephemeral, ProbeTellsAcceptedCredentials) {
  const uint16_t port = dovecot().port();
  // The log lives in the temporary directory, which tests running side by
  // side share: this one gets its own.
  norva::testing::TempDir temp;
  // Read before TMPDIR changes, as it is the value put back at the end.
  const std::string saved = system_temp_dir().string();
  setenv("TMPDIR", temp.path().c_str(), 1);
  const size_t log_before = imap_log_text().size();
  EXPECT_TRUE(probe(port, "ephemeral", kPassword));
  EXPECT_FALSE(probe(port, "ephemeral", "wrong"));
  // The password is right here, but nothing listens on the port: an unreachable server gives the
  // same plain false as a refused login.
  EXPECT_FALSE(probe(imap::testing::free_loopback_port(), "ephemeral", kPassword));
  // The scripted login matches the credentials probed, so the false can only come from the
  // server's certificate.
  ScriptedImapPeer other_ca(R"({"login": ["user", "secret"]})", "other-ca-server");
  EXPECT_FALSE(probe(other_ca.port(), "user", "secret"));
  ScriptedImapPeer no_tls(R"({"tls": false})");
  // A peer that does not speak TLS may leave the handshake hanging, so this probe gets a short
  // limit instead of the default one.
  EXPECT_FALSE(probe(no_tls.port(), "user", "secret", 300ms));
  // Equal sizes show that none of the five probes, accepted or failed, wrote to the IMAP log.
  EXPECT_EQ(imap_log_text().size(), log_before);
  // Later tests in this process read the log through the same variable. The checks above are
  // EXPECTs, which do not leave the test, so this line is reached even when one fails.
  setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(Ephemeral, AppendsTheDecodedBytesWithFlagsAndDate) {
  // Text whose standard base64 holds "+" and "/", so only the URL-safe form
  // without padding decodes the text sent.
  const std::string dated =
      "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nSubject: dated\r\n\r\n\xc3\xbf\xc3\xbf\xc3\xbf ~~~ ??? >>> end\r\n";
  auto r = request(dovecot().port(), "ephemeral", dated, {"Seen", "Flagged"});
  r.raw_rfc822_base64 = url_safe_unpadded(dated);
  // Guards the test itself: without a "-" or "_" in the text, a decoder that knows only the
  // standard alphabet could pass too.
  ASSERT_NE(r.raw_rfc822_base64.find_first_of("-_"), std::string::npos);
  auto appended = append(r);
  ASSERT_TRUE(appended.ok()) << appended.error();
  ASSERT_TRUE(append(request(dovecot().port(), "ephemeral", "Subject: undated\r\n\r\nhi\r\n")).ok());

  auto messages = inbox("ephemeral");
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_NE(messages[0].section_data(""), nullptr);
  EXPECT_EQ(*messages[0].section_data(""), dated);
  // The server may list flags in any order, hence the sort before comparing. \Recent was not asked
  // for; Dovecot adds it for the first session that selects the mailbox.
  std::vector<std::string> flags = messages[0].flags.value_or(std::vector<std::string>{});
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, (std::vector<std::string>{"\\Flagged", "\\Recent", "\\Seen"}));
  // Taken from the Date header and reported in UTC: 10:00 at +0100 is 09:00 at +0000.
  EXPECT_EQ(messages[0].internal_date, "01-Dec-2026 09:00:00 +0000");
  EXPECT_EQ(messages[1].flags, (std::vector<std::string>{"\\Recent"}));
}

TEST_F(Ephemeral, RefusesBadInputBeforeConnecting) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"]})");
  auto bad = request(peer.port(), "user", "", {}, "secret");
  // "*" belongs to neither base64 alphabet, so decoding fails whichever form is tried.
  bad.raw_rfc822_base64 = "not*base64";
  auto decoded = append(bad);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().rfind("invalid base64: ", 0), 0u) << decoded.error();

  // A line break inside the name would end the command line early and turn the rest into a command
  // of its own, so CR and LF are each tried alone.
  for (const char* mailbox : {"In\rbox", "In\nbox"}) {
    auto r = request(peer.port(), "user", "Subject: x\r\n\r\nx\r\n", {}, "secret");
    r.mailbox = mailbox;
    auto refused = append(r);
    EXPECT_EQ(refused.ok() ? "" : refused.error(), "IMAP APPEND: the mailbox name holds a line break");
  }
  // The server is reachable and would accept the login, so a count of zero shows that all three
  // requests were refused before any connection.
  EXPECT_EQ(peer.connections(), 0);
}

TEST_F(Ephemeral, SendsTheCommandAsWritten) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"]})");
  // "Seen" and "Flagged" gain a backslash on the wire. "draft" in lower case, the keyword
  // "$Label1" and the already escaped "\Answered" go out unchanged.
  auto r = request(peer.port(), "user", "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\n\r\nx\r\n",
                   {"Seen", "Flagged", "draft", "$Label1", "\\Answered"}, "secret");
  // The name is Sh"are\d; inside an IMAP quoted string both the quote and the backslash need a
  // backslash before them.
  r.mailbox = "Sh\"are\\d";
  ASSERT_TRUE(append(r).ok());
  r = request(peer.port(), "user", "Subject: no date\r\n\r\nx\r\n", {}, "secret");
  ASSERT_TRUE(append(r).ok());

  std::vector<std::string> appends;
  for (const std::string& line : peer.log()) {
    // Cutting at the command name drops the tag, which differs from command to command.
    if (line.find(" APPEND ") != std::string::npos) appends.push_back(line.substr(line.find(" APPEND ")));
  }
  ASSERT_EQ(appends.size(), 2u);
  // Only the start is compared, up to the brace that opens the literal's size. The date keeps the
  // header's own offset instead of being converted.
  EXPECT_EQ(appends[0].rfind(R"( APPEND "Sh\"are\\d" (\Seen \Flagged draft $Label1 \Answered) )"
                             R"("01-Dec-2026 10:00:00 +0100" {)",
                             0),
            0u)
      << appends[0];
  // With no flags and no Date header both arguments are left out, not sent empty.
  EXPECT_EQ(appends[1].rfind(" APPEND \"INBOX\" {", 0), 0u) << appends[1];
}

TEST_F(Ephemeral, StallsTimeOutAndLostSessionsRetryOnce) {
  ScriptedImapPeer stalling(R"({"login": ["user", "secret"], "replies": {"APPEND": ["silent"]}})");
  auto timed_out = append(request(stalling.port(), "user", "Subject: x\r\n\r\nx\r\n", {}, "secret"), 300ms);
  // The text names 60 seconds although this call was given 300ms, so it does not tell the limit
  // that was used.
  EXPECT_EQ(timed_out.ok() ? "" : timed_out.error(), "IMAP APPEND timeout (60s)");
  int stalled_appends = 0;
  for (const std::string& line : stalling.log()) stalled_appends += line.find(" APPEND ") != std::string::npos;
  // A timed-out append is not sent again, unlike the lost session below: the server may already
  // hold the message, and a second try could store it twice.
  EXPECT_EQ(stalled_appends, 1);

  // The replies are used up one per APPEND: the first drops the connection, the second accepts.
  // Success therefore takes exactly two connections.
  ScriptedImapPeer dropping(R"({"login": ["user", "secret"], "replies": {"APPEND": ["close", "OK done"]}})");
  ASSERT_TRUE(append(request(dropping.port(), "user", "Subject: x\r\n\r\nx\r\n", {}, "secret")).ok());
  EXPECT_EQ(dropping.connections(), 2);
  EXPECT_NE(imap_log_text().find("[ephemeral_append] localhost:" + std::to_string(dropping.port()) +
                                 " mailbox=INBOX: session-lost on attempt 1, retrying: "),
            std::string::npos);

  // What the caller takes for an unreachable server.
  ScriptedImapPeer other_ca(R"({"login": ["user", "secret"]})", "other-ca-server");
  ScriptedImapPeer no_tls(R"({"tls": false})");
  for (uint16_t port : {imap::testing::free_loopback_port(), other_ca.port(), no_tls.port()}) {
    auto failed = append(request(port, "user", "Subject: x\r\n\r\nx\r\n", {}, "secret"));
    ASSERT_FALSE(failed.ok());
    std::string text = failed.error();
    // `tolower` is undefined for negative values, which a plain char above 127 can be, hence the
    // cast. Lower case lets "TLS" and "Connect" match as well.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(text.find("connect") != std::string::npos || text.find("tls") != std::string::npos ||
                text.find("timeout") != std::string::npos)
        << failed.error();
  }
}

TEST_F(Ephemeral, SixAppendsShareAtMostFiveConnections) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"]})");
  std::vector<std::thread> callers;
  // Counted by the caller threads and checked after they have joined, so the gtest checks stay on
  // the main thread.
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&] {
      if (append(request(peer.port(), "user", "Subject: x\r\n\r\nx\r\n", {}, "secret")).ok()) ++succeeded;
    });
  }
  // The callers hold references to `peer` and `succeeded`, so they must end before either is read
  // for the last time or destroyed.
  for (auto& c : callers) c.join();
  EXPECT_EQ(succeeded, 6);
  // An upper bound, not an exact count: a caller that starts late may find a session already free,
  // and then fewer than five are opened.
  EXPECT_LE(peer.connections(), 5);
}

// A key's pool follows the password of the latest call, so a wrong password
// never appends on sessions that logged in with the right one, and a wrong
// first call does not spoil the key.
TEST_F(Ephemeral, EveryCallsPasswordIsChecked) {
  const std::string raw = "Subject: safe\r\n\r\nx\r\n";
  auto wrong_first = append(request(dovecot().port(), "eph-safety", raw, {}, "wrong-1"));
  // "IMAP login: " is 12 characters long; comparing just those leaves the server's own wording
  // open.
  EXPECT_EQ(wrong_first.ok() ? "" : wrong_first.error().substr(0, 12), "IMAP login: ");
  ASSERT_TRUE(append(request(dovecot().port(), "eph-safety", raw)).ok());
  // The call before this one left sessions logged in with the right password; reusing one of them
  // would make this append succeed.
  auto wrong_later = append(request(dovecot().port(), "eph-safety", raw, {}, "wrong-2"));
  EXPECT_EQ(wrong_later.ok() ? "" : wrong_later.error().substr(0, 12), "IMAP login: ");
  ASSERT_TRUE(append(request(dovecot().port(), "eph-safety", raw)).ok());
  // One message for each of the two calls with the right password; the refused ones stored
  // nothing.
  EXPECT_EQ(inbox("eph-safety").size(), 2u);

  for (const auto& text : {imap_log_text(), wrong_first.ok() ? "" : wrong_first.error()}) {
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_EQ(text.find("wrong-1"), std::string::npos);
  }
  // `bytes` counts the decoded message: 20 here, where its base64 form would be 28 characters.
  EXPECT_NE(imap_log_text().find("[ephemeral_append] localhost:" + std::to_string(dovecot().port()) +
                                 " eph-safety mailbox=INBOX bytes=" + std::to_string(raw.size()) + " START"),
            std::string::npos);
}

TEST(EphemeralCommands, RunThroughTheDispatchWithoutSharedState) {
  ipc::Dispatcher d;
  // No state is managed on the dispatcher, so the commands have to get by with their arguments
  // alone.
  register_ephemeral_imap_commands(d);
  const std::string port = std::to_string(imap::testing::free_loopback_port());
  const std::string login = R"("host":"localhost","port":)" + port + R"(,"username":"u","password":"p")";
  // A server that cannot be reached is an answer of the probe, not an error of the command.
  EXPECT_EQ(norva::testing::ipc_call(d, "imap_probe_imaps", "{" + login + "}"), "ok: false");
  std::string bad = norva::testing::ipc_call(d, "imap_append_ephemeral",
                                             "{" + login + R"(,"mailbox":"INBOX","rawRfc822Base64":"a*b"})");
  EXPECT_EQ(bad.rfind("err: invalid base64: ", 0), 0u) << bad;
  // 65536 is one above what a 16-bit port can hold, so it is refused while the arguments are
  // decoded.
  std::string out_of_range = norva::testing::ipc_call(
      d, "imap_probe_imaps", R"({"host":"localhost","port":65536,"username":"u","password":"p"})");
  EXPECT_EQ(out_of_range.rfind("err: invalid args `port`", 0), 0u) << out_of_range;
}

}  // namespace
}  // namespace norva::accounts
