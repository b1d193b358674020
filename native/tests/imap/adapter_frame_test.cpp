// The adapter of an account and the frame its operations run in, against
// the scripted server: which errors are retried, what happens to the session,
// and the switch that keeps every connection closed.
#include <gtest/gtest.h>

#include <algorithm>

#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "net/simulate_offline.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::run;
using testing::ScriptedImapPeer;

// Runs operations against a scripted server and checks the result text together with what the
// server saw and what the pool kept. An Account ties together the server, a pool registry of its
// own and an adapter. run_operation takes a session from the adapter's pool, runs the sequence on
// it, and tries once more when the session was lost or too slow. Plain refusals come back at once.
// Error texts carry the decision, so their prefixes and wording are part of what is tested.
TEST(ImapAdapter, TakesItsSettingsFromTheAccountWithDefaultPorts) {
  records::AccountConfig bare;
  bare.id = "acct-1";
  bare.username = "jane";
  bare.password = "pw";
  bare.imap_tls = false;  // never read: IMAP is always implicit TLS
  auto a = new_mail_adapter(bare);
  EXPECT_EQ(a->account_id, "acct-1");
  EXPECT_EQ(a->imap_host, "");
  EXPECT_EQ(a->imap_port, 993);
  EXPECT_EQ(a->smtp_host, "");
  EXPECT_EQ(a->smtp_port, 587);
  EXPECT_EQ(a->smtp_username, "jane");
  EXPECT_EQ(a->smtp_password, "pw");
  EXPECT_EQ(a->move_support.load(), kMoveUnknown);
  EXPECT_FALSE(a->trash_mailbox.get().has_value());

  records::AccountConfig full = bare;
  full.imap_host = "imap.example.org";
  full.imap_port = 1993;
  full.smtp_host = "smtp.example.org";
  full.smtp_port = 465;
  auto b = new_mail_adapter(full);
  EXPECT_EQ(b->imap_host, "imap.example.org");
  EXPECT_EQ(b->imap_port, 1993);
  EXPECT_EQ(b->smtp_host, "smtp.example.org");
  EXPECT_EQ(b->smtp_port, 465);

  b->trash_mailbox.fill(std::nullopt);  // "no trash" is a value too, and the first one stays
  b->trash_mailbox.fill("Trash");
  auto kept = b->trash_mailbox.get();
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->has_value());
}

TEST(ImapAdapter, SessionLostErrors) {
  struct Case {
    const char* error;
    bool lost;
  };
  // The prefix decides first: "unknown command" means a lost session after "bad response:", but
  // not after "no response:", where the server understood the command and declined it. The BAD
  // texts are matched without regard to case.
  const Case cases[] = {
      {"io: Connection reset by peer", true},
      {"connection lost", true},
      {"parse: expected `)` at byte 9", true},
      {"bad response: Could not parse command", true},
      {"bad response: Error in IMAP command: Unknown command.", true},
      {"bad response: UNKNOWN COMMAND", true},
      {"bad response: syntax error, command unrecognized", true},
      {"bad response: Invalid arguments.", false},
      {"no response: [TRYCREATE] Mailbox doesn't exist: X", false},
      {"no response: unknown command", false},
      {"validate: mailbox name holds a line break", false},
      {"could not append mail to mailbox", false},
      {"IMAP pool connect timed out", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_session_lost_error(c.error), c.lost) << c.error;
}

// An account on the scripted server, with its own pools and a short limit.
struct Account {
  // The peer must be up before the adapter is configured, because its port is only known then.
  explicit Account(const std::string& script) : peer(script) {
    PoolTimings timings;
    timings.connect_limit = 2s;
    registry = std::make_unique<ImapPoolRegistry>(timings);
    records::AccountConfig config;
    config.id = "acct-frame";
    config.imap_host = "localhost";
    config.imap_port = peer.port();
    config.username = "user";
    config.password = "secret";
    adapter = new_mail_adapter(config);
    // The adapter gets a plain pointer to this registry, so the registry has to live as long as
    // operations run.
    adapter->pools = registry.get();
    // Short, so that a server that stays silent runs into the limit quickly.
    adapter->operation_limit = 400ms;
  }

  // One NOOP in the frame.
  Result<int> noop_operation() {
    // The sequence takes the session as a parameter and captures nothing, so the frame can run it
    // again on another session.
    std::function<asio::awaitable<Result<int>>(ImapSession&)> sequence =
        [](ImapSession& s) -> asio::awaitable<Result<int>> {
      auto answer = co_await noop(s);
      if (!answer.ok()) co_return error(answer.error());
      co_return 1;
    };
    return run(threads, run_operation<int>(*adapter, sequence));
  }

  // The same account id and settings as the adapter's lead to the pool its operations used, so its
  // counts can be read afterwards.
  std::shared_ptr<ImapPool> pool() {
    ImapPoolSettings settings{adapter->imap_host, adapter->imap_port, adapter->username, adapter->password};
    return run(threads, registry->get_or_create(adapter->account_id, settings));
  }

  // The space in front of NOOP is the one that follows the command's tag in each logged line.
  size_t noops() const {
    auto log = peer.log();
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find(" NOOP") != std::string::npos; });
  }

  // Members are destroyed from the last to the first: the adapter goes before the registry it
  // points to, and the threads go last, after everything that runs on them.
  asio::thread_pool threads{2};
  ScriptedImapPeer peer;
  std::unique_ptr<ImapPoolRegistry> registry;
  std::shared_ptr<ImapAdapter> adapter;
};

