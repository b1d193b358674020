// A read-write lock for coroutines, served first come, first served: a
// writer that waits holds back the readers that arrive after it, so a
// stream of readers can never starve it. Waiting suspends the task, never a
// thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

namespace norva::imap {

class AsyncRwLock : public std::enable_shared_from_this<AsyncRwLock> {
 public:
  // Releases its hold when destroyed; keeps the lock alive meanwhile.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    ~Guard();

   private:
    friend class AsyncRwLock;
    Guard(std::shared_ptr<AsyncRwLock> owner, bool write) : owner_(std::move(owner)), write_(write) {}
    void release();
    std::shared_ptr<AsyncRwLock> owner_;
    bool write_ = false;
  };

  static std::shared_ptr<AsyncRwLock> create();

  asio::awaitable<Guard> read();
  asio::awaitable<Guard> write();
  // The read lock when it can be had at once: no writer holds it or waits.
  std::optional<Guard> try_read();

 private:
  AsyncRwLock() = default;
  struct Waiter {
    bool write;
    std::function<void()> resume;
  };
  asio::awaitable<Guard> acquire(bool write);
  // Hands the lock to the waiters at the head of the queue that may have it
  // now; called with the mutex held, returns what to resume after unlocking.
  std::vector<std::function<void()>> grant_locked();
  void release(bool write);

  std::mutex mutex_;
  size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace norva::imap
