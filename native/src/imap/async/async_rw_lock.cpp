/*
 * Queues every waiting request and grants from the head under the mutex, then posts the resumed
 * coroutines after unlocking. A granted hold is counted before its coroutine runs, and the Guard
 * made on resumption gives it back, which triggers the next round of grants.
 */
#include "imap/async/async_rw_lock.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace norva::imap {

AsyncRwLock::Guard& AsyncRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    write_ = other.write_;
  }
  return *this;
}

AsyncRwLock::Guard::~Guard() { release(); }

void AsyncRwLock::Guard::release() {
  // Clearing owner_ first makes a second call do nothing, so a moved-from or already released
  // guard cannot lower the count twice.
  if (owner_) std::exchange(owner_, nullptr)->release(write_);
}

std::shared_ptr<AsyncRwLock> AsyncRwLock::create() { return std::shared_ptr<AsyncRwLock>(new AsyncRwLock()); }

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::read() { return acquire(false); }
asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::write() { return acquire(true); }

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_read() {
  std::lock_guard<std::mutex> hold(mutex_);
  // A non-empty queue refuses too, or this reader would overtake a waiting writer.
  if (writer_ || !waiters_.empty()) return std::nullopt;
  ++readers_;
  return Guard(shared_from_this(), false);
}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::acquire(bool write) {
  auto self = shared_from_this();
  // Named, not a temporary of the co_await: GCC 12 destroys a capturing
  // lambda there twice.
  auto wait = [self, write](auto handler) {
    // std::function needs a copyable callable and the handler can only be moved, so it is kept
    // behind a shared pointer.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto resume = [shared] {
      auto executor = asio::get_associated_executor(*shared);
      asio::post(executor, std::move(*shared));
    };
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      // Even a free lock is taken through the queue, so new arrivals cannot pass earlier ones.
      self->waiters_.push_back(Waiter{write, std::move(resume)});
      ready = self->grant_locked();
    }
    for (auto& r : ready) r();
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(wait, asio::use_awaitable);
  co_return Guard(std::move(self), write);
}

std::vector<std::function<void()>> AsyncRwLock::grant_locked() {
  std::vector<std::function<void()>> ready;
  // With the queue read, read, write, read on a free lock, the first two are granted and readers_
  // becomes 2; the writer then stops the loop. It gets the lock when both have released, and the
  // last reader follows after it.
  while (!waiters_.empty() && !writer_) {
    Waiter& head = waiters_.front();
    if (head.write) {
      if (readers_ > 0) break;
      writer_ = true;
    } else {
      ++readers_;
    }
    ready.push_back(std::move(head.resume));
    waiters_.pop_front();
  }
  return ready;
}

void AsyncRwLock::release(bool write) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (write) {
      writer_ = false;
    } else {
      --readers_;
    }
    ready = grant_locked();
  }
  for (auto& r : ready) r();
}

}  // namespace norva::imap
