// The account map's lock: readers share it, and a waiting writer holds back
// the readers that come after it but not those that came before.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "imap/async/async_rw_lock.hpp"
#include "support/run.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;

struct Journal {
  std::mutex mutex;
  std::vector<std::string> events;
  void note(const std::string& e) {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back(e);
  }
};

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> hold_read(std::shared_ptr<AsyncRwLock> lock, Journal& j, std::string name,
                                std::chrono::milliseconds start, std::chrono::milliseconds held) {
  co_await pause(start);
  auto guard = co_await lock->read();
  j.note(name + " in");
  co_await pause(held);
  j.note(name + " out");
}

asio::awaitable<void> hold_write(std::shared_ptr<AsyncRwLock> lock, Journal& j, std::string name,
                                 std::chrono::milliseconds start, std::chrono::milliseconds held) {
  co_await pause(start);
  auto guard = co_await lock->write();
  j.note(name + " in");
  co_await pause(held);
  j.note(name + " out");
}

TEST(AsyncRwLock, AWaitingWriterHoldsBackLaterReadersOnly) {
  auto lock = AsyncRwLock::create();
  Journal j;
  asio::thread_pool pool(4);
  // r1 holds the lock; r2 arrives before the writer and shares it at once;
  // r3 arrives after the writer started waiting and must wait for it.
  auto r1 = asio::co_spawn(pool, hold_read(lock, j, "r1", 0ms, 300ms), asio::use_future);
  auto r2 = asio::co_spawn(pool, hold_read(lock, j, "r2", 50ms, 50ms), asio::use_future);
  auto w = asio::co_spawn(pool, hold_write(lock, j, "w", 100ms, 100ms), asio::use_future);
  auto r3 = asio::co_spawn(pool, hold_read(lock, j, "r3", 150ms, 10ms), asio::use_future);
  r1.get();
  r2.get();
  w.get();
  r3.get();
  const std::vector<std::string> expected = {"r1 in", "r2 in", "r2 out", "r1 out", "w in", "w out", "r3 in", "r3 out"};
  EXPECT_EQ(j.events, expected);
}

TEST(AsyncRwLock, ReadersAfterAWriterShareTheLockOnceItLeaves) {
  auto lock = AsyncRwLock::create();
  Journal j;
  asio::thread_pool pool(4);
  auto w = asio::co_spawn(pool, hold_write(lock, j, "w", 0ms, 150ms), asio::use_future);
  auto a = asio::co_spawn(pool, hold_read(lock, j, "a", 50ms, 100ms), asio::use_future);
  auto b = asio::co_spawn(pool, hold_read(lock, j, "b", 60ms, 250ms), asio::use_future);
  auto w2 = asio::co_spawn(pool, hold_write(lock, j, "w2", 70ms, 10ms), asio::use_future);
  w.get();
  a.get();
  b.get();
  w2.get();
  // a and b are both inside (in either order) before either leaves; w2 waits for both.
  ASSERT_EQ(j.events.size(), 8u);
  std::sort(j.events.begin() + 2, j.events.begin() + 4);
  const std::vector<std::string> expected = {"w in", "w out", "a in", "b in", "a out", "b out", "w2 in", "w2 out"};
  EXPECT_EQ(j.events, expected);
}

TEST(AsyncRwLock, TryReadSucceedsOnlyWhileNoWriterHoldsOrWaits) {
  auto lock = AsyncRwLock::create();
  asio::thread_pool pool(2);
  auto first = lock->try_read();
  ASSERT_TRUE(first);
  EXPECT_TRUE(lock->try_read());
  // A writer that waits for the reader holds back the next try.
  auto writer = asio::co_spawn(
      pool, [lock]() -> asio::awaitable<void> { auto guard = co_await lock->write(); }, asio::use_future);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(lock->try_read());
  first.reset();
  writer.get();
  EXPECT_TRUE(lock->try_read());
}

}  // namespace
}  // namespace norva::imap
