// A value computed once, by the first caller, for tasks: callers that arrive
// while it is being computed wait for that computation instead of starting
// their own. A computation that asks not to be kept leaves the cell empty,
// and the next caller computes again.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "imap/async/async_rw_lock.hpp"

namespace norva::dav {

template <class T>
struct Computed {
  T value;
  bool keep = true;
};

template <class T>
class AsyncOnceCell {
 public:
  std::optional<T> get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_;
  }

  // `compute` is a callable returning asio::awaitable<Computed<T>>.
  template <class Compute>
  asio::awaitable<T> get_or_compute(Compute compute) {
    if (auto kept = get()) co_return std::move(*kept);
    auto turn = co_await gate_->write();
    if (auto kept = get()) co_return std::move(*kept);
    Computed<T> computed = co_await compute();
    if (computed.keep) {
      std::lock_guard<std::mutex> hold(mutex_);
      value_ = computed.value;
    }
    co_return std::move(computed.value);
  }

 private:
  std::shared_ptr<imap::AsyncRwLock> gate_ = imap::AsyncRwLock::create();
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace norva::dav
