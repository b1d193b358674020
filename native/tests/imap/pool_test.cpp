// Session pools against the scripted server (whose log shows every command
// and connection) and against Dovecot for the refusals of a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>

#include "imap/pool/imap_pool.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::DovecotPeer;
using testing::run;
using testing::ScriptedImapPeer;

// The script lets in one login and sets no replies of its own; tests that need a NOOP to fail
// bring their own script.
constexpr const char* kPlainServer = R"({"login": ["user", "secret"]})";

// A monotonic clock the test can move forward.
struct FakeClock {
  // Atomic because the test changes the offset while threads of the pool may be reading the clock.
  std::atomic<int64_t> ahead_ms{0};
  // The returned function keeps a pointer to this object and adds the offset at each call, so a
  // later write moves time for a registry that already exists. The object must outlive that
  // registry, which is why the tests declare it first. Real time still runs underneath the offset.
  MonotonicClock clock() {
    return [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead_ms.load()); };
  }
};

// Leaving max unset keeps the pool's own limit, which the tests below see as three permits.
ImapPoolSettings scripted(const ScriptedImapPeer& peer, std::optional<size_t> max = std::nullopt) {
  return ImapPoolSettings{"localhost", peer.port(), "user", "secret", max};
}

// The two 500 ms limits keep a silent peer from holding a test up. The one-hour period keeps
// background NOOPs out of the tests that count NOOP lines in the server's log.
PoolTimings quick() {
  PoolTimings t;
  t.connect_limit = 500ms;
  t.noop_limit = 500ms;
  t.keepalive_period = 1h;  // tests that want passes shorten it
  return t;
}

// The space put before the verb matches it after the command's tag. The search is case-sensitive
// and looks at the whole line, so a verb inside an argument would count too.
size_t count(const std::vector<std::string>& log, std::string_view verb) {
  return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.find(" " + std::string(verb)) != std::string::npos;
  });
}

// The pool of `key` and a session from it.
asio::awaitable<Result<PoolGuard>> checkout(ImapPoolRegistry& registry, const ImapPoolSettings& settings,
                                            const std::string& key = "account-1") {
  // This pointer is gone once the coroutine returns. The guard holds the pool only weakly, so it
  // is the registry's own reference that keeps the pool alive for the caller.
  auto pool = co_await registry.get_or_create(key, settings);
  co_return co_await imap_pool_acquire(pool);
}

// With a limit of five, four held sessions leave one permit. Releasing them shows that the cap on
// idle sessions is separate from the limit on sessions in use: all five permits come back, but
// only three sessions are kept.
TEST(ImapPool, ReusesTheNewestIdleSessionAndKeepsAtMostThree) {
  asio::thread_pool threads(2);
  ScriptedImapPeer peer(kPlainServer);
  ImapPoolRegistry registry(quick());
  auto settings = scripted(peer, 5);
  run(threads, [&]() -> asio::awaitable<void> {
    std::vector<PoolGuard> held;
    std::vector<ImapSession*> sessions;
    for (int i = 0; i < 4; ++i) {
      auto g = co_await checkout(registry, settings);
      // EXPECT with a co_return stands in for ASSERT here and in the other coroutines, because the
      // ASSERT macros contain a plain return, which a coroutine may not have.
      EXPECT_TRUE(g.ok()) << g.error();
      if (!g.ok()) co_return;
      // The address is noted before the guard moves and compared after the session has been idle,
      // so the check needs the session object to stay in one place all that time.
      sessions.push_back(&g->session());
      held.push_back(std::move(*g));
    }
    // The same key and settings give the pool that checkout used, so its counters show the four
    // guards held above.
    auto pool = co_await registry.get_or_create("account-1", settings);
    EXPECT_EQ(pool->free_permits(), 1u);
    held.clear();  // released in order 0..3: the fourth finds three idle and is closed
    EXPECT_EQ(pool->idle_count(), 3u);
    EXPECT_EQ(pool->free_permits(), 5u);
    auto again = co_await imap_pool_acquire(pool);
    EXPECT_EQ(&again->session(), sessions[2]);  // the last one kept, reused first
  }());
  // The fifth checkout took an idle session, so no further connection was made.
  EXPECT_EQ(peer.connections(), 4);
}

