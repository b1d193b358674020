/*
 * Sends authenticated WebDAV and Google API requests for one account and turns the outcome into
 * text, JSON or an error message. Each request first makes sure the access token is fresh, then
 * builds its Authorization header, then runs the blocking HTTP client on the runtime's blocking
 * pool. That order matters because the header is filled from the token held at that moment. The
 * token is the shared state: it is read and replaced under token_lock_, and the lock is not held
 * during network calls.
 */
#include "dav/dav_adapter.hpp"

#include "core/base64.hpp"
#include "core/json/source.hpp"
#include "core/json/utf8.hpp"
#include "ipc/runtime.hpp"
#include "net/http_status.hpp"

namespace norva::dav {

namespace {

// The names end up in dav_request's error texts. The switch has no default, so a compiler that
// checks enum switches can report a method added later.
const char* method_name(net::HttpMethod method) {
  switch (method) {
    case net::HttpMethod::Propfind:
      return "PROPFIND";
    case net::HttpMethod::Report:
      return "REPORT";
    case net::HttpMethod::Get:
      return "GET";
    case net::HttpMethod::Post:
      return "POST";
    case net::HttpMethod::Put:
      return "PUT";
    case net::HttpMethod::Delete:
      return "DELETE";
  }
  return "";
}

// Includes 207 Multi-Status, the usual answer to PROPFIND and REPORT. A redirect that reaches this
// point counts as a refusal.
bool is_success(long status) { return status >= 200 && status <= 299; }

bool refresh_due(const DavTokenState& token, int64_t now) {
  // ensure_access_token dereferences three of these without checking again, so this test must stay
  // in step with it. The client secret may be missing.
  if (!token.refresh_token || !token.token_url || !token.client_id || !token.expires_at) return false;
  if (*token.expires_at < 0) return false;
  // The minute of margin keeps a token from expiring on its way to the server. With expires_at
  // 1000, a refresh is due from 940 on, not at 939.
  return now + 60 >= *token.expires_at;
}

}  // namespace

bool is_google_account(const records::AccountConfig& config) {
  if (config.caldav_url && config.caldav_url->find("google") != std::string::npos) return true;
  // The token endpoint is also consulted when a CalDAV URL without "google" in it is set.
  return config.oauth2_token_url && config.oauth2_token_url->find("googleapis") != std::string::npos;
}

std::string authorization_value(const std::optional<std::string>& access_token, const std::string& username,
                                const std::string& password) {
  if (access_token) return "Bearer " + *access_token;
  return "Basic " + base64_encode(username + ":" + password);
}

// Members are initialised in the order the class declares them, so options_ must stay declared
// before client_, which reads its limits. The base URL is the CalDAV one, else the CardDAV one,
// else empty.
DavAdapter::DavAdapter(const records::AccountConfig& config, DavOptions options)
    : account_id_(config.id),
      base_url_(config.caldav_url ? *config.caldav_url : config.carddav_url.value_or("")),
      username_(config.username),
      password_(config.password),
      caldav_url_(config.caldav_url),
      carddav_url_(config.carddav_url),
      google_mode_(is_google_account(config)),
      google_api_base_(google_api_base()),
      options_(std::move(options)),
      token_{.expires_at = config.oauth2_token_expires_at,
             .access_token = config.oauth2_token,
             .refresh_token = config.oauth2_refresh_token,
             .client_id = config.oauth2_client_id,
             .client_secret = config.oauth2_client_secret,
             .token_url = config.oauth2_token_url},
      client_(std::make_shared<net::SharedHttpClient>(options_.limits)) {}

// Returns a copy made under the read lock, so callers can keep using it across suspensions without
// holding the lock.
asio::awaitable<DavTokenState> DavAdapter::token_state() {
  auto hold = co_await token_lock_->read();
  co_return token_;
}

asio::awaitable<Status> DavAdapter::ensure_access_token() {
  DavTokenState token = co_await token_state();
  if (!refresh_due(token, std::max<int64_t>(0, options_.now()))) co_return ok();

  // No lock is held across the exchange: two requests that find the token
  // expired together both refresh.
  auto exchange = [token, limit = options_.token_limit] {
    // Works on the captured copy, since the pool thread must not touch token_ without the lock.
    return net::refresh_oauth_token(*token.token_url, *token.client_id, token.client_secret, *token.refresh_token,
                                    limit);
  };
  Result<net::TokenGrant> grant = co_await ipc::Runtime::instance().blocking(std::move(exchange));
  // A failed refresh ends the request, even if the old token would still be valid for some
  // seconds.
  if (!grant) co_return error("token refresh: " + grant.error());
  {
    // The inner block releases the write lock before the token is persisted, so slow storage does
    // not keep other requests from reading the new token.
    auto hold = co_await token_lock_->write();
    token_.access_token = grant->access_token;
    // A token endpoint may leave out the refresh token, which means the old one stays in use.
    if (grant->refresh_token) token_.refresh_token = grant->refresh_token;
    token_.expires_at = grant->expires_at;
  }
  // Without a persist function the new token lives only in this object.
  if (options_.persist) {
    // Captures copies, so the job needs nothing from the adapter while it runs. Its result is
    // ignored, because the token in memory is already good for the request.
    auto store = [persist = options_.persist, id = account_id_, saved = *grant] {
      persist(id, saved);
      return Unit{};
    };
    (void)co_await ipc::Runtime::instance().blocking(std::move(store));
  }
  co_return ok();
}

// An ordinary function, not a coroutine, so it cannot wait for the lock and only tries it. Without
// an access token the basic credentials are used as well.
net::HttpRequest DavAdapter::apply_dav_auth(net::HttpMethod method, std::string url) {
  net::HttpRequest request{.method = method, .url = std::move(url)};
  // A refresh that is storing its token (or waiting to) makes the lock
  // unavailable; the request then goes out with the basic credentials.
  std::optional<std::string> bearer;
  if (auto hold = token_lock_->try_read()) bearer = token_.access_token;
  request.headers.emplace_back("Authorization", authorization_value(bearer, username_, password_));
  return request;
}

asio::awaitable<Result<net::HttpResponse>> DavAdapter::send(net::HttpRequest request) {
  // The job owns the request and shares ownership of the client, so both live until the send has
  // finished.
  auto work = [client = client_, request = std::move(request)] { return client->send(request); };
  co_return co_await ipc::Runtime::instance().blocking(std::move(work));
}

// Strings are taken by value because the coroutine resumes after the caller's arguments may be
// gone. For the same reason `answered` must point to something that outlives the await.
asio::awaitable<Result<std::string>> DavAdapter::dav_request(net::HttpMethod method, std::string url, std::string depth,
                                                             std::string body, bool* answered) {
  // Cleared first, so that a failed token refresh also reports that no answer came.
  if (answered) *answered = false;
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return error(fresh.error());
  // The URL is copied rather than moved because the error texts below still need it.
  net::HttpRequest request = apply_dav_auth(method, url);
  request.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
  request.headers.emplace_back("Depth", std::move(depth));
  request.body = std::move(body);
  const std::string name = method_name(method);
  auto response = co_await send(std::move(request));
  if (!response) co_return error(name + " " + url + ": " + response.error());
  // Set before the status is checked: a 404 is an answer, a broken connection is not. The caller
  // can thus tell a refusal from a network failure.
  if (answered) *answered = true;
  // Invalid bytes are replaced rather than rejected, so both the result and the error text are
  // valid UTF-8.
  std::string text = json::utf8_lossy(response->body);
  if (!is_success(response->status)) {
    co_return error(net::refused_request_text(name, url, response->status, text));
  }
  co_return text;
}

asio::awaitable<Result<std::string>> DavAdapter::dav_report(std::string url, std::string depth, std::string body) {
  co_return co_await dav_request(net::HttpMethod::Report, std::move(url), std::move(depth), std::move(body), nullptr);
}

asio::awaitable<Result<std::string>> DavAdapter::dav_propfind(std::string url, std::string depth, std::string body) {
  co_return co_await dav_request(net::HttpMethod::Propfind, std::move(url), std::move(depth), std::move(body), nullptr);
}

asio::awaitable<Result<json::Value>> DavAdapter::google_get_json(std::string url) {
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return error(fresh.error());
  // No body and no Depth header here: this is a plain GET that shares only the token and the
  // transport with the DAV requests.
  auto response = co_await send(apply_dav_auth(net::HttpMethod::Get, url));
  if (!response) co_return error("google GET " + url + ": " + response.error());
  std::string text = json::utf8_lossy(response->body);
  if (!is_success(response->status)) {
    co_return error(net::refused_request_text("google GET", url, response->status, text));
  }
  auto value = json::parse_value(text);
  // A successful status with a body that is not JSON is still an error, and it names the URL.
  if (!value) co_return error("google JSON parse (" + url + "): " + value.error());
  co_return std::move(*value);
}

}  // namespace norva::dav
