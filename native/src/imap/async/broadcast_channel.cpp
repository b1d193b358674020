/*
 * Sent texts wait in a deque under one mutex, numbered in order of sending, and each receiver
 * keeps just the number of the text it reads next. send() appends, drops the oldest text beyond
 * the capacity and wakes the parked receivers. recv() takes what its number points at, or parks a
 * resume function among the waiters and looks again once woken. Wake functions are swapped out
 * under the lock and called after it is released.
 */
#include "imap/async/broadcast_channel.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace norva::imap {

namespace detail {

struct BroadcastState {
  explicit BroadcastState(size_t slots) : capacity(slots) {}

  using Waiters = std::vector<std::function<void()>>;

  std::mutex mutex;
  const size_t capacity;
  std::deque<std::string> texts;  // the newest ones, numbered first .. end - 1
  uint64_t first = 0;
  uint64_t end = 0;
  size_t receivers = 0;
  bool closed = false;
  Waiters waiters;  // receivers that have read everything, woken by the next change
};

// Shared by the copies of a sender but not by receivers, which hold just the state, so a waiting
// receiver cannot keep the channel open.
struct BroadcastSenders {
  explicit BroadcastSenders(std::shared_ptr<BroadcastState> s) : state(std::move(s)) {}
  BroadcastSenders(const BroadcastSenders&) = delete;
  BroadcastSenders& operator=(const BroadcastSenders&) = delete;
  ~BroadcastSenders() {
    BroadcastState::Waiters woken;
    {
      std::lock_guard<std::mutex> hold(state->mutex);
      state->closed = true;
      woken.swap(state->waiters);
    }
    for (auto& wake : woken) wake();
  }
  std::shared_ptr<BroadcastState> state;
};

}  // namespace detail

BroadcastReceiver::BroadcastReceiver(std::shared_ptr<detail::BroadcastState> state, uint64_t next)
    : state_(std::move(state)), next_(next) {}

BroadcastReceiver& BroadcastReceiver::operator=(BroadcastReceiver&& other) noexcept {
  if (this != &other) {
    // The local takes over the old channel, and its destructor lowers that channel's receiver
    // count.
    BroadcastReceiver gone(std::move(*this));
    state_ = std::move(other.state_);
    next_ = other.next_;
  }
  return *this;
}

BroadcastReceiver::~BroadcastReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard<std::mutex> hold(state_->mutex);
  --state_->receivers;
}

asio::awaitable<BroadcastReceiver::Received> BroadcastReceiver::recv() {
  auto state = state_;
  while (true) {
    std::optional<Received> ready;
    {
      std::lock_guard<std::mutex> hold(state->mutex);
      // With capacity 2 and three texts sent since next_ was 0, first is 1 and end is 3: this
      // gives Lagged{1}, and the next two calls read texts[0] and texts[1].
      if (next_ < state->first) {
        ready = Lagged{state->first - next_};
        next_ = state->first;
      } else if (next_ < state->end) {
        ready = state->texts[next_ - state->first];
        ++next_;
      } else if (state->closed) {
        ready = Closed{};
      }
    }
    if (ready) co_return std::move(*ready);
    const uint64_t seen = next_;
    // Named, not a temporary of the co_await: GCC 12 destroys a capturing
    // lambda there twice.
    auto wait = [state, seen](auto handler) {
      // std::function needs a copyable target and the coroutine's handler can only be moved, so it
      // is held through a shared pointer.
      auto shared = std::make_shared<decltype(handler)>(std::move(handler));
      auto resume = [shared] {
        auto executor = asio::get_associated_executor(*shared);
        asio::post(executor, std::move(*shared));
      };
      std::unique_lock<std::mutex> hold(state->mutex);
      // A send or close may have come after the lock above was released. Its wake-up has already
      // gone out, so parking now could wait forever.
      if (state->end != seen || state->closed) {
        hold.unlock();
        resume();
        return;
      }
      state->waiters.push_back(std::move(resume));
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(wait, asio::use_awaitable);
  }
}

BroadcastSender::BroadcastSender(size_t capacity)
    : state_(std::make_shared<detail::BroadcastState>(capacity)),
      senders_(std::make_shared<detail::BroadcastSenders>(state_)) {}

bool BroadcastSender::send(std::string text) const {
  detail::BroadcastState::Waiters woken;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->receivers == 0) return false;
    state_->texts.push_back(std::move(text));
    ++state_->end;
    if (state_->texts.size() > state_->capacity) {
      state_->texts.pop_front();
      ++state_->first;
    }
    woken.swap(state_->waiters);
  }
  for (auto& wake : woken) wake();
  return true;
}

BroadcastReceiver BroadcastSender::subscribe() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  // Counting and reading end under one lock leaves no gap in which a text could be missed.
  ++state_->receivers;
  return BroadcastReceiver(state_, state_->end);
}

}  // namespace norva::imap