// Walks one pool through three idle times: just under the limit, over it with a dead connection,
// and over it with a live one. The fake clock spares the test the real waiting.
TEST(ImapPool, ProbesOnlySessionsIdleForNinetySecondsAndDropsStaleOnesSilently) {
  asio::thread_pool threads(2);
  // The first NOOP finds the connection dead; later ones succeed.
  ScriptedImapPeer peer(R"({"login": ["user", "secret"], "replies": {"NOOP": ["close", "OK fine"]}})");
  FakeClock clock;
  ImapPoolRegistry registry(quick(), clock.clock());
  auto settings = scripted(peer);
  run(threads, [&]() -> asio::awaitable<void> {
    { auto g = co_await checkout(registry, settings); }
    // Real time adds to the offset, so the idle time stays under 90 seconds only while the
    // checkout follows within about a second.
    clock.ahead_ms = 89'000;
    { auto g = co_await checkout(registry, settings); }  // 89 whole seconds: no probe
    EXPECT_EQ(count(peer.log(), "NOOP"), 0u);
    // Moving by a further 90 seconds, to 179 in all, makes the probe due even when idle time is
    // counted from the last release rather than the first.
    clock.ahead_ms += 90'000;
    {
      // Its NOOP fails: the session is dropped and a new one opened; the
      // caller sees none of it.
      auto g = co_await checkout(registry, settings);
      EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error());
    }
    // The count stays at one because the replacement session is handed out without a probe of its
    // own.
    EXPECT_EQ(count(peer.log(), "NOOP"), 1u);
    EXPECT_EQ(peer.connections(), 2);
    // The replacement was released at an offset of 179 seconds; at 269 it is due for a probe,
    // which gets the script's second reply.
    clock.ahead_ms += 90'000;
    { auto g = co_await checkout(registry, settings); }  // probed, alive, reused
    EXPECT_EQ(count(peer.log(), "NOOP"), 2u);
    EXPECT_EQ(peer.connections(), 2);
  }());
}

// The companion to the dropped connection above: here the connection stays open and nothing comes
// back, so only the time limit on the probe can end the wait.
TEST(ImapPool, AStaleSessionThatDoesNotAnswerItsProbeIsReplaced) {
  asio::thread_pool threads(2);
  ScriptedImapPeer peer(R"({"login": ["user", "secret"], "replies": {"NOOP": ["silent", "OK fine"]}})");
  FakeClock clock;
  ImapPoolRegistry registry(quick(), clock.clock());  // probes may take 500 ms
  auto settings = scripted(peer);
  run(threads, [&]() -> asio::awaitable<void> {
    { auto g = co_await checkout(registry, settings); }
    clock.ahead_ms = 90'000;
    auto g = co_await checkout(registry, settings);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error());
    EXPECT_EQ(count(peer.log(), "NOOP"), 1u);  // the unanswered probe
    auto pool = co_await registry.get_or_create("account-1", settings);
    // The guard is still held, so a count of zero shows that the silent session was not put back
    // in the list.
    EXPECT_EQ(pool->idle_count(), 0u);
  }());
  EXPECT_EQ(peer.connections(), 2);
}

