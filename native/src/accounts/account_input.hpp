// The account settings the add-account wizard and the settings panel send:
// a free JSON object read key by key, each key by its own rule, a missing key
// or a value of another kind giving that key's default. Nothing the page
// sends sets the id, the account type, the TLS switches or the ZENRO address.
#pragma once

#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/records/account_config.hpp"

namespace norva::accounts {

// The five values that live in the secret store, never in the accounts file
// nor in anything the page gets back.
struct AccountSecrets {
  std::string password;
  std::optional<std::string> oauth2_token;
  std::optional<std::string> oauth2_refresh_token;
  std::optional<std::string> oauth2_client_secret;
  std::optional<std::string> smime_p12_password;
};

AccountSecrets secrets_of(const records::AccountConfig& config);

// A new account from `input`, under `id`. Both TLS switches are on.
records::AccountConfig account_from_input(const json::Value& input, std::string id);

// The same for a changed account: a secret key that `input` leaves out or
// sends as "" keeps its value from `current`, null clears it.
records::AccountConfig account_from_update(const json::Value& input, std::string id, const AccountSecrets& current);

}  // namespace norva::accounts
