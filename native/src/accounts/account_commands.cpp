/*
 * Runs the account commands as coroutines over two stores: the accounts file with its secrets, and
 * the map of registered accounts. Adding, updating and removing do their file work on the blocking
 * pool first and take the map's write lock only afterwards, so the lock is never held during disk
 * or secret access. They ignore the outcome of storing or deleting, and the map alone decides the
 * answer. Listing reads only the map and strips the secrets before replying.
 */
#include "accounts/account_commands.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "accounts/account_input.hpp"
#include "accounts/accounts_db.hpp"
#include "accounts/bridge_state.hpp"
#include "accounts/initial_sync.hpp"
#include "core/uuid.hpp"
#include "imap/cache/cache_dir.hpp"
#include "ipc/runtime.hpp"

namespace norva::accounts {

namespace {

using ipc::CallContext;
using ipc::Reply;
using records::AccountConfig;

// These names must match the members that account_config_to_json writes. A secret added to the
// config but not here would go out with the account list.
constexpr std::array<const char*, 5> kSecretKeys = {"password", "oauth2_token", "oauth2_refresh_token",
                                                    "oauth2_client_secret", "smime_p12_password"};

// The accounts file is SQLite and the secrets sit behind D-Bus: every step
// that touches them runs on the blocking pool (which wants a value back).
bool store_account(const AccountConfig& config) {
  // The result is true even when the file could not be opened, so it does not tell whether the row
  // was written.
  if (auto db = open_accounts_db()) save_account(*db, config);
  return true;
}

// Empty means either that the file could not be opened or that it has no such row; update_account
// then turns to the registered entry.
std::optional<AccountSecrets> stored_secrets(const std::string& id) {
  auto db = open_accounts_db();
  if (!db) return std::nullopt;
  auto stored = load_account(*db, id);
  if (!stored) return std::nullopt;
  return secrets_of(*stored);
}

// The cache file of the account with its WAL companions: a -wal left behind
// would be replayed into a later file of that name.
void remove_cache_files(const std::string& id) {
  // The id comes from the command's argument and becomes part of a file name, so it is checked
  // before a path is built.
  if (!imap::account_file_allowed(id)) return;
  const std::filesystem::path base = imap::imap_cache_dir() / (id + ".db");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    // For the id "abc" this goes through abc.db, abc.db-wal and abc.db-shm. The error code keeps a
    // failed removal from throwing and so from skipping the files after it.
    std::error_code ignored;
    std::filesystem::remove(base.string() + suffix, ignored);
  }
}

// The row, its secrets and, when the file could be opened, the cache file.
bool forget_account(const std::string& id) {
  auto db = open_accounts_db();
  if (!db) return false;
  delete_account_row(*db, id);
  db.reset();
  remove_cache_files(id);
  return true;
}

asio::awaitable<Reply> add_account(CallContext ctx) {
  BridgeState& bridge = ctx.bridge_state<BridgeState>();
  // The id is always a new one; an "id" in the page's config is not read.
  AccountConfig config = account_from_input(ctx.args.json("config"), new_uuid_v4());
  auto save = ipc::Runtime::instance().blocking([config] { return store_account(config); });
  (void)co_await std::move(save);
  // The reply does not wait for this sync. It is started before the account is in the map, so it
  // gets the config itself and not an id to look up.
  asio::co_spawn(co_await asio::this_coro::executor, initial_account_sync(config, bridge.event_sender), asio::detached);
  std::shared_ptr<AccountRegistry> registry = bridge.account_map;
  auto hold = co_await registry->lock->write();
  std::string id = register_account(registry->map, std::move(config));
  co_return Reply(json::Value::object({{"id", std::move(id)}}));
}

asio::awaitable<Reply> update_account(CallContext ctx) {
  std::shared_ptr<AccountRegistry> registry = ctx.bridge_state<BridgeState>().account_map;
  // The reference stays good across each co_await because ctx lives in the coroutine's frame; the
  // work on the pool still takes its own copy.
  const std::string& id = ctx.args.text("accountId");
  // What is stored includes a token refreshed since the account was registered.
  auto load = ipc::Runtime::instance().blocking([id] { return stored_secrets(id); });
  std::optional<AccountSecrets> current = co_await std::move(load);
  // With nothing stored, the secrets come from the registered entry. The read lock ends with this
  // block: still held further down, it would make this coroutine wait for itself at the write
  // lock.
  if (!current) {
    auto hold = co_await registry->lock->read();
    if (const AccountEntry* entry = find_account(registry->map, id)) current = secrets_of(entry->config);
  }
  AccountConfig config = account_from_update(ctx.args.json("config"), id, current.value_or(AccountSecrets{}));
  auto save = ipc::Runtime::instance().blocking([config] { return store_account(config); });
  (void)co_await std::move(save);
  auto hold = co_await registry->lock->write();
  // No lock was held during the file work, so the account may have been removed meanwhile.
  // Registering it without this look would put it back in the map.
  if (find_account(registry->map, id) == nullptr) co_return Reply(error("account not found"));
  (void)register_account(registry->map, std::move(config));
  co_return Reply::null();
}

asio::awaitable<Reply> remove_account(CallContext ctx) {
  std::shared_ptr<AccountRegistry> registry = ctx.bridge_state<BridgeState>().account_map;
  const std::string& id = ctx.args.text("accountId");
  auto forget = ipc::Runtime::instance().blocking([id] { return forget_account(id); });
  (void)co_await std::move(forget);
  // This waits for operations still running on any account, since run_with_account keeps the read
  // lock until its result is there.
  auto hold = co_await registry->lock->write();
  if (registry->map.erase(id) == 0) co_return Reply(error("account not found"));
  co_return Reply::null();
}

asio::awaitable<Reply> list_accounts(CallContext ctx) {
  std::shared_ptr<AccountRegistry> registry = ctx.bridge_state<BridgeState>().account_map;
  // The configs are copied under the lock and turned into JSON after its release, so a waiting
  // registration is not held up by that.
  std::vector<AccountConfig> accounts;
  {
    auto hold = co_await registry->lock->read();
    accounts = collect_accounts(registry->map);
  }
  json::Value out = json::Value::array();
  for (const auto& config : accounts) out.push_back(listed_account_json(config));
  co_return Reply(out);
}

}  // namespace

json::Value listed_account_json(const AccountConfig& config) {
  json::Value out = records::account_config_to_json(config);
  for (const char* key : kSecretKeys) out.erase(key);
  const AccountSecrets secrets = secrets_of(config);
  // An empty string counts as not set, just like an absent one.
  auto held = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  out["has_password"] = !secrets.password.empty();
  out["has_oauth2_token"] = held(secrets.oauth2_token);
  out["has_oauth2_refresh_token"] = held(secrets.oauth2_refresh_token);
  out["has_oauth2_client_secret"] = held(secrets.oauth2_client_secret);
  out["has_smime_p12_password"] = held(secrets.smime_p12_password);
  return out;
}

void register_account_commands(ipc::Dispatcher& d) {
  d.on_async("imap_add_account", add_account);
  d.on_async("imap_update_account", update_account);
  d.on_async("imap_remove_account", remove_account);
  d.on_async("imap_list_accounts", list_accounts);
}

}  // namespace norva::accounts