// Runs the background pass on real time with a 150 ms period, and no checkout takes part once the
// two sessions are idle.
TEST(ImapPool, KeepAliveProbesIdleSessionsAndClosesDeadOnes) {
  asio::thread_pool threads(2);
  ScriptedImapPeer peer(R"({"login": ["user", "secret"], "replies": {"NOOP": ["OK a", "OK b", "close", "OK c"]}})");
  PoolTimings timings = quick();
  timings.keepalive_period = 150ms;
  ImapPoolRegistry registry(timings);
  auto settings = scripted(peer);
  std::shared_ptr<ImapPool> pool = run(threads, [&]() -> asio::awaitable<std::shared_ptr<ImapPool>> {
    auto p = co_await registry.get_or_create("account-1", settings);
    // Both guards are held at the same time, otherwise the second checkout would reuse the first
    // session and the pool would have just one.
    auto a = co_await imap_pool_acquire(p);
    auto b = co_await imap_pool_acquire(p);
    co_return p;  // both released: two idle sessions
  }());
  ASSERT_EQ(pool->idle_count(), 2u);
  // The first pass probes both (two good answers); in the second one the
  // connection of the first probe is gone, so that session is closed.
  // While a probe runs its session is out of the list and holds a permit.
  auto settled_on_one = [&] { return pool->idle_count() == 1 && pool->free_permits() == 3; };
  // Polls for up to two seconds (200 times 10 ms). Four NOOPs mean that both sessions were probed
  // in both passes; the second condition waits until no probe is still holding a session and its
  // permit.
  for (int i = 0; i < 200 && !(count(peer.log(), "NOOP") >= 4 && settled_on_one()); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // At least four, not exactly four, because passes go on while the test is polling.
  EXPECT_GE(count(peer.log(), "NOOP"), 4u);
  EXPECT_TRUE(settled_on_one());
  // The pass closes a dead session without opening another in its place.
  EXPECT_EQ(peer.connections(), 2);
}

// One permit makes the order plain: the second checkout can finish only after the first guard is
// gone.
TEST(ImapPool, CheckoutBeyondTheLimitWaitsForARelease) {
  asio::thread_pool threads(2);
  ScriptedImapPeer peer(kPlainServer);
  ImapPoolRegistry registry(quick());
  auto settings = scripted(peer, 1);
  run(threads, [&]() -> asio::awaitable<void> {
    auto pool = co_await registry.get_or_create("account-1", settings);
    // Kept behind a pointer so that reset can release the guard at a chosen moment instead of at
    // the end of the scope.
    auto first = std::make_unique<Result<PoolGuard>>(co_await imap_pool_acquire(pool));
    std::atomic<bool> second_done{false};
    // Spawned as a separate coroutine because awaiting the second checkout here would hold up the
    // very release it waits for.
    asio::co_spawn(
        co_await asio::this_coro::executor,
        [&]() -> asio::awaitable<void> {
          auto second = co_await imap_pool_acquire(pool);
          EXPECT_TRUE(second.ok());
          second_done = true;
        },
        asio::detached);
    // An awaited timer, unlike a sleep, leaves the thread free, so the second checkout has every
    // chance to finish too early and be noticed.
    asio::steady_timer wait(co_await asio::this_coro::executor, 300ms);
    co_await wait.async_wait(asio::use_awaitable);
    EXPECT_FALSE(second_done.load());
    first.reset();
    // Allows up to a second for the waiter to wake, and stops as soon as it has.
    for (int i = 0; i < 100 && !second_done; ++i) {
      wait.expires_after(10ms);
      co_await wait.async_wait(asio::use_awaitable);
    }
    EXPECT_TRUE(second_done.load());
  }());
  EXPECT_EQ(peer.connections(), 1);  // the waiter got the released session
}

// One peer stalls before TLS, the other after it while the client waits for the greeting. Both
// give the same error, so the connect limit covers both stages.
TEST(ImapPool, ConnectionsThatNeverFinishTimeOut) {
  asio::thread_pool threads(2);
  ScriptedImapPeer no_tls(R"({"tls": false})");
  ScriptedImapPeer no_greeting(R"({"greeting": false})");
  ImapPoolRegistry registry(quick());
  for (const auto* peer : {&no_tls, &no_greeting}) {
    auto settings = scripted(*peer);
    // The port in the key gives each peer a pool of its own. checkout takes its arguments by
    // reference, and the temporary key is good because run finishes within this same expression.
    auto result = run(threads, checkout(registry, settings, "stalled-" + std::to_string(peer->port())));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "IMAP pool connect timed out");
  }
}

// Opens connections directly, without a pool, so that each text comes from the connecting step
// itself and its opening words tell connect, TLS and login failures apart.
TEST(ImapPool, RefusalsNameTheStepThatFailed) {
  asio::thread_pool threads(2);
  DovecotPeer dovecot;
  dovecot.add_user("carol", "right");
  // This peer and the next would accept the login used against them, so their certificates alone
  // can cause the refusal.
  ScriptedImapPeer other_ca(kPlainServer, "other-ca-server");
  ScriptedImapPeer wrong_host(kPlainServer, "wrong-host");
  const uint16_t closed = testing::free_loopback_port();

  struct Case {
    ImapPoolSettings settings;
    std::string error;
  };
  // The same certificate gives a hostname or an IP address mismatch depending on how the host was
  // written. In the last case the client itself refuses the name: sent as it is, the text after
  // the line break would reach the server as a second command.
  const Case cases[] = {
      {{"localhost", dovecot.port(), "carol", "wrong"},
       "IMAP login: no response: [AUTHENTICATIONFAILED] Authentication failed."},
      {{"127.0.0.1", closed, "carol", "right"}, "IMAP connect: Connection refused"},
      {{"localhost", other_ca.port(), "user", "secret"},
       "IMAP TLS: certificate verify failed (SSL routines): unable to get local issuer certificate"},
      {{"localhost", wrong_host.port(), "user", "secret"},
       "IMAP TLS: certificate verify failed (SSL routines): hostname mismatch"},
      {{"127.0.0.1", wrong_host.port(), "user", "secret"},
       "IMAP TLS: certificate verify failed (SSL routines): IP address mismatch"},
      {{"localhost", dovecot.port(), "carol\r\nA1 LOGOUT", "right"},
       "IMAP login: validate: credential holds a line break"},
  };
  for (const auto& c : cases) {
    auto opened = run(threads, imap_connect_tls(c.settings));
    ASSERT_FALSE(opened.ok()) << c.error;
    EXPECT_EQ(opened.error(), c.error);
  }
  // The right password on the same server succeeds, which shows that the refusals above come from
  // the changed inputs.
  auto good = run(threads, imap_connect_tls({"localhost", dovecot.port(), "carol", "right"}));
  EXPECT_TRUE(good.ok()) << good.error();
  // A failed checkout gives its permit back.
  ImapPoolRegistry registry(quick());
  // Creating the pool succeeds even with a wrong password, because the login is first tried when a
  // session is acquired.
  auto pool = run(threads, registry.get_or_create("carol", {"localhost", dovecot.port(), "carol", "wrong"}));
  EXPECT_FALSE(run(threads, imap_pool_acquire(pool)).ok());
  EXPECT_EQ(pool->free_permits(), 3u);
}

