/*
 * Signs a user in through the browser and keeps each attempt until the front end has collected its
 * result. start_oauth_flow() opens a loopback listener, starts run_oauth_loopback() on the runtime
 * and files the flow under its state token. The task takes one browser connection, checks the
 * callback, exchanges the code and stores the outcome with finish(). oauth_complete() polls that
 * outcome and removes the flow once it is final. Map and outcomes have separate locks, which are
 * not held together.
 */
#include "net/oauth_flow.hpp"

#include <openssl/sha.h>
#include <sys/random.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "core/base64.hpp"
#include "core/json/utf8.hpp"
#include "ipc/runtime.hpp"
#include "net/http_request.hpp"

namespace norva::net {

namespace {

using asio::ip::tcp;

// Exactly 64 characters, as random_token() masks with 63 to index it, and none of them needs
// escaping in a URL.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::mutex presets_lock;
// Null until set_oauth_presets() is called; oauth_presets() gives the defaults until then.
// presets_lock guards the pointer and the object behind it.
OAuthPresets* presets_setting = nullptr;

// One flow's outcome, shared by the map entry and the loopback task.
struct PendingOAuthFlow {
  struct Pending {};
  std::mutex lock;
  // A new variant holds its first alternative, so a flow counts as pending until finish() is
  // called.
  std::variant<Pending, TokenGrant, std::string> outcome;  // the string is a failure
};

// Flows by state token. `lock` covers the map alone; an outcome is guarded by its own flow's lock,
// so a task that finishes need not touch the map.
struct Flows {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<PendingOAuthFlow>> map;
};
Flows& pending_oauth_flows() {
  static Flows* flows = new Flows();  // never destroyed: tasks may outlive main
  return *flows;
}

// "%XX" decoded, "+" kept; invalid UTF-8 replaced.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
      return -1;
    };
    // Both digits must be there and valid, otherwise the '%' is kept as it stands: "a%2Fb" gives
    // "a/b" (2 * 16 + 15 = 47), and "100%" stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return json::utf8_lossy(out);
}

struct Callback {
  std::optional<std::string> code, state, error;
};

// Reads the request line alone: "GET /callback?code=abc&state=st_1 HTTP/1.1" yields code "abc" and
// state "st_1". A name absent from the query stays unset, one without '=' is set to an empty
// string, and a repeated one keeps its last value.
Callback read_callback(std::string_view request) {
  std::string text = json::utf8_lossy(request);
  std::string line = text.substr(0, text.find('\n'));
  // The second white-space separated item is the target.
  std::string target;
  size_t pos = line.find_first_not_of(" \t\r\f\v");
  if (pos != std::string::npos) {
    size_t after_method = line.find_first_of(" \t\r\f\v", pos);
    size_t start =
        after_method == std::string::npos ? std::string::npos : line.find_first_not_of(" \t\r\f\v", after_method);
    if (start != std::string::npos) target = line.substr(start, line.find_first_of(" \t\r\f\v", start) - start);
  }
  Callback callback;
  size_t question = target.find('?');
  if (question == std::string::npos) return callback;
  std::string_view query = std::string_view(target).substr(question + 1);
  for (size_t start = 0; start <= query.size();) {
    // The last piece ends at query.size(), which puts start one past it and ends the loop.
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string value = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
    if (name == "code") callback.code = value;
    if (name == "state") callback.state = value;
    if (name == "error") callback.error = value;
    start = amp + 1;
  }
  return callback;
}

std::string response_head() {
  // The length is taken from the page itself, so the two cannot drift apart when the page is
  // edited.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(kSignInCompletePage.size()) + "\r\nConnection: close\r\n\r\n";
}

// Held by value in the coroutine, because start_oauth_flow() returns before the browser comes
// back. `flow` is the same object the map entry points to.
struct FlowTask {
  std::string state;
  std::string verifier;
  std::string redirect_uri;
  OAuthProviderConfig config;
  OAuthFlowLimits limits;
  std::shared_ptr<PendingOAuthFlow> flow;
};

void finish(PendingOAuthFlow& flow, std::variant<PendingOAuthFlow::Pending, TokenGrant, std::string> outcome) {
  std::lock_guard guard(flow.lock);
  flow.outcome = std::move(outcome);
}

