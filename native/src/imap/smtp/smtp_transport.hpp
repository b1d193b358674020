// The SMTP transport of an account: its settings and a pool of at most ten
// logged-in connections, so successive sends do not each connect and log in
// again. A connection idle for longer than the idle limit is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/async/async_semaphore.hpp"
#include "imap/smtp/smtp_connection.hpp"

namespace norva::imap {

struct SmtpPoolLimits {
  size_t max_connections = 10;
  std::chrono::steady_clock::duration idle_limit = std::chrono::seconds(60);
};

class SmtpTransport : public std::enable_shared_from_this<SmtpTransport> {
 public:
  static std::shared_ptr<SmtpTransport> create(SmtpSettings settings, SmtpPoolLimits limits = {});

  // Sends on a kept connection that still answers, else on a new one.
  asio::awaitable<Status> send(std::string_view from, const std::vector<std::string>& recipients,
                               std::string_view message);
  size_t idle_count() const;

 private:
  SmtpTransport(SmtpSettings settings, SmtpPoolLimits limits);

  struct Idle {
    std::unique_ptr<SmtpConnection> connection;
    std::chrono::steady_clock::time_point since;
  };
  std::unique_ptr<SmtpConnection> take_idle();
  void give_back(std::unique_ptr<SmtpConnection> connection);
  void close_expired();

  SmtpSettings settings_;
  SmtpPoolLimits limits_;
  std::shared_ptr<AsyncSemaphore> permits_;
  mutable std::mutex mutex_;
  std::vector<Idle> idle_;
};

// Where an account keeps its transport: the first one stored stays.
class SmtpTransportCell {
 public:
  std::shared_ptr<SmtpTransport> get() const;
  std::shared_ptr<SmtpTransport> keep(std::shared_ptr<SmtpTransport> made);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<SmtpTransport> transport_;
};

// This machine's name for EHLO; "localhost" when it has none.
std::string local_host_name();

}  // namespace norva::imap
