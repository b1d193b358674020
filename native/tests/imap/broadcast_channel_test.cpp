// The channel of IMAP event texts: texts sent before a subscription reach
// nobody, a receiver that falls behind keeps the newest texts and goes on,
// and the last sender closes the channel.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "imap/async/broadcast_channel.hpp"
#include "support/event_inbox.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::EventInbox;
using testing::run;
using Received = BroadcastReceiver::Received;

// Sends texts through a channel that holds 64 of them and checks what each receiver gets back. A
// receive yields a text, a Lagged with the number of missed texts, or Closed. Each receiver keeps
// its own position, starting at its subscription, so tests must subscribe before they send. This
// helper waits for a single receive to finish, so it needs a text already queued or on its way.
Received received(BroadcastReceiver& receiver) {
  return run([&]() -> asio::awaitable<Received> { co_return co_await receiver.recv(); }());
}

std::string text_of(const Received& r) {
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "<none>";
}

TEST(BroadcastChannel, TextsBeforeTheSubscriptionReachNobody) {
  BroadcastSender sender(64);
  EXPECT_FALSE(sender.send("early"));
  auto receiver = sender.subscribe();
  auto other = sender.subscribe();
  EXPECT_TRUE(sender.send("one"));
  EXPECT_TRUE(sender.send("two"));
  EXPECT_EQ(text_of(received(receiver)), "one");
  EXPECT_EQ(text_of(received(receiver)), "two");
  EXPECT_EQ(text_of(received(other)), "one");  // every receiver sees every text

  auto late = sender.subscribe();
  EXPECT_TRUE(sender.send("three"));
  EXPECT_EQ(text_of(received(late)), "three");
}

TEST(BroadcastChannel, AReceiverTooFarBehindGetsTheNewestTextsAndGoesOn) {
  BroadcastSender sender(64);
  auto receiver = sender.subscribe();
  // 70 texts into 64 places: the oldest 70 - 64 = 6, t0 to t5, are overwritten, and reading goes
  // on at t6.
  for (int i = 0; i < 70; ++i) (void)sender.send("t" + std::to_string(i));

  Received first = received(receiver);
  ASSERT_TRUE(std::holds_alternative<BroadcastReceiver::Lagged>(first));
  EXPECT_EQ(std::get<BroadcastReceiver::Lagged>(first).missed, 6u);
  for (int i = 6; i < 70; ++i) ASSERT_EQ(text_of(received(receiver)), "t" + std::to_string(i));
  (void)sender.send("after");
  EXPECT_EQ(text_of(received(receiver)), "after");
}

TEST(BroadcastChannel, AWaitingReceiverIsWokenBySendAndByTheLastSenderGoing) {
  asio::thread_pool pool(2);
  std::optional<BroadcastSender> sender(std::in_place, 64);
  EventInbox inbox(pool, *sender);
  // The thread owns a copy of the sender, which keeps the channel open for as long as it exists.
  std::thread other([copy = *sender] {
    std::this_thread::sleep_for(50ms);
    (void)copy.send("from another thread");
  });
  EXPECT_EQ(inbox.next(), "from another thread");
  // Joined before the reset below, or the thread's copy could still hold the channel open.
  other.join();

  auto receiver = sender->subscribe();
  (void)sender->send("last");
  auto read_to_end = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    while (true) {
      Received r = co_await receiver.recv();
      if (std::holds_alternative<BroadcastReceiver::Closed>(r)) co_return seen;
      seen.push_back(text_of(r));
    }
  };
  auto reading = asio::co_spawn(pool, read_to_end(), asio::use_future);
  std::this_thread::sleep_for(50ms);  // it has read "last" and waits
  sender.reset();                     // the thread's copy is gone too: the channel closes
  // A limited wait: if the channel did not close, get() would block forever.
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reading.get(), std::vector<std::string>{"last"});
}

}  // namespace
}  // namespace norva::imap
