// The IDLE watcher against a real Dovecot (which says "OK Still here" every
// second) and the scripted server: its event texts, the counts it reports,
// how it reports outages and how long it waits before trying again.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <asio/steady_timer.hpp>

#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/idle/idle_watcher.hpp"
#include "net/simulate_offline.hpp"
#include "support/event_inbox.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::DovecotPeer;
using testing::EventInbox;
using testing::run;
using testing::ScriptedImapPeer;
using Duration = IdleTimings::Duration;

// The events are compared as text, so the order of the keys counts as well as their values. A
// count above 0 makes the event "new_mail", while 0 makes it "mailbox_changed". Quotes,
// backslashes and line breaks in names and reasons must be escaped, or the text would no longer be
// JSON.
TEST(ImapEvents, TextsByteForByte) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {mailbox_event("a1", "INBOX", 3), R"({"type":"new_mail","account_id":"a1","mailbox":"INBOX","count":3})"},
      {mailbox_event("a1", "INBOX", 0), R"({"type":"mailbox_changed","account_id":"a1","mailbox":"INBOX","count":0})"},
      {mailbox_event("a1", R"(Say "hi" \ bye)", 1),
       R"({"type":"new_mail","account_id":"a1","mailbox":"Say \"hi\" \\ bye","count":1})"},
      {connection_made_event("a1", "INBOX"),
       R"({"type":"connection_state","account_id":"a1","mailbox":"INBOX","healthy":true,"reason":"idle connected"})"},
      {connection_state_event("a1", "INBOX", false, "IDLE SELECT INBOX: no response: \"x\"\n"),
       R"({"type":"connection_state","account_id":"a1","mailbox":"INBOX","healthy":false,)"
       R"("reason":"IDLE SELECT INBOX: no response: \"x\"\n"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// These three build the expected events for the account "acc", the id that adapter_for() and
// start_watcher() use as well. The functions behind them are checked against literal text in the
// test above.
std::string connected(const std::string& mailbox = "INBOX") { return connection_made_event("acc", mailbox); }
std::string unhealthy(const std::string& reason) { return connection_state_event("acc", "INBOX", false, reason); }
std::string changed(uint32_t grown) { return mailbox_event("acc", "INBOX", grown); }

// The waits before each new attempt, recorded instead of waited.
struct Waits {
  // Guards `seen`, which the watcher fills from a pool thread while the test reads it from its
  // own.
  std::mutex mutex;
  std::condition_variable grew;
  std::vector<Duration> seen;

  size_t count() {
    std::lock_guard<std::mutex> hold(mutex);
    return seen.size();
  }
  // Blocks until n waits are recorded, for at most 20 s. The watcher goes on in the meantime, so
  // later entries are cut off. After a timeout the list is shorter than n, and the caller's
  // comparison fails instead of the test hanging.
  std::vector<Duration> first(size_t n) {
    std::unique_lock<std::mutex> hold(mutex);
    grew.wait_for(hold, 20s, [&] { return seen.size() >= n; });
    return {seen.begin(), seen.begin() + static_cast<long>(std::min(n, seen.size()))};
  }
};

// Takes the pointer by value, so the coroutine has its own share in the record while it is
// suspended.
asio::awaitable<void> record_wait(std::shared_ptr<Waits> waits, Duration wait) {
  {
    // The lock ends with this block, before the co_await below. Held across it, the mutex could be
    // released on a different thread from the one that locked it.
    std::lock_guard<std::mutex> hold(waits->mutex);
    waits->seen.push_back(wait);
    waits->grew.notify_all();
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, 5ms);  // a breath, not the wait
  co_await timer.async_wait(asio::use_awaitable);
}

// Timings for the tests: a step gives up after 300 ms, and the default quiet limit of 540 s is far
// longer than a test runs, so it plays no part unless a test passes a shorter one.
IdleTimings quick(std::shared_ptr<Waits> waits, Duration quiet = 540s) {
  IdleTimings t;
  t.step_limit = 300ms;
  t.quiet_limit = quiet;
  // The real pause is replaced by one that notes its length and returns after 5 ms. The lambda
  // holds a share of the record, so it remains valid for as long as the watcher keeps these
  // timings.
  t.pause = [waits](Duration d) { return record_wait(waits, d); };
  return t;
}

std::shared_ptr<const ImapAdapter> adapter_for(uint16_t port, const std::string& user, const std::string& password) {
  records::AccountConfig config;
  config.id = "acc";
  config.imap_host = "localhost";
  config.imap_port = port;
  config.username = user;
  config.password = password;
  return new_mail_adapter(config);
}

// Nothing waits for the watcher or takes a result from it: a test sees it through its events and
// the recorded waits. It runs on until the pool is stopped when the test ends.
void start_watcher(asio::thread_pool& pool, std::shared_ptr<const ImapAdapter> adapter, const std::string& mailbox,
                   const ImapEventSender& events, IdleTimings timings) {
  asio::co_spawn(pool, run_idle_watcher(std::move(adapter), "acc", mailbox, events, std::move(timings)),
                 asio::detached);
}

std::string message(int n) { return "From: a@example.org\r\nSubject: m" + std::to_string(n) + "\r\n\r\nbody\r\n"; }

TEST(IdleWatcher, ReportsConnectionGrowthAndShrinkingFromDovecot) {
  DovecotPeer dovecot;
  dovecot.add_user("watched", "pw");
  asio::thread_pool pool(2);
  const ImapPoolSettings login{"localhost", dovecot.port(), "watched", "pw", std::nullopt};
  // The second client, which changes the mailbox behind the watcher's back. The coroutine uses the
  // captures of a temporary lambda. That works because the lambda lives until the end of this
  // statement, and run() does not return before the coroutine is done.
  std::unique_ptr<ImapSession> other = run(pool, [&]() -> asio::awaitable<std::unique_ptr<ImapSession>> {
    auto s = co_await imap_connect_tls(login);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
    // A null session is caught by the ASSERT after the block, which ends the test before anything
    // uses it.
    if (!s.ok()) co_return nullptr;
    const std::vector<std::string> no_flags;
    EXPECT_TRUE((co_await create_mailbox(**s, "Stage")).ok());
    EXPECT_TRUE((co_await create_mailbox(**s, "Say \"hi\"")).ok());
    // INBOX holds ten messages before the watcher starts, and they must not be reported as new.
    // The three in Stage are there to be copied over with a single command later.
    for (int i = 0; i < 10; ++i) (void)co_await append(**s, "INBOX", no_flags, std::nullopt, message(i));
    for (int i = 0; i < 3; ++i) (void)co_await append(**s, "Stage", no_flags, std::nullopt, message(i));
    co_return std::move(*s);
  }());
  ASSERT_TRUE(other);

  ImapEventSender events(kImapEventSlots);
  EventInbox inbox(pool, events);
  auto waits = std::make_shared<Waits>();
  // The quiet limit of 3 s is longer than the second between two keep-alives and shorter than the
  // 5 s of silence expected below. If keep-alives did not renew it, an event with count 0 would
  // arrive within those 5 s.
  start_watcher(pool, adapter_for(dovecot.port(), "watched", "pw"), "INBOX", events, quick(waits, 3s));
  EXPECT_EQ(inbox.next(), connected());
  // Each keep-alive starts the quiet limit anew and is no change.
  EXPECT_EQ(inbox.next(5s), std::nullopt);

  // Wake-ups that change no count come as "mailbox_changed" with 0, also
  // between the steps below; they are passed over.
  // Built outside the co_await expressions: GCC 12 cannot take braced lists there.
  const UidSet staged = UidSet::of(std::vector<uint32_t>{1, 2, 3});
  const UidSet first = UidSet::of(std::vector<uint32_t>{1});
  run(pool, [&]() -> asio::awaitable<void> {  // 10 to 13 at once
    // UID COPY takes its messages from the selected mailbox, so Stage must be selected first.
    EXPECT_TRUE((co_await select_mailbox(*other, "Stage")).ok());
    EXPECT_TRUE((co_await uid_copy(*other, staged, "INBOX")).ok());
  }());
  // One event carries the whole growth, 13 - 10 = 3, not one event for each message.
  EXPECT_EQ(inbox.next_other_than(changed(0)), changed(3));

  run(pool, [&]() -> asio::awaitable<void> {  // 13 to 12
    EXPECT_TRUE((co_await select_mailbox(*other, "INBOX")).ok());
    EXPECT_TRUE((co_await uid_move(*other, first, "Archive")).ok());
  }());
  // A smaller count is reported as a change with 0, not as a negative number.
  EXPECT_EQ(inbox.next(), changed(0));

  run(pool, [&]() -> asio::awaitable<void> {  // counted from 12, not 13
    const std::vector<std::string> no_flags;
    EXPECT_TRUE((co_await append(*other, "INBOX", no_flags, std::nullopt, message(99))).ok());
  }());
  // Going from 12 to 13 is a growth of 1. Had the watcher kept 13 as its last count, the new
  // message would show no growth at all.
  EXPECT_EQ(inbox.next_other_than(changed(0)), changed(1));
  EXPECT_EQ(waits->count(), 0u);  // the keep-alives never ended the connection

  // A mailbox name with a double quote is written as JSON.
  ImapEventSender quoted_events(kImapEventSlots);
  // A sender of its own keeps the events of the INBOX watcher, which is still running, out of this
  // inbox.
  EventInbox quoted(pool, quoted_events);
  start_watcher(pool, adapter_for(dovecot.port(), "watched", "pw"), "Say \"hi\"", quoted_events, quick(waits));
  // The expected text is written out in full instead of using connected(), so the escaping is
  // checked against a literal.
  EXPECT_EQ(quoted.next(), R"({"type":"connection_state","account_id":"acc","mailbox":"Say \"hi\"","healthy":true,)"
                           R"("reason":"idle connected"})");
}

