// What a real server will not do, from the scripted server: a MOVE the server
// refuses, literals without LITERAL+, an IDLE it never answers.
#include <gtest/gtest.h>

#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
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

TEST(ScriptedServer, RefusedMoveSynchronisingLiteralAndUnansweredIdle) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"],
                            "replies": {"UID MOVE": ["BAD Command unrecognized: MOVE"], "IDLE": ["silent"]}})");
  asio::thread_pool threads(2);
  run(threads, [&]() -> asio::awaitable<void> {
    ImapPoolSettings settings{"localhost", peer.port(), "user", "secret"};
    auto session = co_await imap_connect_tls(settings);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error());
    if (!session.ok()) co_return;
    auto& s = **session;
    EXPECT_TRUE((co_await select_mailbox(s, "INBOX")).ok());
    auto uids = UidSet::of(std::vector<uint32_t>{1, 2});
    auto moved = co_await uid_move(s, uids, "Archive");
    EXPECT_EQ(moved.error(), "bad response: Command unrecognized: MOVE");
    EXPECT_TRUE((co_await noop(s)).ok());  // still in step after the refusal

    // Without LITERAL+ the message waits for the server's go-ahead.
    EXPECT_FALSE(s.has_capability("LITERAL+"));
    std::vector<std::string> no_flags;
    auto appended = co_await append(s, "INBOX", no_flags, std::nullopt, "Subject: x\r\n\r\nbody\r\n");
    EXPECT_TRUE(appended.ok()) << (appended.ok() ? "" : appended.error());

    auto idle = co_await within(300ms, s.idle_start());
    EXPECT_FALSE(idle.has_value());  // no go-ahead ever came
  }());
  auto log = peer.log();
  auto sent = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.size() > 5 && l.substr(5) == " UID MOVE 1,2 \"Archive\"";  // after the tag
  });
  EXPECT_NE(sent, log.end());
}

TEST(SmtpPeer, OffersAuthOnlyAfterStartTls) {
  testing::SmtpPeer smtp("user", "secret");
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), smtp.port()});
  asio::streambuf buffer;
  auto read_reply = [&] {
    std::string reply;
    while (true) {
      asio::read_until(socket, buffer, "\r\n");
      std::istream in(&buffer);
      std::string line;
      std::getline(in, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      reply += line + "\n";
      if (line.size() < 4 || line[3] == ' ') return reply;
    }
  };
  EXPECT_EQ(read_reply().substr(0, 3), "220");
  asio::write(socket, asio::buffer(std::string("EHLO tester\r\n")));
  std::string ehlo = read_reply();
  EXPECT_NE(ehlo.find("STARTTLS"), std::string::npos) << ehlo;
  EXPECT_EQ(ehlo.find("AUTH"), std::string::npos) << ehlo;
  asio::write(socket, asio::buffer(std::string("MAIL FROM:<a@x.example>\r\n")));
  EXPECT_EQ(read_reply().substr(0, 3), "530");  // must issue STARTTLS first
}

}  // namespace
}  // namespace norva::imap