// Creating a pool opens no connection, so no server is needed here.
TEST(ImapPool, ConcurrentFirstCallsShareOnePool) {
  asio::thread_pool threads(4);
  ImapPoolRegistry registry(quick());
  ImapPoolSettings settings{"localhost", 993, "u", "p"};
  std::vector<std::future<std::shared_ptr<ImapPool>>> calls;
  for (int i = 0; i < 16; ++i) {
    // Sixteen calls are spread over four threads and can overlap, so several may find the key
    // missing at once. Comparing the pointers below proves that they all ended up with one pool.
    calls.push_back(asio::co_spawn(threads, registry.get_or_create("same", settings), asio::use_future));
  }
  auto first = calls.front().get();
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].get(), first);
  EXPECT_EQ(first->free_permits(), 3u);
}

// The registry compares a caller's settings with those of the pool it has. The test drops each of
// its own strong references in turn, so that the weak pointer shows exactly when the registry lets
// go of the old pool.
TEST(ImapPool, ChangedLoginReplacesThePoolAndOldGuardsReleaseSafely) {
  asio::thread_pool threads(2);
  ScriptedImapPeer peer(kPlainServer);
  ImapPoolRegistry registry(quick());
  auto settings = scripted(peer);
  run(threads, [&]() -> asio::awaitable<void> {
    auto old_pool = co_await registry.get_or_create("acct", settings);
    std::weak_ptr<ImapPool> old_weak = old_pool;
    // The guard must still be out when the pool is replaced, since its release into a pool that is
    // gone is what the end of the test checks.
    auto held = std::make_unique<Result<PoolGuard>>(co_await imap_pool_acquire(old_pool));
    old_pool.reset();

    auto more_sessions = settings;
    more_sessions.max_sessions = 9;
    auto same = co_await registry.get_or_create("acct", more_sessions);
    EXPECT_EQ(same, old_weak.lock());  // the session limit alone changes nothing
    // Left in place, this reference would keep the old pool alive and the expired check below
    // would fail.
    same.reset();
    auto changed = settings;
    changed.password = "new-secret";
    auto new_pool = co_await registry.get_or_create("acct", changed);
    EXPECT_NE(new_pool, old_weak.lock());
    EXPECT_EQ(new_pool->settings().password, "new-secret");
    EXPECT_TRUE(old_weak.expired());  // only the guard's weak reference is left
    held.reset();                     // closes its session, frees its permit on the old semaphore
    // All three permits and an empty idle list show that the old session, logged in with the old
    // password, did not find its way into the new pool.
    EXPECT_EQ(new_pool->free_permits(), 3u);
    EXPECT_EQ(new_pool->idle_count(), 0u);
  }());
}

// The key is made of host, port and user; the password is no part of it. The pools built directly
// at the end compare the limit of five with the three an account gets when no maximum is set.
TEST(ImapPool, EphemeralPoolsHaveTheirKeyAndFiveSessions) {
  EXPECT_EQ(ephemeral_pool_key("mail.example.org", 993, "jane@example.org"),
            "ovk-direct:mail.example.org:993:jane@example.org");
  EXPECT_EQ(ephemeral_pool_key("h:x", 143, "a:b"), "ovk-direct:h:x:143:a:b");  // no quoting
  auto settings = ephemeral_pool_settings("h", 993, "u", "p");
  EXPECT_EQ(settings.max_sessions, 5u);
  ImapPool pool(settings, {}, std::chrono::steady_clock::now);
  EXPECT_EQ(pool.free_permits(), 5u);
  ImapPool account({"h", 993, "u", "p"}, {}, std::chrono::steady_clock::now);
  EXPECT_EQ(account.free_permits(), 3u);
}

}  // namespace
}  // namespace norva::imap
