// One external mail account: IMAP and SMTP servers, DAV service URLs, OAuth
// credentials and an S/MIME key file. Stored as one JSON text per account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::records {

enum class AccountType { Standard };

// "standard"
std::string_view account_type_text(AccountType type);
// The text "standard" or the object {"standard": null}.
bool read_account_type(json::Source& s, AccountType& out);

struct AccountConfig {
  std::string id;
  std::string name;
  AccountType account_type = AccountType::Standard;
  std::string email;
  std::optional<std::string> imap_host;
  std::optional<uint16_t> imap_port;
  std::optional<bool> imap_tls;
  std::optional<std::string> smtp_host;
  std::optional<uint16_t> smtp_port;
  std::optional<bool> smtp_tls;
  std::optional<std::string> caldav_url;
  std::optional<std::string> carddav_url;
  std::optional<std::string> zenro_url;
  std::string username;
  std::string password;                             // secret
  std::optional<std::string> oauth2_token;          // secret
  std::optional<std::string> oauth2_refresh_token;  // secret
  // Seconds since the Unix epoch.
  std::optional<uint64_t> oauth2_token_expires_at;
  std::optional<std::string> oauth2_client_id;
  std::optional<std::string> oauth2_client_secret;  // secret
  std::optional<std::string> oauth2_token_url;
  std::optional<std::string> smime_p12_path;
  std::optional<std::string> smime_p12_password;  // secret

  bool operator==(const AccountConfig&) const = default;
};

bool read_account_config(json::Source& s, AccountConfig& out);

// Reads a stored text. Secret values it still carries are kept as read.
Result<AccountConfig> parse_account_config(std::string_view text);

// The stored text: all 23 members in declaration order, with `password`
// written empty and the other secrets null whatever the record holds.
std::string account_config_to_text(const AccountConfig& config);

// The same members and blanked secrets as a value-builder object.
json::Value account_config_to_json(const AccountConfig& config);

}  // namespace norva::records