TEST(IdleWatcher, ReportsEachOutageOnceAndWaitsLongerAfterEachFailure) {
  // Each connection uses the next SELECT answer, and the last one is repeated. The only IDLE
  // answer is silence, so from the sixth attempt on SELECT works and IDLE gets no go-ahead.
  ScriptedImapPeer peer(R"({"login": ["user", "secret"],
      "replies": {"SELECT": ["NO [NONEXISTENT] gone", "NO [NONEXISTENT] gone", "NO [NONEXISTENT] gone",
                             "NO [NONEXISTENT] gone", "NO [NONEXISTENT] gone",
                             "* 4 EXISTS\nOK [READ-WRITE] selected"],
                  "IDLE": ["silent"]}})");
  asio::thread_pool pool(2);
  ImapEventSender events(kImapEventSlots);
  EventInbox inbox(pool, events);
  auto waits = std::make_shared<Waits>();
  start_watcher(pool, adapter_for(peer.port(), "user", "secret"), "INBOX", events, quick(waits));

  // Five refused SELECTs are one outage; then every connection starts IDLE
  // and never gets the server's go-ahead.
  EXPECT_EQ(inbox.next(), unhealthy("IDLE SELECT INBOX: no response: [NONEXISTENT] gone"));
  // The connection is reported as made once SELECT has worked, before the server has accepted
  // IDLE. That is why each later attempt gives a pair of events: connected, then timed out after
  // the 300 ms step limit.
  EXPECT_EQ(inbox.next(), connected());
  EXPECT_EQ(inbox.next(), unhealthy("IDLE init timed out"));
  EXPECT_EQ(inbox.next(), connected());
  EXPECT_EQ(inbox.next(), unhealthy("IDLE init timed out"));
  // The wait doubles from 5 s and stops at 30 s over the five refused SELECTs. Each later failure
  // follows a reported connection, which sets the wait back to 5 s.
  const std::vector<Duration> expected{5s, 10s, 20s, 30s, 30s, 5s, 5s};
  EXPECT_EQ(waits->first(expected.size()), expected);
}

