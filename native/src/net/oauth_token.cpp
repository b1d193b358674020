/*
 * Both grant types build a list of form fields and hand it to post_form, which sends it, turns a
 * status outside 200 to 299 into an error and passes a good body to parse_token_response. There a
 * table of members drives the reading of a TokenGrant, whose expires_at holds a lifetime in
 * seconds until the whole answer has been read and is then moved onto the clock. oauth_refresh
 * wraps the refresh for a JSON payload, checking its members before any request and answering
 * through token_grant_json. No state is kept between calls.
 */
#include "net/oauth_token.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "core/json/record.hpp"
#include "core/json/utf8.hpp"
#include "net/curl_handle.hpp"
#include "net/http_request.hpp"
#include "net/http_status.hpp"

namespace norva::net {

namespace {

using json::Presence;

bool read_access_token(json::Source& s, TokenGrant& g) { return json::read_str(s, g.access_token); }
bool read_refresh_token(json::Source& s, TokenGrant& g) { return json::read_opt_str(s, g.refresh_token); }
// Holds expires_in until the answer is complete; turned into a time after.
bool read_expires_in(json::Source& s, TokenGrant& g) {
  std::optional<uint64_t> seconds;
  if (!json::read_opt_u64(s, seconds)) return false;
  // The clamp comes before the cast, since a count above the int64_t maximum would turn negative
  // in it. Without a count the field is cleared, which leaves the grant with no known expiry.
  if (seconds)
    g.expires_at = static_cast<int64_t>(std::min<uint64_t>(*seconds, std::numeric_limits<int64_t>::max()));
  else
    g.expires_at.reset();
  return true;
}

// Only access_token is required, so an answer without it does not become a grant, while one
// without the other two still does.
constexpr std::array<json::Field<TokenGrant>, 3> kFields{{
    {"access_token", Presence::Required, read_access_token},
    {"refresh_token", Presence::Optional, read_refresh_token},
    {"expires_in", Presence::Optional, read_expires_in},
}};
constexpr json::RecordSpec<TokenGrant> kSpec{"struct R", "struct R with 3 elements", kFields};

bool read_grant(json::Source& s, TokenGrant& g) { return json::read_record(s, kSpec, g); }

// The values of the token members are masked: an answer that does not read
// may still carry live tokens, and this text reaches the page and its log.
std::string mask_tokens(std::string body) {
  // The quotes are part of each name, so a longer key such as "my_access_token" does not match.
  // Searching the raw text instead of parsing it lets this work on a body that is not valid JSON.
  for (const char* name : {"\"access_token\"", "\"refresh_token\"", "\"id_token\""}) {
    // The search restarts one character past the last hit, so repeated members are masked too. The
    // replacement changes the length only after that point, which keeps the position good.
    for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1)) {
      size_t pos = body.find_first_not_of(" \t\r\n", at + std::char_traits<char>::length(name));
      // A name with no colon after it is a value, not a key, and is passed over; so is a member
      // whose value is not a string.
      if (pos == std::string::npos || body[pos] != ':') continue;
      pos = body.find_first_not_of(" \t\r\n", pos + 1);
      if (pos == std::string::npos || body[pos] != '"') continue;
      // A backslash skips two characters so that an escaped quote does not end the value: "ab\"c"
      // is masked whole to "***". An unterminated value is masked to the end of the body, and the
      // min below covers a final backslash, which carries end one past it.
      size_t end = pos + 1;
      while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
      body.replace(pos + 1, std::min(end, body.size()) - pos - 1, "***");
    }
  }
  return body;
}

Result<TokenGrant> post_form(const std::string& url, const std::string& form, const char* send_failure,
                             const char* status_failure, std::chrono::milliseconds limit) {
  CurlHandle handle = make_curl_handle();
  HttpRequest request{.method = HttpMethod::Post,
                      .url = url,
                      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                      .body = form,
                      .time_limit = limit,
                      .follow_redirects = true};
  auto response = send_request(handle.get(), request);
  if (!response) return error(send_failure + response.error());
  // Invalid UTF-8 is replaced first, as both the error text and the parser take the body from
  // here.
  std::string body = json::utf8_lossy(response->body);
  if (response->status < 200 || response->status > 299) {
    return error(std::string(status_failure) + status_text(response->status) + ": " + body);
  }
  // The clock is read once the answer is in, so the lifetime counts from its arrival, not from the
  // sending.
  return parse_token_response(body, unix_now());
}

}  // namespace

