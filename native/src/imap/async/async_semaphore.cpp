/*
 * Counts free permits and queues coroutines when there are none. Waiters exist only while
 * available_ is 0, since release raises the count only with an empty queue; try_acquire therefore
 * cannot overtake a waiter.
 */
#include "imap/async/async_semaphore.hpp"

namespace norva::imap {

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

// A moved-from permit has a null owner_ and gives nothing back.
AsyncSemaphore::Permit::~Permit() {
  if (owner_) owner_->release();
}

std::shared_ptr<AsyncSemaphore> AsyncSemaphore::create(size_t permits) {
  return std::shared_ptr<AsyncSemaphore>(new AsyncSemaphore(permits));
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (available_ == 0) return std::nullopt;
  --available_;
  return Permit(shared_from_this());
}

size_t AsyncSemaphore::available() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return available_;
}

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
  auto self = shared_from_this();
  // Named, not a temporary of the co_await: GCC 12 destroys a capturing
  // lambda there twice.
  auto wait = [self](auto handler) {
    std::unique_lock<std::mutex> hold(self->mutex_);
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto resume = [shared] {
      // Posting to the waiter's own executor keeps its coroutine from running inside the releasing
      // call.
      auto executor = asio::get_associated_executor(*shared);
      asio::post(executor, std::move(*shared));
    };
    if (self->available_ > 0) {
      --self->available_;
      // Unlocked before the handler is posted, so no outside code runs under the mutex.
      hold.unlock();
      resume();
    } else {
      self->waiters_.push_back(std::move(resume));
    }
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(wait, asio::use_awaitable);
  co_return Permit(std::move(self));
}

void AsyncSemaphore::release() {
  std::function<void()> next;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // With one permit held by A and B waiting, A's release leaves available_ at 0 and resumes B;
    // B's release then finds no waiter and raises it to 1.
    if (waiters_.empty()) {
      ++available_;
      return;
    }
    next = std::move(waiters_.front());  // the permit passes straight to it
    waiters_.pop_front();
  }
  next();
}

}  // namespace norva::imap
