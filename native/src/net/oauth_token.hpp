// The OAuth 2.0 token endpoint: the authorization-code exchange, the
// refresh, and the provider's answer turned into a TokenGrant.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::net {

struct TokenGrant {
  std::string access_token;
  std::optional<std::string> refresh_token;
  // Unix time in seconds at which the access token expires.
  std::optional<int64_t> expires_at;
};

// The provider of one sign-in (the token side of it is used here).
struct OAuthProviderConfig {
  std::string auth_url;
  std::string token_url;
  std::string client_id;
  std::vector<std::string> scopes;
  std::optional<std::string> client_secret;
};

// No time limit unless one is given (tests give one).
Result<TokenGrant> exchange_authorization_code(const OAuthProviderConfig& config, const std::string& code,
                                               const std::string& redirect_uri, const std::string& verifier,
                                               std::chrono::milliseconds limit = {});
// The grant keeps the refresh token that was sent when the answer has none.
Result<TokenGrant> refresh_oauth_token(const std::string& token_url, const std::string& client_id,
                                       const std::optional<std::string>& client_secret,
                                       const std::string& refresh_token, std::chrono::milliseconds limit = {});
// `now` is the Unix time the answer is read at.
Result<TokenGrant> parse_token_response(std::string_view body, int64_t now);

// The `oauth_refresh` command's payload check, refresh and answer.
Result<json::OrderedValue> oauth_refresh(const json::Value& payload, std::chrono::milliseconds limit = {});

// {"access_token", "refresh_token" (or null), "expires_at" (or null)}
json::OrderedValue token_grant_json(const TokenGrant& grant);

// Seconds since 1970 now, 0 before it.
int64_t unix_now();

}  // namespace norva::net