int64_t unix_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // parse_token_response relies on this lower bound when it subtracts now from the int64_t
  // maximum.
  return std::max<int64_t>(0, seconds.count());
}

Result<TokenGrant> parse_token_response(std::string_view body, int64_t now) {
  auto grant = json::read_text(body, read_grant);
  if (!grant)
    return error("parse token JSON: " + grant.error() + " (body: " + clip_error_body(mask_tokens(std::string(body))) +
                 ")");
  // A lifetime past the end of time saturates rather than wrapping.
  if (grant->expires_at) {
    // The field still holds the lifetime here: with now at 1000, a lifetime of 3600 becomes 4600.
    // Comparing with the maximum less now tests for overflow without causing it, provided now is
    // not negative.
    int64_t lifetime = *grant->expires_at;
    *grant->expires_at =
        lifetime > std::numeric_limits<int64_t>::max() - now ? std::numeric_limits<int64_t>::max() : now + lifetime;
  }
  return std::move(*grant);
}

Result<TokenGrant> exchange_authorization_code(const OAuthProviderConfig& config, const std::string& code,
                                               const std::string& redirect_uri, const std::string& verifier,
                                               std::chrono::milliseconds limit) {
  std::vector<std::pair<std::string, std::string>> fields = {{"grant_type", "authorization_code"},
                                                             {"code", code},
                                                             {"redirect_uri", redirect_uri},
                                                             {"client_id", config.client_id},
                                                             {"code_verifier", verifier}};
  // A secret that is set is sent even when empty; one that is not set adds no field at all.
  if (config.client_secret) fields.emplace_back("client_secret", *config.client_secret);
  return post_form(config.token_url, form_encode(fields), "token POST: ", "token exchange ", limit);
}

Result<TokenGrant> refresh_oauth_token(const std::string& token_url, const std::string& client_id,
                                       const std::optional<std::string>& client_secret,
                                       const std::string& refresh_token, std::chrono::milliseconds limit) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"client_id", client_id}};
  if (client_secret) fields.emplace_back("client_secret", *client_secret);
  auto grant = post_form(token_url, form_encode(fields), "refresh POST: ", "refresh ", limit);
  // A new refresh token in the answer takes the place of the old one, so callers can store the
  // grant whole in either case.
  if (grant && !grant->refresh_token) grant->refresh_token = refresh_token;
  return grant;
}

Result<json::OrderedValue> oauth_refresh(const json::Value& payload, std::chrono::milliseconds limit) {
  // Points into payload instead of copying, so the result lasts only as long as payload does. A
  // payload that is no object, an absent key and a value of another type all give null, so a
  // numeric client_id is reported as missing.
  auto text = [&](const char* key) -> const std::string* {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* token_url = text("token_url");
  if (!token_url) return error("missing token_url");
  const std::string* client_id = text("client_id");
  if (!client_id) return error("missing client_id");
  const std::string* refresh_token = text("refresh_token");
  if (!refresh_token) return error("missing refresh_token");
  std::optional<std::string> secret;
  // An empty secret counts as none here, which keeps an empty client_secret out of the form.
  if (const std::string* s = text("client_secret"); s && !s->empty()) secret = *s;
  auto grant = refresh_oauth_token(*token_url, *client_id, secret, *refresh_token, limit);
  if (!grant) return error(grant.error());
  return token_grant_json(*grant);
}

json::OrderedValue token_grant_json(const TokenGrant& grant) {
  json::OrderedValue out = json::OrderedValue::object();
  out["access_token"] = grant.access_token;
  out["refresh_token"] = grant.refresh_token ? json::OrderedValue(*grant.refresh_token) : json::OrderedValue(nullptr);
  out["expires_at"] = grant.expires_at ? json::OrderedValue(*grant.expires_at) : json::OrderedValue(nullptr);
  return out;
}

}  // namespace norva::net
