/*
 * Keeps SMTP connections for reuse between sends. send waits for a permit, takes an idle
 * connection or opens one, sends, puts the connection back and schedules a sweep that closes it if
 * it stays unused. idle_ is the shared state; mutex_ guards it inside short helpers that never
 * suspend, so no lock is held across a co_await.
 */
#include "imap/smtp/smtp_transport.hpp"

#include <unistd.h>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace norva::imap {

namespace {

// Closes what has been idle too long once the limit has passed.
asio::awaitable<void> sweep_after(std::weak_ptr<SmtpTransport> transport, std::chrono::steady_clock::duration wait,
                                  std::function<void(SmtpTransport&)> sweep) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
  // The weak pointer lets the transport be destroyed while a sweep is still waiting; the sweep
  // then does nothing.
  if (auto alive = transport.lock()) sweep(*alive);
}

}  // namespace

std::string local_host_name() {
  char name[256] = {};
  // The buffer starts zeroed and its last byte is not offered, so even a truncated name stays
  // terminated.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::shared_ptr<SmtpTransport> SmtpTransportCell::get() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return transport_;
}

// When two callers each make a transport, the second gets the first one's back and its own is
// dropped. Callers must go on with the returned pointer.
std::shared_ptr<SmtpTransport> SmtpTransportCell::keep(std::shared_ptr<SmtpTransport> made) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!transport_) transport_ = std::move(made);
  return transport_;
}

std::shared_ptr<SmtpTransport> SmtpTransport::create(SmtpSettings settings, SmtpPoolLimits limits) {
  return std::shared_ptr<SmtpTransport>(new SmtpTransport(std::move(settings), limits));
}

SmtpTransport::SmtpTransport(SmtpSettings settings, SmtpPoolLimits limits)
    : settings_(std::move(settings)), limits_(limits), permits_(AsyncSemaphore::create(limits.max_connections)) {}

size_t SmtpTransport::idle_count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return idle_.size();
}

// Takes mutex_ itself, so it must not be called with the lock held. Erasing an entry destroys its
// connection, which closes the socket.
void SmtpTransport::close_expired() {
  std::lock_guard<std::mutex> hold(mutex_);
  auto now = std::chrono::steady_clock::now();
  std::erase_if(idle_, [&](const Idle& i) { return now - i.since >= limits_.idle_limit; });
}

std::unique_ptr<SmtpConnection> SmtpTransport::take_idle() {
  close_expired();
  std::lock_guard<std::mutex> hold(mutex_);
  if (idle_.empty()) return nullptr;
  // The most recently used connection goes first; the older ones are left to expire.
  auto connection = std::move(idle_.back().connection);
  idle_.pop_back();
  return connection;
}

void SmtpTransport::give_back(std::unique_ptr<SmtpConnection> connection) {
  std::lock_guard<std::mutex> hold(mutex_);
  idle_.push_back(Idle{std::move(connection), std::chrono::steady_clock::now()});
}

asio::awaitable<Status> SmtpTransport::send(std::string_view from, const std::vector<std::string>& recipients,
                                            std::string_view message) {
  // Held until send returns, after give_back, so idle connections and those in use together stay
  // within the limit.
  auto permit = co_await permits_->acquire();
  std::unique_ptr<SmtpConnection> connection = take_idle();
  if (connection && !(co_await connection->reset())) connection.reset();  // the server let it go
  if (!connection) {
    auto opened = co_await SmtpConnection::open(settings_);
    if (!opened) co_return error(opened.error());
    connection = std::move(*opened);
  }
  auto sent = co_await connection->send(from, recipients, message);
  // The connection is destroyed here and not given back, as a failed send may leave it in the
  // middle of a transaction.
  if (!sent) co_return error(sent.error());
  give_back(std::move(connection));
  // close_expired is private; a lambda made inside the member may call it for the free function
  // sweep_after. The extra 10 ms put the sweep past the idle limit of the connection just
  // returned. If that one is reused meanwhile, its newer timestamp spares it.
  auto sweep = [](SmtpTransport& t) { t.close_expired(); };
  asio::co_spawn(co_await asio::this_coro::executor,
                 sweep_after(weak_from_this(), limits_.idle_limit + std::chrono::milliseconds(10), sweep),
                 asio::detached);
  co_return ok();
}

}  // namespace norva::imap
