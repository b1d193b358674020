/*
 * Serves two commands that bring the server and login with each call. The probe opens a
 * connection, closes it and answers true or false. The append checks its input before any network
 * work, takes a session from the pool for that host, port and user, and sends the message, trying
 * once more if the session was lost. Pools outlive the call, so a session whose APPEND did not
 * succeed is marked as not reusable before its guard goes.
 */
#include "accounts/ephemeral_imap.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "core/base64.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/adapter/imap_log.hpp"
#include "imap/async/deadline.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/helpers/append_date.hpp"

namespace norva::accounts {

namespace {

using ipc::CallContext;
using ipc::Reply;

// IMAP system flags start with a backslash, so "Seen" becomes "\Seen". The match is exact: "seen",
// an already prefixed "\Seen" and a keyword such as "Work" pass through unchanged.
std::string system_flag(const std::string& name) {
  for (const char* known : {"Seen", "Draft", "Flagged", "Deleted", "Answered"}) {
    if (name == known) return "\\" + name;
  }
  return name;
}

asio::awaitable<Reply> probe_command(CallContext ctx) {
  imap::ImapPoolSettings settings{ctx.args.text("host"), ctx.args.port("port"), ctx.args.text("username"),
                                  ctx.args.text("password"), std::nullopt};
  co_return Reply(json::Value(co_await probe_imaps(std::move(settings), kProbeLimit)));
}

asio::awaitable<Reply> append_command(CallContext ctx) {
  EphemeralAppend request{ctx.args.text("host"),
                          ctx.args.port("port"),
                          ctx.args.text("username"),
                          ctx.args.text("password"),
                          ctx.args.text("mailbox"),
                          ctx.args.text("rawRfc822Base64"),
                          ctx.args.opt<std::vector<std::string>>("flags").value_or(std::vector<std::string>{})};
  Status appended = co_await append_ephemeral(imap::imap_pools(), std::move(request), kEphemeralAppendLimit);
  co_return appended ? Reply::null() : Reply(error(appended.error()));
}

}  // namespace

asio::awaitable<bool> probe_imaps(imap::ImapPoolSettings settings, std::chrono::steady_clock::duration limit) {
  auto opened = co_await imap::probe_connect(std::move(settings), limit);
  // An error and an empty result both mean that no login was reached, and both answer false; only
  // after this test may the session be dereferenced.
  if (!opened.ok() || !*opened) co_return false;
  // Dropped without LOGOUT: the answer is known.
  (**opened)->close();
  co_return true;
}

asio::awaitable<Status> append_ephemeral(imap::ImapPoolRegistry& pools, EphemeralAppend request,
                                         std::chrono::steady_clock::duration limit) {
  // A quoted string cannot carry a line break; refused before anything is sent.
  if (request.mailbox.find_first_of("\r\n") != std::string::npos) {
    co_return error("IMAP APPEND: the mailbox name holds a line break");
  }
  // Decoded before a pool is touched, so bad base64 costs no connection.
  auto message = base64_decode_any_form(request.raw_rfc822_base64);
  if (!message) co_return error("invalid base64: " + message.error());

  const std::string where = request.host + ":" + std::to_string(request.port);
  const std::string tag = "[ephemeral_append] " + where + " mailbox=" + request.mailbox + ": ";
  auto log_outcome = [&tag](std::string_view text, std::string_view detail = {}) {
    std::string line = tag;
    line += text;
    line += detail;
    imap::imap_log(line);
  };
  imap::imap_log("[ephemeral_append] " + where + " " + request.username + " mailbox=" + request.mailbox +
                 " bytes=" + std::to_string(message->size()) + " START");

  // Arguments are named locals: GCC 12 mishandles temporaries inside co_await.
  std::string key = imap::ephemeral_pool_key(request.host, request.port, request.username);
  imap::ImapPoolSettings settings =
      imap::ephemeral_pool_settings(request.host, request.port, request.username, request.password);
  auto pool = co_await pools.get_or_create(std::move(key), std::move(settings));
  // Flags and date are worked out once, outside the loop, so that a second attempt sends the same
  // message data as the first.
  std::vector<std::string> flags;
  for (const std::string& f : request.flags) flags.push_back(system_flag(f));
  std::optional<std::string> internal_date = imap::append_internal_date(*message);

  // Runs at most twice, since only attempt 1 can reach the continue. Each round takes its own
  // session and gets the full limit for its APPEND, so with 60 seconds two rounds may spend up to
  // 120 on sending, plus the waits for a session, which the limit does not cover.
  for (int attempt = 1;; ++attempt) {
    auto guard = co_await imap::imap_pool_acquire(pool);
    if (!guard.ok()) co_return error(guard.error());
    auto appending = imap::append(guard->session(), request.mailbox, flags, internal_date, *message);
    auto outcome = co_await imap::within(limit, std::move(appending));
    if (outcome && outcome->ok()) {
      log_outcome("OK");
      co_return ok();
    }
    // Set before the branches below because each of them drops the guard, the retry included.
    // After a timeout the server's answer may still arrive on this connection and would be taken
    // for the reply to a later command.
    guard->reusable = false;
    // An empty outcome means the limit ran out, so there is no error text to read; this test has
    // to come before outcome->error().
    if (!outcome) {
      log_outcome("APPEND timeout (60s)");
      co_return error("IMAP APPEND timeout (60s)");
    }
    const std::string& failure = outcome->error();
    if (attempt == 1 && imap::is_session_lost_error(failure)) {
      log_outcome("session-lost on attempt 1, retrying: ", failure);
      continue;
    }
    log_outcome("APPEND FAIL: ", failure);
    co_return error("IMAP APPEND: " + failure);
  }
}

void register_ephemeral_imap_commands(ipc::Dispatcher& d) {
  d.on_async("imap_probe_imaps", probe_command);
  d.on_async("imap_append_ephemeral", append_command);
}

}  // namespace norva::accounts
