/*
 * Builds an account's adapter, borrows sessions for it from the pool registry, and sorts error
 * texts for the retry in run_operation. An error judged as a lost session makes that frame drop
 * the session and try once more; any other ends the operation.
 */
#include "imap/adapter/imap_adapter.hpp"

#include <algorithm>
#include <cctype>

#include "net/simulate_offline.hpp"

namespace norva::imap {

std::optional<std::optional<std::string>> TrashMailboxCell::get() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return value_;
}

void TrashMailboxCell::fill(std::optional<std::string> trash) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Filling with nullopt still engages the outer optional, so "has no trash mailbox" counts as an
  // answer and blocks later fills just as a name does.
  if (!value_) value_ = std::move(trash);
}

std::shared_ptr<ImapAdapter> new_mail_adapter(const records::AccountConfig& config) {
  auto adapter = std::make_shared<ImapAdapter>();
  adapter->account_id = config.id;
  adapter->imap_host = config.imap_host.value_or("");
  adapter->imap_port = config.imap_port.value_or(993);
  adapter->username = config.username;
  adapter->password = config.password;
  adapter->smtp_host = config.smtp_host.value_or("");
  adapter->smtp_port = config.smtp_port.value_or(587);
  adapter->smtp_username = config.username;
  adapter->smtp_password = config.password;
  return adapter;
}

asio::awaitable<Result<PoolGuard>> account_session(const ImapAdapter& adapter) {
  // Checked before the pool is touched, so an idle pooled session is not handed out either.
  if (net::is_simulated_offline()) co_return error(net::simulated_offline_error());
  ImapPoolSettings settings{adapter.imap_host, adapter.imap_port, adapter.username, adapter.password, std::nullopt};
  auto pool = co_await adapter.pools->get_or_create(adapter.account_id, std::move(settings));
  co_return co_await imap_pool_acquire(std::move(pool));
}

bool is_session_lost_error(std::string_view error) {
  auto starts = [&](std::string_view prefix) { return error.substr(0, prefix.size()) == prefix; };
  if (starts("io: ") || error == "connection lost" || starts("parse: ")) return true;
  // A "bad response" is split by its wording: "bad response: Syntax error" means the command
  // stream is out of step and gives true, while "bad response: no such mailbox" is an ordinary
  // refusal and gives false.
  if (!starts("bad response: ")) return false;
  std::string lower(error);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* words : {"could not parse", "parse command", "syntax error", "unknown command"}) {
    if (lower.find(words) != std::string::npos) return true;
  }
  return false;
}

}  // namespace norva::imap
