// A broadcast channel of texts for coroutines: every receiver sees every text
// sent after it subscribed. The channel holds the newest `capacity` texts; a
// receiver that falls further behind loses the oldest ones and is told how
// many, so a slow receiver never holds back a sender. The channel closes when
// the last sender is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

namespace norva::imap {

namespace detail {
struct BroadcastState;
struct BroadcastSenders;
}  // namespace detail

class BroadcastReceiver {
 public:
  // Texts that were overwritten before this receiver read them.
  struct Lagged {
    uint64_t missed = 0;
  };
  struct Closed {};
  using Received = std::variant<std::string, Lagged, Closed>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept = default;
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept;
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver();

  // The next text; after a Lagged the next call goes on with the oldest
  // text still held. Closed once no sender is left and everything is read.
  // Used by one task at a time.
  asio::awaitable<Received> recv();

 private:
  friend class BroadcastSender;
  BroadcastReceiver(std::shared_ptr<detail::BroadcastState> state, uint64_t next);
  std::shared_ptr<detail::BroadcastState> state_;
  uint64_t next_;  // sequence number of the next text to read
};

// Copies share the channel.
class BroadcastSender {
 public:
  // A channel without a receiver: texts sent before the first subscription
  // reach nobody.
  explicit BroadcastSender(size_t capacity);

  // False when no receiver exists; the text is then dropped.
  bool send(std::string text) const;
  // A receiver of the texts sent from now on.
  BroadcastReceiver subscribe() const;

 private:
  std::shared_ptr<detail::BroadcastState> state_;
  std::shared_ptr<detail::BroadcastSenders> senders_;  // closes the channel when the last copy goes
};

}  // namespace norva::imap
