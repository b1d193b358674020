// The saved external accounts: one row per account in accounts.db beside the
// IMAP caches, the account as its stored text with the secrets blanked, and
// the secrets in the desktop secret store under "account-secrets:<id>".
// Every user opens the file, runs its statement and drops the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/account_config.hpp"
#include "offline/sqlite.hpp"

namespace norva::accounts {

using offline::Database;

// Creates the directory and the table as needed; none when the directory
// or the file cannot be had.
std::optional<Database> open_accounts_db();

// The secrets go to the secret store first; the row never holds them.
void save_account(Database& db, const records::AccountConfig& config);
// Every row that parses, in the database's order, completed with its secrets.
std::vector<records::AccountConfig> load_accounts(Database& db);
std::optional<records::AccountConfig> load_account(Database& db, std::string_view account_id);
void delete_account_row(Database& db, std::string_view account_id);

// The secret-store entry of the account.
std::string account_secrets_key(std::string_view account_id);
// Fills the secret fields the stored text left empty from the secret store;
// a value the text still carries (a row of an earlier version) wins.
records::AccountConfig load_account_secrets(records::AccountConfig config);

}  // namespace norva::accounts
