// OAuth 2.0 sign-in with the authorization code, PKCE and a one-shot
// loopback listener. A flow is started, the user's browser comes back to the
// listener, the code is exchanged, and the front end collects the outcome by
// polling with the flow's state token.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "net/oauth_token.hpp"

namespace norva::net {

inline constexpr std::chrono::milliseconds kOAuthFlowWait = std::chrono::minutes(5);

// The preset providers' endpoints and default scopes: settings whose
// defaults are Google's and Microsoft's published values.
struct OAuthPreset {
  std::string auth_url;
  std::string token_url;
  std::vector<std::string> scopes;
};
struct OAuthPresets {
  OAuthPreset google;
  OAuthPreset microsoft;
};
OAuthPresets default_oauth_presets();
OAuthPresets oauth_presets();
void set_oauth_presets(OAuthPresets presets);

// The prefix and then characters of the URL-safe base64 alphabet from the
// system's secure random source, up to `length` characters in all.
std::string random_token(std::string_view prefix, size_t length);
// base64url (no padding) of the SHA-256 of the verifier.
std::string pkce_challenge(std::string_view verifier);

// What an `oauth_start` payload names, or its error text.
Result<OAuthProviderConfig> resolve_provider(const json::Value& payload);

struct OAuthFlowLimits {
  std::chrono::milliseconds wait = kOAuthFlowWait;  // for the browser's one connection
  std::chrono::milliseconds token = {};             // for the token request; none by default
};

// {"auth_url", "state"}
Result<json::OrderedValue> start_oauth_flow(const json::Value& payload, OAuthFlowLimits limits = {});
// {"status": "pending"} or {"status": "complete", tokens...}; a failed
// outcome is the error; either ends the flow.
Result<json::OrderedValue> oauth_complete(const std::string& state_token);

// The page the browser is shown after its redirect.
extern const std::string_view kSignInCompletePage;

}  // namespace norva::net