TEST(IdleWatcher, AQuietMailboxIsExaminedWhenTheQuietLimitPasses) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"]})");  // IDLE answers only DONE
  asio::thread_pool pool(2);
  ImapEventSender events(kImapEventSlots);
  EventInbox inbox(pool, events);
  auto waits = std::make_shared<Waits>();
  // With nothing arriving from the server, the limit of 300 ms is what ends each IDLE.
  start_watcher(pool, adapter_for(peer.port(), "user", "secret"), "INBOX", events, quick(waits, 300ms));

  EXPECT_EQ(inbox.next(), connected());
  // An event comes after each quiet period even though the count is the same, hence the 0.
  EXPECT_EQ(inbox.next(), changed(0));
  EXPECT_EQ(inbox.next(), changed(0));
  // No wait means no new attempt: a quiet period is not treated as a failure.
  EXPECT_EQ(waits->count(), 0u);

  // On one connection: IDLE, DONE and EXAMINE over and over.
  std::vector<std::string> commands;
  // Cuts the tag off each command so that it can be compared. CONNECT and DONE are logged without
  // one and are taken as they stand.
  for (const auto& line : peer.log()) {
    commands.push_back(line == "CONNECT" || line == "DONE" ? line : line.substr(line.find(' ') + 1));  // no tag
  }
  EXPECT_EQ(peer.connections(), 1);
  auto select = std::find(commands.begin(), commands.end(), "SELECT \"INBOX\"");
  ASSERT_NE(select, commands.end());
  const std::vector<std::string> cycle{"IDLE", "DONE", "EXAMINE \"INBOX\"", "IDLE", "DONE", "EXAMINE \"INBOX\""};
  // Seven entries are the SELECT and two cycles of three commands. Both cycles are in the log by
  // now, since two changes have been received, and the check keeps the range below within the
  // list.
  ASSERT_GE(commands.end() - select, 7);
  EXPECT_EQ(std::vector<std::string>(select + 1, select + 7), cycle);
}

