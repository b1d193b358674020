// What a real server will not do, from the scripted server: a MOVE the server
// refuses, literals without LITERAL+, an IDLE it never answers.
#include <gtest/gtest.h>

#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <fstream>
#include <istream>

#include "imap/async/deadline.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/pool/imap_pool.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::run;
using testing::ScriptedImapPeer;

// A single session goes through all three cases in turn, so each step also shows that the one
// before left the connection usable. The unanswered IDLE comes last because it leaves a command
// open.
TEST(ScriptedServer, RefusedMoveSynchronisingLiteralAndUnansweredIdle) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"],
                            "replies": {"UID MOVE": ["BAD Command unrecognized: MOVE"], "IDLE": ["silent"]}})");
  asio::thread_pool threads(2);
  run(threads, [&]() -> asio::awaitable<void> {
    ImapPoolSettings settings{"localhost", peer.port(), "user", "secret"};
    auto session = co_await imap_connect_tls(settings);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error());
    if (!session.ok()) co_return;
    // One star opens the result and the other the pointer to the session inside it; the reference
    // is good for as long as session lives.
    auto& s = **session;
    EXPECT_TRUE((co_await select_mailbox(s, "INBOX")).ok());
    auto uids = UidSet::of(std::vector<uint32_t>{1, 2});
    auto moved = co_await uid_move(s, uids, "Archive");
    // A BAD answer is reported as a bad response, and a NO answer as no response, so callers can
    // tell the two apart by the prefix.
    EXPECT_EQ(moved.error(), "bad response: Command unrecognized: MOVE");
    EXPECT_TRUE((co_await noop(s)).ok());  // still in step after the refusal

    // Without LITERAL+ the message waits for the server's go-ahead.
    EXPECT_FALSE(s.has_capability("LITERAL+"));
    std::vector<std::string> no_flags;
    auto appended = co_await append(s, "INBOX", no_flags, std::nullopt, "Subject: x\r\n\r\nbody\r\n");
    EXPECT_TRUE(appended.ok()) << (appended.ok() ? "" : appended.error());

    // The script stays silent, so within gives up after 300 ms and returns an empty optional.
    auto idle = co_await within(300ms, s.idle_start());
    EXPECT_FALSE(idle.has_value());  // no go-ahead ever came
  }());
  auto log = peer.log();
  // Tags are five characters long. The size check comes first because substr throws when it starts
  // past the end of a short line.
  auto sent = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.size() > 5 && l.substr(5) == " UID MOVE 1,2 \"Archive\"";  // after the tag
  });
  EXPECT_NE(sent, log.end());
}

// Checks the test peer itself with a small blocking client, so that the sending tests can build on
// what it records and refuses.
TEST(SmtpPeer, RequiresStartTlsBeforeAuthAndRecordsMessages) {
  testing::SmtpPeer smtp("user", "secret");
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_default_verify_paths();
  tls.set_verify_mode(asio::ssl::verify_peer);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
  // The plain socket lies under the TLS stream, so both use the same connection: the socket before
  // STARTTLS and the stream after it.
  auto& socket = stream.next_layer();
  socket.connect({asio::ip::make_address("127.0.0.1"), smtp.port()});
  bool secure = false;
  // Shared by all exchanges, because read_until may take in more than one line and what is left
  // belongs to the next read.
  asio::streambuf buffer;
  // An empty command sends nothing and just reads, which is how the greeting is fetched.
  auto exchange = [&](const std::string& command) {
    if (!command.empty()) {
      std::string line = command + "\r\n";
      secure ? asio::write(stream, asio::buffer(line)) : asio::write(socket, asio::buffer(line));
    }
    std::string reply;
    while (true) {
      secure ? asio::read_until(stream, buffer, "\r\n") : asio::read_until(socket, buffer, "\r\n");
      std::istream in(&buffer);
      std::string line;
      std::getline(in, line);
      reply += line + "\n";
      // In a reply of several lines a hyphen follows the code on all but the last, where a space
      // does. Lines too short to have a fourth character end the loop as well.
      if (line.size() < 4 || line[3] == ' ') return reply;
    }
  };
  EXPECT_EQ(exchange("").substr(0, 3), "220");
  std::string ehlo = exchange("EHLO tester");
  EXPECT_NE(ehlo.find("STARTTLS"), std::string::npos) << ehlo;
  EXPECT_EQ(ehlo.find("AUTH"), std::string::npos) << ehlo;
  EXPECT_EQ(exchange("MAIL FROM:<a@x.example>").substr(0, 3), "530");  // STARTTLS first

  EXPECT_EQ(exchange("STARTTLS").substr(0, 3), "220");
  // Must follow the 220 reply and come before secure is set, since the later reads and writes go
  // through the TLS stream.
  stream.handshake(asio::ssl::stream_base::client);  // the test CA vouches for the peer
  secure = true;
  // The greeting is repeated because the offer changes: AUTH is listed only once the connection is
  // encrypted.
  EXPECT_NE(exchange("EHLO tester").find("AUTH"), std::string::npos);
  EXPECT_EQ(exchange("AUTH PLAIN AHVzZXIAd3Jvbmc=").substr(0, 3), "535");  // user / wrong
  EXPECT_EQ(exchange("AUTH PLAIN AHVzZXIAc2VjcmV0").substr(0, 3), "235");  // user / secret
  EXPECT_EQ(exchange("MAIL FROM:<a@x.example>").substr(0, 3), "250");
  EXPECT_EQ(exchange("RCPT TO:<b@y.example>").substr(0, 3), "250");
  EXPECT_EQ(exchange("DATA").substr(0, 3), "354");
  // exchange adds the last line break, which completes the line with the single dot that ends the
  // message. The recorded file below stops before that dot.
  EXPECT_EQ(exchange("Subject: hello\r\n\r\nbody\r\n.").substr(0, 3), "250");
  std::ifstream recorded(smtp.mail_dir() / "0001.json");
  std::string meta((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
  EXPECT_EQ(meta, R"({"mail_from": "a@x.example", "rcpt_tos": ["b@y.example"], "user": "user"})");
  std::ifstream eml(smtp.mail_dir() / "0001.eml");
  std::string data((std::istreambuf_iterator<char>(eml)), std::istreambuf_iterator<char>());
  EXPECT_EQ(data, "Subject: hello\r\n\r\nbody\r\n");
}

}  // namespace
}  // namespace norva::imap
