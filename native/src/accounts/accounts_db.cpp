/*
 * Splits each account between two stores tied together by its id: the row in accounts.db gets the
 * account's text, the credential store a JSON object with its secrets. Loading runs the other way:
 * parse_row parses the text, then load_account_secrets fills what it left empty. The row functions
 * work on a Database the caller has opened, so open_accounts_db comes first and its empty result
 * has to be checked. Database and store failures are not reported; they show as a missing account
 * or an unfilled secret.
 */
#include "accounts/accounts_db.hpp"

#include <filesystem>

#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "desktop/secret_store.hpp"
#include "imap/cache/cache_dir.hpp"

namespace norva::accounts {

namespace {

using records::AccountConfig;

json::OrderedValue opt_text(const std::optional<std::string>& v) {
  return v ? json::OrderedValue(*v) : json::OrderedValue(nullptr);
}

// Writes all five keys on each save, so a config saved before its secrets were loaded sends nulls
// for them. An empty password becomes null because the field has no absent state; on loading, null
// turns back into "".
std::string secrets_text(const AccountConfig& c) {
  json::OrderedValue secrets = json::OrderedValue::object();
  secrets["password"] = c.password.empty() ? json::OrderedValue(nullptr) : json::OrderedValue(c.password);
  secrets["oauth2_token"] = opt_text(c.oauth2_token);
  secrets["oauth2_refresh_token"] = opt_text(c.oauth2_refresh_token);
  secrets["oauth2_client_secret"] = opt_text(c.oauth2_client_secret);
  secrets["smime_p12_password"] = opt_text(c.smime_p12_password);
  return json::to_text(secrets);
}

// Only a JSON string counts as a secret: a missing key, null or a number gives none, while "" is
// returned as a present value.
std::optional<std::string> stored_secret(const json::Value& secrets, const char* key) {
  auto it = secrets.find(key);
  if (it == secrets.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Reads column 0, so a query that uses it must select config_json first. An unreadable row gives
// none, which load_accounts skips and load_account returns as not found.
std::optional<AccountConfig> parse_row(const offline::Statement& row) {
  if (!row.is_text(0)) return std::nullopt;
  auto config = records::parse_account_config(row.text(0));
  if (!config) return std::nullopt;
  return load_account_secrets(std::move(*config));
}

}  // namespace

std::string account_secrets_key(std::string_view account_id) { return "account-secrets:" + std::string(account_id); }

std::optional<Database> open_accounts_db() {
  std::error_code ec;
  std::filesystem::path dir = imap::imap_cache_dir();
  std::filesystem::create_directories(dir, ec);
  // Asks for the directory itself because create_directories also returns false, without an error,
  // when the directory already exists.
  if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
  auto db = Database::open((dir / "accounts.db").string());
  if (!db) return std::nullopt;
  (void)db->exec("CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, config_json TEXT NOT NULL)");
  return std::move(*db);
}

AccountConfig load_account_secrets(AccountConfig config) {
  auto text = desktop::get_credential(account_secrets_key(config.id));
  if (!text || text->empty()) return config;
  auto secrets = json::parse_value(*text);
  if (!secrets || !secrets->is_object()) return config;
  // An optional that holds "" counts as set and is kept, whereas an empty password counts as
  // missing and is looked up.
  auto fill = [&](std::optional<std::string>& field, const char* key) {
    if (!field) field = stored_secret(*secrets, key);
  };
  if (config.password.empty()) config.password = stored_secret(*secrets, "password").value_or("");
  fill(config.oauth2_token, "oauth2_token");
  fill(config.oauth2_refresh_token, "oauth2_refresh_token");
  fill(config.oauth2_client_secret, "oauth2_client_secret");
  fill(config.smime_p12_password, "smime_p12_password");
  return config;
}

void save_account(Database& db, const AccountConfig& config) {
  // When the store refuses the secrets the row is still written without
  // them: a secret never lands in the accounts file.
  (void)desktop::store_credential(account_secrets_key(config.id), secrets_text(config));
  // The id is the primary key, so the same statement adds a new account and replaces the row of a
  // saved one.
  auto stmt = db.prepare("INSERT OR REPLACE INTO accounts (id, config_json) VALUES (?1, ?2)");
  if (stmt) (void)stmt->bind(1, config.id).bind(2, records::account_config_to_text(config)).run();
}

std::vector<AccountConfig> load_accounts(Database& db) {
  std::vector<AccountConfig> out;
  auto stmt = db.prepare("SELECT config_json FROM accounts");
  if (!stmt) return out;
  while (true) {
    auto step = stmt->step();
    // A failed step ends the loop just as Done does, and the accounts read so far are returned.
    if (!step || *step == offline::Step::Done) break;
    if (auto config = parse_row(*stmt)) out.push_back(std::move(*config));
  }
  return out;
}

std::optional<AccountConfig> load_account(Database& db, std::string_view account_id) {
  auto stmt = db.prepare("SELECT config_json FROM accounts WHERE id = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, account_id);
  auto step = stmt->step();
  if (!step || *step != offline::Step::Row) return std::nullopt;
  return parse_row(*stmt);
}

void delete_account_row(Database& db, std::string_view account_id) {
  if (auto stmt = db.prepare("DELETE FROM accounts WHERE id = ?1")) (void)stmt->bind(1, account_id).run();
  (void)desktop::delete_credential(account_secrets_key(account_id));
}

}  // namespace norva::accounts
