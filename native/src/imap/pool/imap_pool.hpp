// Pools of logged-in IMAP sessions, one per key: the account id of a
// registered account, or the ephemeral key of a one-off append.
//
// A pool lets at most `max_sessions` sessions be in use at once, keeps up to
// three idle ones (the most recently returned is reused first), checks an
// idle session with NOOP before reuse once it has been idle for long, and
// probes its idle sessions in the background.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/async/async_semaphore.hpp"
#include "imap/client/session.hpp"

namespace norva::imap {

struct ImapPoolSettings {
  std::string host;
  uint16_t port = 993;
  std::string username;
  std::string password;
  std::optional<size_t> max_sessions;  // absent: 3

  // Whether sessions opened with `other` would reach the same mailbox the
  // same way (the session limit is not part of it).
  bool same_login(const ImapPoolSettings& other) const {
    return host == other.host && port == other.port && username == other.username && password == other.password;
  }
};

// The limits of the pools; tests shorten them.
struct PoolTimings {
  std::chrono::steady_clock::duration probe_idle_after = std::chrono::seconds(90);
  std::chrono::steady_clock::duration noop_limit = std::chrono::seconds(5);
  std::chrono::steady_clock::duration connect_limit = std::chrono::seconds(30);
  std::chrono::steady_clock::duration keepalive_period = std::chrono::seconds(30);
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr size_t kDefaultMaxSessions = 3;
inline constexpr size_t kMaxIdleSessions = 3;
inline constexpr size_t kEphemeralMaxSessions = 5;

class ImapPool;

// The checkout handle of one session. Releasing it (end of scope) gives the
// session back to its pool, or closes it when it must not be reused or the
// pool is gone, and frees the permit in every case.
class PoolGuard {
 public:
  PoolGuard(std::weak_ptr<ImapPool> pool, AsyncSemaphore::Permit permit, std::unique_ptr<ImapSession> session);
  PoolGuard(PoolGuard&&) noexcept = default;
  PoolGuard& operator=(PoolGuard&&) = delete;
  ~PoolGuard();

  ImapSession& session();
  // Cleared when the session must be closed instead of reused.
  bool reusable = true;

 private:
  std::weak_ptr<ImapPool> pool_;
  AsyncSemaphore::Permit permit_;  // declared before the session: freed after it is settled
  std::unique_ptr<ImapSession> session_;
};

class ImapPool {
 public:
  ImapPool(ImapPoolSettings settings, PoolTimings timings, MonotonicClock clock);

  const ImapPoolSettings& settings() const { return settings_; }
  const PoolTimings& timings() const { return timings_; }
  size_t idle_count() const;
  size_t free_permits() const { return permits_->available(); }

 private:
  friend class PoolGuard;
  friend asio::awaitable<Result<PoolGuard>> imap_pool_acquire(std::shared_ptr<ImapPool> pool);
  friend asio::awaitable<void> imap_pool_keepalive(std::weak_ptr<ImapPool> pool);

  struct IdleSession {
    std::unique_ptr<ImapSession> session;
    std::chrono::steady_clock::time_point idle_since;
  };
  std::optional<IdleSession> take_newest();
  // Back on top, unless three are already idle: then it is closed.
  void give_back(std::unique_ptr<ImapSession> session);
  // Under the others, so a keep-alive pass reaches each idle session once.
  void put_under(std::unique_ptr<ImapSession> session);

  ImapPoolSettings settings_;
  PoolTimings timings_;
  MonotonicClock clock_;
  std::shared_ptr<AsyncSemaphore> permits_;
  mutable std::mutex idle_mutex_;
  std::vector<IdleSession> idle_;  // a stack: the newest on top (at the back)
};

// The pools of one process, by key. A pool is created on the first request
// for its key and kept; when the key is asked for with other login settings
// (the account's host, port, user or password changed), a new pool replaces
// the old one, whose sessions are closed as they are released.
class ImapPoolRegistry {
 public:
  explicit ImapPoolRegistry(PoolTimings timings = {}, MonotonicClock clock = std::chrono::steady_clock::now);

  // Starts the new pool's keep-alive task on the caller's executor.
  asio::awaitable<std::shared_ptr<ImapPool>> get_or_create(std::string key, ImapPoolSettings settings);

 private:
  PoolTimings timings_;
  MonotonicClock clock_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ImapPool>> pools_;
};

// The registry of the program.
ImapPoolRegistry& imap_pools();

// TCP, TLS and LOGIN; errors begin "IMAP connect: ", "IMAP TLS: " or
// "IMAP login: ". No time limit of its own.
asio::awaitable<Result<std::unique_ptr<ImapSession>>> imap_connect_tls(ImapPoolSettings settings);

// `imap_connect_tls` under a limit; an empty answer means it expired.
asio::awaitable<Result<std::optional<std::unique_ptr<ImapSession>>>> probe_connect(
    ImapPoolSettings settings, std::chrono::steady_clock::duration limit);

enum class ProbeOutcome { alive, failed, expired };
asio::awaitable<ProbeOutcome> noop_probe(ImapSession& session, std::chrono::steady_clock::duration limit);

// A session of the pool: an idle one (probed first when it has been idle
// for long), else a new one. Waits for a permit without a limit.
asio::awaitable<Result<PoolGuard>> imap_pool_acquire(std::shared_ptr<ImapPool> pool);

// The background task of one pool; ends once the pool is gone.
asio::awaitable<void> imap_pool_keepalive(std::weak_ptr<ImapPool> pool);

// The key and settings of a one-off connection that is not an account's.
std::string ephemeral_pool_key(std::string_view host, uint16_t port, std::string_view username);
ImapPoolSettings ephemeral_pool_settings(std::string host, uint16_t port, std::string username, std::string password);

}  // namespace norva::imap