TEST(IdleWatcher, SimulatedOfflineIsReportedOnceWithoutAConnection) {
  ScriptedImapPeer peer(R"({"login": ["user", "secret"]})");
  // The switch holds for the whole process, so it is undone by a destructor: the tests that run
  // afterwards are not left offline if this one stops early.
  struct Switch {
    Switch() { net::set_simulated_offline(true); }
    ~Switch() { net::set_simulated_offline(false); }
  };
  asio::thread_pool pool(2);
  ImapEventSender events(kImapEventSlots);
  EventInbox inbox(pool, events);
  auto waits = std::make_shared<Waits>();
  {
    Switch offline;
    start_watcher(pool, adapter_for(peer.port(), "user", "secret"), "INBOX", events, quick(waits));
    EXPECT_EQ(inbox.next(), unhealthy("simulated offline (test harness)"));
    // The waits grow as in any other outage and stay at 30 s.
    const std::vector<Duration> expected{5s, 10s, 20s, 30s, 30s, 30s};
    EXPECT_EQ(waits->first(expected.size()), expected);
    // At least six attempts have failed by now, but the reason is the same, so no second event may
    // come.
    EXPECT_EQ(inbox.next(100ms), std::nullopt);
    // The attempts end before a connection is opened, so the server has seen nothing.
    EXPECT_EQ(peer.connections(), 0);
  }
  // With the switch off again, the watcher recovers by itself on its next attempt, which follows
  // within milliseconds thanks to the shortened pause.
  EXPECT_EQ(inbox.next(), connected());
  EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace norva::imap