// Takes one flow from waiting for the browser to its stored outcome. Each co_return goes with a
// finish(), and a new exit needs one too, or polls would report the flow as pending for good.
asio::awaitable<void> run_oauth_loopback(std::shared_ptr<tcp::acceptor> listener, FlowTask task) {
  // Only the wait for the browser's connection is limited.
  asio::steady_timer timer(listener->get_executor(), task.limits.wait);
  // Shared with the timer's handler, which may still run after this coroutine has ended.
  auto timed_out = std::make_shared<bool>(false);
  timer.async_wait([listener, timed_out](std::error_code ec) {
    // Cancelling the timer also runs this handler, with an error set; the wait is over then and
    // there is nothing to stop.
    if (ec) return;
    *timed_out = true;
    std::error_code ignored;
    // Makes the waiting accept return with an error, which resumes the coroutine; timed_out tells
    // this case apart from a real accept failure.
    listener->cancel(ignored);
  });
  std::error_code accept_error;
  tcp::socket socket = co_await listener->async_accept(asio::redirect_error(asio::use_awaitable, accept_error));
  timer.cancel();
  std::error_code ignored;
  // A flow takes a single connection, so the port is given up at once.
  listener->close(ignored);
  if (*timed_out) co_return finish(*task.flow, std::string("OAuth flow timed out (5 minutes)"));
  if (accept_error) co_return finish(*task.flow, "accept: " + accept_error.message());

  std::array<char, 8192> buffer;
  // Only what the first read returns, at most 8192 bytes, is parsed; the request line at its start
  // is all that is needed.
  std::error_code read_error;
  size_t n =
      co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, read_error));
  if (read_error && read_error != asio::error::eof) co_return finish(*task.flow, "read: " + read_error.message());
  // End of stream counts as an empty request: the page is still sent and the flow ends with the
  // missing code error.
  Callback callback = read_callback(std::string_view(buffer.data(), read_error ? 0 : n));

  // The page goes out whatever the callback holds.
  std::string answer = response_head() + std::string(kSignInCompletePage);
  std::error_code write_error;  // ignored: the checks below decide
  co_await asio::async_write(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, write_error));
  socket.shutdown(tcp::socket::shutdown_send, ignored);

  // The provider's error is looked at first, because a refusal carries no code and would otherwise
  // be reported as a missing one.
  if (callback.error) co_return finish(*task.flow, "OAuth provider returned error: " + *callback.error);
  if (!callback.code) co_return finish(*task.flow, std::string("missing 'code' in callback"));
  if (!callback.state) co_return finish(*task.flow, std::string("missing 'state' in callback"));
  // The state ties the callback to the sign-in started here; a code that arrives with a different
  // one is not exchanged.
  if (*callback.state != task.state) {
    co_return finish(*task.flow, "state mismatch (got " + *callback.state + ", expected " + task.state + ")");
  }
  // Capturing task by reference works because the coroutine frame that holds it stays alive while
  // the exchange is awaited. The redirect URI and the verifier must be those the sign-in URL was
  // built from, or the provider refuses the code.
  auto exchange = [&task, code = *callback.code] {
    return exchange_authorization_code(task.config, code, task.redirect_uri, task.verifier, task.limits.token);
  };
  Result<TokenGrant> grant = co_await ipc::Runtime::instance().blocking(std::move(exchange));
  if (grant) {
    finish(*task.flow, std::move(*grant));
  } else {
    finish(*task.flow, grant.error());
  }
}

}  // namespace

// Styles are inline because the listener is closed after one connection and could not serve a
// second file.
const std::string_view kSignInCompletePage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>norva</title><style>"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#f3f4f6;"
    "font-family:system-ui,sans-serif}"
    ".card{background:#fff;border-radius:12px;box-shadow:0 4px 16px rgba(0,0,0,.08);padding:32px 40px;"
    "text-align:center}h1{color:#10b981;font-size:1.4rem;margin:0 0 8px}p{color:#6b7280;margin:0}"
    "</style></head><body><div class=\"card\"><h1>Sign-in complete</h1>"
    "<p>You can close this tab and return to norva.</p></div></body></html>";

