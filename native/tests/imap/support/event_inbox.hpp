// The texts of an IMAP event channel as they arrive, for the test thread to
// wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "imap/idle/imap_event.hpp"

namespace norva::imap::testing {

class EventInbox {
 public:
  EventInbox(asio::thread_pool& pool, const ImapEventSender& events) {
    // subscribe() runs on the calling thread before the coroutine is spawned, so the receiver
    // exists once the constructor returns, however late the pool starts draining.
    asio::co_spawn(pool, drain(events.subscribe(), shared_), asio::detached);
  }

  // The next text, or nothing once `limit` has passed.
  std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    // The predicate is tested before the first wait, so a text already queued comes back at once,
    // and a spurious wake-up does not end the wait.
    if (!shared_->arrived.wait_for(hold, limit, [&] { return !shared_->texts.empty(); })) return std::nullopt;
    std::string text = std::move(shared_->texts.front());
    shared_->texts.pop_front();
    return text;
  }

  // The next text other than `passed_over`.
  std::optional<std::string> next_other_than(const std::string& passed_over) {
    // Each call starts a new 20 second limit, so a run of passed-over texts can stretch the total
    // wait beyond that.
    auto text = next();
    while (text && *text == passed_over) text = next();
    return text;
  }

 private:
  // Owned jointly with the detached coroutine, which may still be waiting in recv() after the
  // inbox is destroyed.
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> texts;
  };

  static asio::awaitable<void> drain(ImapEventReceiver receiver, std::shared_ptr<Shared> shared) {
    while (true) {
      auto received = co_await receiver.recv();
      if (std::holds_alternative<ImapEventReceiver::Closed>(received)) co_return;
      auto* text = std::get_if<std::string>(&received);
      if (!text) continue;
      // Taken only after the co_await, so the mutex is not held while the coroutine is suspended.
      std::lock_guard<std::mutex> hold(shared->mutex);
      shared->texts.push_back(std::move(*text));
      shared->arrived.notify_all();
    }
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace norva::imap::testing
