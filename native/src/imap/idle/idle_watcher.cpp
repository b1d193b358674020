/*
 * Keeps one mailbox under watch over a dedicated connection and sends event texts about it. An
 * outer loop runs one connection after another and waits between them; the inner loop cycles
 * through starting IDLE, waiting, ending IDLE and examining the mailbox. A shared state object
 * outlives the connections and carries the health, the next retry wait and the last message count.
 * Any failure in the inner loop is returned as text, which the outer loop turns into an event when
 * an outage begins.
 */
#include "imap/idle/idle_watcher.hpp"

#include <algorithm>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "imap/async/deadline.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "net/simulate_offline.hpp"

namespace norva::imap {

namespace {

// The unknown state lets a failure of the very first attempt be reported, though no connection was
// ever up.
enum class Health { unknown, healthy, unhealthy };

struct Watch {
  std::string account_id;
  std::string mailbox;
  ImapEventSender events;
  IdleTimings timings;
  Health health = Health::unknown;
  IdleTimings::Duration retry_wait{};
  uint32_t known_count = 0;  // EXISTS of the last SELECT or EXAMINE

  void send(std::string text) const { (void)events.send(std::move(text)); }  // nobody listening is fine
};

// The server's keep-alive during IDLE: it says nothing about the mailbox.
bool only_keepalive(const std::vector<UntaggedResponse>& seen) {
  // The test for an empty list is needed because all_of is true for one; an empty answer therefore
  // ends the wait.
  return !seen.empty() && std::all_of(seen.begin(), seen.end(), [](const UntaggedResponse& u) {
    const auto* status = std::get_if<StatusResponse>(&u.data);
    return status && status->status == ResponseStatus::ok;
  });
}

// Waits in IDLE until the server tells of a change or has been quiet for the
// limit; keep-alives start the limit anew. Empty when the wait ended well.
asio::awaitable<std::optional<std::string>> wait_for_change(ImapSession& session, IdleTimings::Duration limit) {
  while (true) {
    auto seen = co_await within(limit, session.idle_wait());
    // Running into the limit is no failure: the caller then examines the mailbox as if a change
    // had been told.
    if (!seen) co_return std::nullopt;
    if (!seen->ok()) co_return "IDLE wait: " + seen->error();
    if (!only_keepalive(**seen)) co_return std::nullopt;
  }
}

// One connection from its opening to the failure that ends it; answers the
// failure's text. The session is dropped on return, without LOGOUT.
asio::awaitable<std::string> watch_once(Watch& w, const ImapPoolSettings& settings) {
  if (net::is_simulated_offline()) co_return net::simulated_offline_error();
  auto opened = co_await imap_connect_tls(settings);
  if (!opened.ok()) co_return opened.error();
  ImapSession& session = **opened;

  auto selected = co_await select_mailbox(session, w.mailbox);
  if (!selected.ok()) co_return "IDLE SELECT " + w.mailbox + ": " + selected.error();
  // Growth is counted from this connection's own SELECT.
  w.known_count = selected->exists;
  w.send(connection_made_event(w.account_id, w.mailbox));
  w.health = Health::healthy;
  // Only a selected mailbox resets the wait; a connection that fails before this point leaves it
  // growing.
  w.retry_wait = w.timings.first_retry_wait;

  const auto step = w.timings.step_limit;
  while (true) {
    auto started = co_await within(step, session.idle_start());
    if (!started) co_return "IDLE init timed out";
    if (!started->ok()) co_return "IDLE init: " + started->error();

    auto waited = co_await wait_for_change(session, w.timings.quiet_limit);
    if (waited) co_return *waited;

    // IDLE has to be ended before another command may be sent on the connection.
    auto done = co_await within(step, session.idle_done());
    if (!done) co_return "IDLE done timed out";
    if (!done->ok()) co_return "IDLE done: " + done->error();

    // Examining the mailbox again yields a fresh message count, whatever the server announced.
    auto examined = co_await within(step, examine_mailbox(session, w.mailbox));
    if (!examined) co_return "IDLE EXAMINE timed out";
    if (!examined->ok()) co_return "IDLE EXAMINE: " + examined->error();
    const uint32_t now = (*examined)->exists;
    // From 10 to 12 messages reports 2; from 12 to 9 reports 0, as the comparison keeps the
    // unsigned subtraction from wrapping.
    w.send(mailbox_event(w.account_id, w.mailbox, now > w.known_count ? now - w.known_count : 0));
    w.known_count = now;
  }
}

asio::awaitable<void> sleep_for(IdleTimings::Duration wait) {
  // With as_tuple a cancelled timer ends the wait early instead of throwing.
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  (void)co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace

asio::awaitable<void> run_idle_watcher(std::shared_ptr<const ImapAdapter> adapter, std::string account_id,
                                       std::string mailbox, ImapEventSender events, IdleTimings timings) {
  const ImapPoolSettings settings{adapter->imap_host, adapter->imap_port, adapter->username, adapter->password,
                                  std::nullopt};
  Watch w{std::move(account_id), std::move(mailbox), std::move(events), std::move(timings)};
  w.retry_wait = w.timings.first_retry_wait;
  while (true) {
    std::string failure = co_await watch_once(w, settings);
    // An outage is reported by its first failure only.
    if (w.health != Health::unhealthy) w.send(connection_state_event(w.account_id, w.mailbox, false, failure));
    w.health = Health::unhealthy;
    // The current wait is taken before doubling, so by default the waits run 5, 10, 20, 30 and
    // then stay at 30 seconds.
    const auto wait = w.retry_wait;
    w.retry_wait = std::min(wait * 2, w.timings.max_retry_wait);
    if (w.timings.pause) {
      co_await w.timings.pause(wait);
    } else {
      co_await sleep_for(wait);
    }
  }
}

asio::awaitable<void> idle_task(records::AccountConfig config, std::string mailbox, ImapEventSender events,
                                IdleTimings timings) {
  std::shared_ptr<const ImapAdapter> adapter = new_mail_adapter(config);
  co_await run_idle_watcher(std::move(adapter), config.id, std::move(mailbox), std::move(events), std::move(timings));
}

}  // namespace norva::imap
