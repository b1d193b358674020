// A counting semaphore for coroutines: waiting for a permit suspends the
// task, never a thread. Permits are handed to waiters in arrival order.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace norva::imap {

class AsyncSemaphore : public std::enable_shared_from_this<AsyncSemaphore> {
 public:
  // Gives its permit back when destroyed. It keeps the semaphore alive, so a
  // permit may outlive whatever owned the semaphore.
  class Permit {
   public:
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();

   private:
    friend class AsyncSemaphore;
    explicit Permit(std::shared_ptr<AsyncSemaphore> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<AsyncSemaphore> owner_;
  };

  static std::shared_ptr<AsyncSemaphore> create(size_t permits);

  // Waits, without a limit, until a permit is free.
  asio::awaitable<Permit> acquire();
  // A permit when one is free now.
  std::optional<Permit> try_acquire();
  size_t available() const;

 private:
  explicit AsyncSemaphore(size_t permits) : available_(permits) {}
  void release();

  mutable std::mutex mutex_;
  size_t available_;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace norva::imap
