/*
 * Lends out logged-in IMAP sessions and takes them back. imap_pool_acquire waits for a permit,
 * takes an idle session or connects a new one, and hands session and permit out together in a
 * PoolGuard, whose destructor settles both. Idle sessions lie in a stack shared by guards,
 * acquirers and the keep-alive task; its mutex is held for short list changes and not across a
 * co_await. The registry maps keys to pools and starts one keep-alive task for each pool it
 * creates.
 */
#include "imap/pool/imap_pool.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "imap/async/deadline.hpp"
#include "imap/client/mailbox_commands.hpp"

namespace norva::imap {

PoolGuard::PoolGuard(std::weak_ptr<ImapPool> pool, AsyncSemaphore::Permit permit, std::unique_ptr<ImapSession> session)
    : pool_(std::move(pool)), permit_(std::move(permit)), session_(std::move(session)) {}

PoolGuard::~PoolGuard() {
  if (!session_) return;  // moved from
  auto pool = pool_.lock();
  // The session goes back while the permit is still held, so whoever gets the permit next can
  // already find it idle.
  if (reusable && pool) {
    pool->give_back(std::move(session_));
  } else {
    session_->close();
    session_.reset();
  }
  // The permit is freed as the members go.
}

ImapSession& PoolGuard::session() {
  if (!session_) throw std::logic_error("PoolGuard session taken");
  return *session_;
}

// The semaphore reads `settings_`, not the moved-from parameter. That relies on `settings_` being
// declared before `permits_`, since members are initialised in declaration order.
ImapPool::ImapPool(ImapPoolSettings settings, PoolTimings timings, MonotonicClock clock)
    : settings_(std::move(settings)),
      timings_(timings),
      clock_(std::move(clock)),
      permits_(AsyncSemaphore::create(settings_.max_sessions.value_or(kDefaultMaxSessions))) {}

size_t ImapPool::idle_count() const {
  std::lock_guard<std::mutex> hold(idle_mutex_);
  return idle_.size();
}

// The session leaves the stack under the lock, so two callers cannot get the same one. Its
// `idle_since` goes along for the age check in imap_pool_acquire.
std::optional<ImapPool::IdleSession> ImapPool::take_newest() {
  std::lock_guard<std::mutex> hold(idle_mutex_);
  if (idle_.empty()) return std::nullopt;
  IdleSession top = std::move(idle_.back());
  idle_.pop_back();
  return top;
}

void ImapPool::give_back(std::unique_ptr<ImapSession> session) {
  std::unique_lock<std::mutex> hold(idle_mutex_);
  if (idle_.size() >= kMaxIdleSessions) {
    // Unlocked first, so that closing the session does not hold up others who need the stack.
    hold.unlock();
    session->close();
    return;
  }
  idle_.push_back(IdleSession{std::move(session), clock_()});
}

void ImapPool::put_under(std::unique_ptr<ImapSession> session) {
  std::unique_lock<std::mutex> hold(idle_mutex_);
  if (idle_.size() >= kMaxIdleSessions) {
    hold.unlock();
    session->close();
    return;
  }
  // The front of the vector is the bottom of the stack. The idle time starts anew, as the
  // keep-alive probe has just had an answer from this session.
  idle_.insert(idle_.begin(), IdleSession{std::move(session), clock_()});
}

ImapPoolRegistry::ImapPoolRegistry(PoolTimings timings, MonotonicClock clock)
    : timings_(timings), clock_(std::move(clock)) {}

asio::awaitable<std::shared_ptr<ImapPool>> ImapPoolRegistry::get_or_create(std::string key, ImapPoolSettings settings) {
  std::shared_ptr<ImapPool> pool;
  {
    // Lookup and insertion share one lock, so two callers with the same key cannot both create a
    // pool.
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = pools_.find(key);
    // A request that differs only in `max_sessions` gets the existing pool, with the limit it was
    // created with.
    if (found != pools_.end() && found->second->settings().same_login(settings)) co_return found->second;
    pool = std::make_shared<ImapPool>(std::move(settings), timings_, clock_);
    pools_[key] = pool;
  }
  // The task's parameter is a weak_ptr, so it does not keep the pool alive. It is started outside
  // the block above, because a co_await must not happen while the mutex is held.
  asio::co_spawn(co_await asio::this_coro::executor, imap_pool_keepalive(pool), asio::detached);
  co_return pool;
}

ImapPoolRegistry& imap_pools() {
  static ImapPoolRegistry registry;
  return registry;
}

asio::awaitable<Result<std::unique_ptr<ImapSession>>> imap_connect_tls(ImapPoolSettings settings) {
  auto session = co_await ImapSession::open(settings.host, settings.port);
  if (!session.ok()) co_return error(session.error());
  auto login = co_await (*session)->login(settings.username, settings.password);
  if (!login.ok()) co_return error("IMAP login: " + login.error());
  co_return std::move(*session);
}

asio::awaitable<Result<std::optional<std::unique_ptr<ImapSession>>>> probe_connect(
    ImapPoolSettings settings, std::chrono::steady_clock::duration limit) {
  auto opened = co_await within(limit, imap_connect_tls(std::move(settings)));
  if (!opened) co_return std::optional<std::unique_ptr<ImapSession>>();
  if (!opened->ok()) co_return error(opened->error());
  co_return std::optional<std::unique_ptr<ImapSession>>(std::move(opened->value()));
}

asio::awaitable<ProbeOutcome> noop_probe(ImapSession& session, std::chrono::steady_clock::duration limit) {
  auto answer = co_await within(limit, noop(session));
  if (!answer) co_return ProbeOutcome::expired;
  co_return answer->ok() ? ProbeOutcome::alive : ProbeOutcome::failed;
}

asio::awaitable<Result<PoolGuard>> imap_pool_acquire(std::shared_ptr<ImapPool> pool) {
  // Taking the permit first makes the limit cover sessions still being connected as well as those
  // in use. On an error return `permit` goes out of scope and is free again.
  AsyncSemaphore::Permit permit = co_await pool->permits_->acquire();
  while (auto idle = pool->take_newest()) {
    // With the default of 90 seconds, a session idle for 89 is handed out unprobed, and one idle
    // for exactly 90 must answer a NOOP first. One that does not is closed, and the next newest is
    // tried.
    if (pool->clock_() - idle->idle_since >= pool->timings_.probe_idle_after) {
      if (co_await noop_probe(*idle->session, pool->timings_.noop_limit) != ProbeOutcome::alive) {
        idle->session->close();
        continue;
      }
    }
    co_return PoolGuard(pool, std::move(permit), std::move(idle->session));
  }
  auto fresh = co_await probe_connect(pool->settings_, pool->timings_.connect_limit);
  if (!fresh.ok()) co_return error(fresh.error());
  if (!*fresh) co_return error("IMAP pool connect timed out");
  // The first star opens the Result and the second the optional; the two checks above have ruled
  // out an error and an expired limit.
  co_return PoolGuard(pool, std::move(permit), std::move(**fresh));
}

asio::awaitable<void> imap_pool_keepalive(std::weak_ptr<ImapPool> weak) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    std::chrono::steady_clock::duration period{};
    {
      auto pool = weak.lock();  // held for one pass only
      if (!pool) co_return;
      period = pool->timings_.keepalive_period;
      // Each session idle at the start of the pass is probed once: it goes
      // back under the others, so the newest is on top again after the pass.
      for (size_t n = pool->idle_count(); n > 0; --n) {
        // The probed session is off the stack, so it needs a permit to count towards the limit.
        // try_acquire does not wait: when all permits are taken, the pass ends early. The permit
        // is released at the end of each turn.
        auto permit = pool->permits_->try_acquire();
        if (!permit) break;
        auto idle = pool->take_newest();
        // The count was read earlier, and acquirers may have emptied the stack since.
        if (!idle) break;
        if (co_await noop_probe(*idle->session, pool->timings_.noop_limit) == ProbeOutcome::alive) {
          // With A, B, C from bottom to top, probing C gives C, A, B, then B gives B, C, A, and A
          // restores A, B, C.
          pool->put_under(std::move(idle->session));
        } else {
          idle->session->close();
        }
      }
    }
    // By now the pass's hold on the pool is gone, so the pool can be destroyed during the wait;
    // the next lock() then fails and ends the task.
    timer.expires_after(period);
    // as_tuple delivers a cancelled wait as an error code instead of an exception, so the task can
    // end quietly.
    auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

// The password is not part of the key, so a changed one meets the same key and makes get_or_create
// replace the pool.
std::string ephemeral_pool_key(std::string_view host, uint16_t port, std::string_view username) {
  return "ovk-direct:" + std::string(host) + ":" + std::to_string(port) + ":" + std::string(username);
}

ImapPoolSettings ephemeral_pool_settings(std::string host, uint16_t port, std::string username, std::string password) {
  return ImapPoolSettings{std::move(host), port, std::move(username), std::move(password), kEphemeralMaxSessions};
}

}  // namespace norva::imap