// `replies` is pasted in as JSON text, so it has to be a complete array.
std::string noop_script(const std::string& replies) {
  return R"({"login": ["user", "secret"], "replies": {"NOOP": )" + replies + "}}";
}

TEST(ImapAdapter, OperationFrameRetriesOnlyLostOrSlowSessions) {
  struct Case {
    const char* name;
    // The last answer repeats once the list is used up: a single "close" meets both attempts,
    // which is why "lost twice" counts two NOOPs on two connections.
    std::string replies;  // the server's answers to NOOP, in turn
    std::string result;   // "ok" or the error text
    size_t noops;         // NOOPs the server saw
    int connections;
    // A session that answered goes back, even when the answer was NO. A lost or timed-out one is
    // dropped, so "lost, then NO" ends with 1 and "lost twice" with 0.
    size_t idle_after;  // sessions back in the pool
  };
  const Case cases[] = {
      {"success", R"(["OK fine"])", "ok", 1, 1, 1},
      {"NO fails at once and keeps the session", R"(["NO [ALERT] nope"])", "no response: [ALERT] nope", 1, 1, 1},
      {"other BAD fails at once", R"(["BAD Invalid arguments."])", "bad response: Invalid arguments.", 1, 1, 1},
      {"unknown-command BAD is retried once", R"(["BAD Unknown command", "OK fine"])", "ok", 2, 2, 1},
      {"lost, then NO", R"(["close", "NO still broken"])", "no response: still broken (after retry)", 2, 2, 1},
      {"lost twice", R"(["close"])", "connection lost (after retry)", 2, 2, 0},
      {"too slow twice", R"(["silent"])", "IMAP op timed out after retry", 2, 2, 0},
      {"too slow, then fine", R"(["silent", "OK fine"])", "ok", 2, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new account for each case, so NOOPs, connections and idle sessions are counted from zero.
    Account account(noop_script(c.replies));
    auto result = account.noop_operation();
    EXPECT_EQ(result.ok() ? "ok" : result.error(), c.result);
    EXPECT_EQ(account.noops(), c.noops);
    EXPECT_EQ(account.peer.connections(), c.connections);
    auto pool = account.pool();
    EXPECT_EQ(pool->idle_count(), c.idle_after);
    // The number of free permits is the same after success, failure and timeout: a permit that was
    // not given back would show here.
    EXPECT_EQ(pool->free_permits(), 3u);
  }
}

TEST(ImapAdapter, RefusedArgumentsAndPoolErrorsAreNotRetried) {
  Account account(noop_script(R"(["OK fine"])"));
  std::function<asio::awaitable<Result<int>>(ImapSession&)> bad_name =
      [](ImapSession& s) -> asio::awaitable<Result<int>> {
    // Sent as it stands, this name would end the CREATE line and start a second command.
    auto created = co_await create_mailbox(s, "evil\r\nA1 DELETE INBOX");
    if (!created.ok()) co_return error(created.error());
    co_return 1;
  };
  auto refused = run(account.threads, run_operation<int>(*account.adapter, bad_name));
  EXPECT_EQ(refused.error(), "validate: mailbox name holds a line break");
  // One connection means no second attempt, and the session went back to the pool because nothing
  // had been sent on it.
  EXPECT_EQ(account.peer.connections(), 1);
  EXPECT_EQ(account.pool()->idle_count(), 1u);

  account.adapter->imap_port = testing::free_loopback_port();
  // A new id leads to a new pool. Under the old one, the idle session from above could answer and
  // no connection would be tried.
  account.adapter->account_id = "acct-closed";
  auto closed = account.noop_operation();
  // No "(after retry)" at the end: a failed connect is reported from the first attempt.
  EXPECT_EQ(closed.error(), "IMAP connect: Connection refused");
}

TEST(ImapAdapter, SimulatedOfflineOpensNoConnection) {
  Account account(noop_script(R"(["OK fine"])"));
  // The destructor turns the switch off again, so later connections are not refused too.
  struct Switch {
    Switch() { net::set_simulated_offline(true); }
    ~Switch() { net::set_simulated_offline(false); }
  };
  {
    Switch offline;
    auto refused = account.noop_operation();
    EXPECT_EQ(refused.error(), "simulated offline (test harness)");
    EXPECT_EQ(account.peer.connections(), 0);
  }
  // The refusal left nothing behind: the same account connects as soon as the switch is off.
  EXPECT_TRUE(account.noop_operation().ok());
}

}  // namespace
}  // namespace norva::imap