OAuthPresets default_oauth_presets() {
  // Microsoft is asked for a refresh token by the scope offline_access, Google by
  // access_type=offline in the URL that start_oauth_flow() builds.
  return OAuthPresets{
      .google = {"https://accounts.google.com/o/oauth2/v2/auth",
                 "https://oauth2.googleapis.com/token",
                 {"https://www.googleapis.com/auth/calendar", "https://www.googleapis.com/auth/carddav", "openid",
                  "email"}},
      .microsoft = {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                    "https://login.microsoftonline.com/common/oauth2/v2.0/token",
                    {"Calendars.ReadWrite", "Contacts.ReadWrite", "offline_access"}},
  };
}

OAuthPresets oauth_presets() {
  std::lock_guard guard(presets_lock);
  // The caller gets a copy made under the lock, so set_oauth_presets() can delete the old object
  // while that copy is in use.
  return presets_setting ? *presets_setting : default_oauth_presets();
}

void set_oauth_presets(OAuthPresets presets) {
  std::lock_guard guard(presets_lock);
  delete presets_setting;
  presets_setting = new OAuthPresets(std::move(presets));
}

// The prefix counts towards the length: "st_" with 24 leaves 21 random characters of 6 bits each.
// A length no greater than the prefix gives the prefix alone.
std::string random_token(std::string_view prefix, size_t length) {
  std::string out(prefix);
  while (out.size() < length) {
    unsigned char bytes[64];
    // Asks for no more than is still missing; when getrandom() returns fewer bytes, the loop comes
    // round for the rest.
    size_t want = std::min(sizeof bytes, length - out.size());
    ssize_t got = getrandom(bytes, want, 0);
    if (got <= 0) {
      if (errno == EINTR) continue;
      std::abort();  // no secure randomness: no token may be made
    }
    // 256 is a multiple of 64, so each character is uniform.
    for (ssize_t i = 0; i < got; ++i) out += kAlphabet[bytes[i] & 63];
  }
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  std::string text = base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  while (!text.empty() && text.back() == '=') text.pop_back();
  // '+' and '/' have a meaning of their own in a URL; with them replaced and the padding gone, the
  // 32-byte digest is 43 characters that go into the query unescaped.
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

Result<OAuthProviderConfig> resolve_provider(const json::Value& payload) {
  // Null for an absent key, a value that is not a string or a payload that is not an object, so a
  // wrong type is reported as missing. The pointer leads into payload and is valid only as long as
  // that is.
  auto text = [&](const char* key) -> const std::string* {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  std::vector<std::string> scopes;
  // contains() has to come first, because a const object must not be indexed by a key it lacks.
  if (payload.is_object() && payload.contains("scopes") && payload["scopes"].is_array()) {
    for (const auto& scope : payload["scopes"]) {
      if (scope.is_string()) scopes.push_back(scope.get<std::string>());
    }
  }
  OAuthProviderConfig config;
  // A preset settles both endpoints, and the payload's own auth_url and token_url are then not
  // read; without one both are required. Scopes in the payload replace the preset's, and an empty
  // list falls back to them.
  if (const std::string* preset = text("preset")) {
    OAuthPresets presets = oauth_presets();
    const OAuthPreset* chosen = *preset == "microsoft" ? &presets.microsoft
                                : *preset == "google"  ? &presets.google
                                                       : nullptr;
    if (!chosen) return error("unknown provider preset '" + *preset + "'");
    config.auth_url = chosen->auth_url;
    config.token_url = chosen->token_url;
    config.scopes = scopes.empty() ? chosen->scopes : scopes;
  } else {
    config.scopes = scopes;
    const std::string* auth_url = text("auth_url");
    if (!auth_url) return error("missing auth_url");
    const std::string* token_url = text("token_url");
    if (!token_url) return error("missing token_url");
    config.auth_url = *auth_url;
    config.token_url = *token_url;
  }
  const std::string* client_id = text("client_id");
  if (!client_id) return error("missing client_id");
  config.client_id = *client_id;
  // An empty secret is treated like an absent one and leaves client_secret as it was.
  if (const std::string* secret = text("client_secret"); secret && !secret->empty()) config.client_secret = *secret;
  return config;
}

Result<json::OrderedValue> start_oauth_flow(const json::Value& payload, OAuthFlowLimits limits) {
  auto config = resolve_provider(payload);
  if (!config) return error(config.error());

  auto listener = std::make_shared<tcp::acceptor>(ipc::Runtime::instance().executor());
  std::error_code ec;
  // Port 0 lets the system pick a free port, which local_endpoint() reports after the bind. The
  // listener is up before the URL is handed out, so the browser cannot come too early.
  tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  listener->open(loopback.protocol(), ec);
  if (!ec) listener->bind(loopback, ec);
  if (!ec) listener->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return error("loopback bind: " + ec.message());
  tcp::endpoint bound = listener->local_endpoint(ec);
  if (ec) return error(ec.message());

  std::string redirect_uri = "http://127.0.0.1:" + std::to_string(bound.port()) + "/callback";
  std::string state = random_token("st_", 24);
  // PKCE allows verifiers of 43 to 128 characters, so a change of length must stay within that.
  std::string verifier = random_token("vf_", 64);
  std::string scope;
  // Scopes are joined by spaces and escaped as one value: "openid" and "email" go out as
  // "openid%20email".
  for (const auto& s : config->scopes) scope += (scope.empty() ? "" : " ") + s;
  // State and challenge go in unescaped, since both use only URL-safe characters. The URL must be
  // built before config is moved into the task below.
  std::string auth_url = config->auth_url + "?response_type=code&client_id=" + percent_encode(config->client_id) +
                         "&redirect_uri=" + percent_encode(redirect_uri) + "&scope=" + percent_encode(scope) +
                         "&state=" + state + "&code_challenge=" + pkce_challenge(verifier) +
                         "&code_challenge_method=S256&access_type=offline&prompt=consent";

  auto flow = std::make_shared<PendingOAuthFlow>();
  asio::co_spawn(
      ipc::Runtime::instance().executor(),
      run_oauth_loopback(listener, FlowTask{state, verifier, redirect_uri, std::move(*config), limits, flow}),
      asio::detached);
  {
    Flows& flows = pending_oauth_flows();
    std::lock_guard guard(flows.lock);
    // The caller learns the state only from the return value, so no poll can come before this
    // entry, even when the task is already running.
    flows.map[state] = flow;
  }
  json::OrderedValue answer = json::OrderedValue::object();
  answer["auth_url"] = auth_url;
  answer["state"] = state;
  return answer;
}

Result<json::OrderedValue> oauth_complete(const std::string& state_token) {
  Flows& flows = pending_oauth_flows();
  std::shared_ptr<PendingOAuthFlow> flow;
  {
    std::lock_guard guard(flows.lock);
    auto it = flows.map.find(state_token);
    if (it == flows.map.end()) return error("unknown state token '" + state_token + "'");
    flow = it->second;
  }
  std::variant<PendingOAuthFlow::Pending, TokenGrant, std::string> outcome;
  {
    std::lock_guard guard(flow->lock);
    // Moves the outcome out under the lock and leaves Pending in its place, so the tokens are
    // handed over once.
    std::swap(outcome, flow->outcome);
  }
  if (std::holds_alternative<PendingOAuthFlow::Pending>(outcome)) {
    json::OrderedValue pending = json::OrderedValue::object();
    pending["status"] = "pending";
    return pending;
  }
  {
    std::lock_guard guard(flows.lock);
    // Success and failure both end the flow here; a later poll with this token gets the unknown
    // state token error.
    flows.map.erase(state_token);
  }
  if (auto* failure = std::get_if<std::string>(&outcome)) return error(*failure);
  json::OrderedValue complete = json::OrderedValue::object();
  complete["status"] = "complete";
  json::OrderedValue grant = token_grant_json(std::get<TokenGrant>(outcome));
  // The grant's fields go beside "status" at the top level, not into an object of their own.
  for (auto& [key, value] : grant.items()) complete[key] = value;
  return complete;
}

}  // namespace norva::net
