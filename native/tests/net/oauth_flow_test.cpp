// Sign-in flows end to end: the loopback listener visited by curl as the
// browser, the code exchanged at the peer's token endpoint.
#include "net/oauth_flow.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include "support/http_peer.hpp"

namespace norva::net {
namespace {

using testing::HttpPeer;

// What curl saw: status line, headers and page.
std::string visit(const std::string& url) {
  // The -i option puts the status line and headers ahead of the page, which the exact comparison
  // in the preset test relies on. The single quotes keep the shell from acting on the & and ? in
  // the URL.
  std::string command = "/usr/bin/curl -si --max-time 10 '" + url + "'";
  FILE* out = popen(command.c_str(), "r");
  std::string seen;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) seen.append(buffer, n);
  pclose(out);
  return seen;
}

// The outcome once the flow has one: "ok <json>" or "err <text>".
std::string settle(const std::string& state) {
  // Polls every 20 ms for up to 15 seconds, because the code exchange goes on after the browser
  // has its page.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    auto answer = oauth_complete(state);
    if (!answer) return "err " + answer.error();
    // A final answer is handed out once. After settle has returned an outcome, asking again for
    // the same state gives the unknown state token error.
    if ((*answer)["status"] != "pending") return "ok " + json::to_text(*answer);
    if (std::chrono::steady_clock::now() > deadline) return "still pending";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Returns the value as it stands in the URL, still percent-encoded, or an empty string when the
// name is absent. The leading ? or & keeps a name from matching the tail of a longer one, such as
// challenge inside code_challenge.
std::string query_param(const std::string& url, const std::string& name) {
  std::smatch m;
  std::regex re("[?&]" + name + "=([^&]*)");
  return std::regex_search(url, m, re) ? m[1].str() : "";
}

// All tests of the suite share one peer, started before the first and deleted after the last. Its
// request log therefore spans tests, and a test reads the newest entry for its own request.
class OAuthFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer = new HttpPeer(); }
  static void TearDownTestSuite() {
    delete peer;
    // Presets are set globally and one test points Google's token URL at the peer, so the defaults
    // are put back once that peer is gone.
    set_oauth_presets(default_oauth_presets());
  }
  // A custom provider whose token endpoint is the peer's.
  static json::Value custom(const std::string& token_switch = "ok") {
    // The last part of the token URL selects how the peer answers: ok grants tokens, error refuses
    // with a 400.
    return {{"auth_url", "https://auth.test/authorize"},
            {"token_url", peer->url("/token/" + token_switch)},
            {"client_id", "c"}};
  }
  struct Started {
    std::string auth_url, state, port;
  };
  static Started start(const json::Value& payload, OAuthFlowLimits limits = {}) {
    auto answer = start_oauth_flow(payload, limits);
    EXPECT_TRUE(answer) << answer.error();
    Started s{(*answer)["auth_url"], (*answer)["state"], ""};
    std::smatch m;
    std::regex_search(s.auth_url, m, std::regex("127\\.0\\.0\\.1%3A([0-9]+)%2Fcallback"));
    s.port = m[1];
    return s;
  }
  static std::string loopback(const Started& s, const std::string& target) {
    return "http://127.0.0.1:" + s.port + target;
  }
  static HttpPeer* peer;
};
HttpPeer* OAuthFlow::peer = nullptr;

TEST(OAuthTokens, RandomTokensAndTheChallenge) {
  // The verifier and challenge of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // The length counts the prefix: 24 characters are the 3 of st_ and 21 random ones.
    std::string token = random_token("st_", 24);
    EXPECT_TRUE(std::regex_match(token, std::regex("st_[A-Za-z0-9_-]{21}"))) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(random_token("vf_", 64).size(), 64u);
}

TEST_F(OAuthFlow, APresetSignInFromUrlToTokens) {
  OAuthPresets presets = default_oauth_presets();
  // Only the token endpoint is replaced, so the sign-in URL can still be compared with the
  // preset's real one.
  presets.google.token_url = peer->url("/token/ok");
  set_oauth_presets(presets);
  // The space in the client id shows the two encodings: %20 in the sign-in URL and + in the posted
  // form.
  Started s = start({{"preset", "google"}, {"client_id", "id 1"}});
  std::string challenge = query_param(s.auth_url, "code_challenge");
  EXPECT_EQ(s.auth_url,
            "https://accounts.google.com/o/oauth2/v2/auth?response_type=code&client_id=id%201"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                s.port +
                "%2Fcallback"
                "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar%20https%3A%2F%2Fwww.googleapis.com"
                "%2Fauth%2Fcarddav%20openid%20email&state=" +
                s.state + "&code_challenge=" + challenge +
                "&code_challenge_method=S256&access_type=offline&prompt=consent");
  EXPECT_EQ(json::to_text(*oauth_complete(s.state)), R"({"status":"pending"})");

  // Taken before the visit, this gives a lower bound for the expiry: the grant lasts 3600 seconds
  // counted from a moment no earlier than this.
  int64_t before = unix_now();
  std::string page = visit(loopback(s, "/callback?code=the%20code&state=" + s.state));
  // The whole response is compared, so a change to the page text also needs a new Content-Length
  // here.
  EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 547\r\n"
                  "Connection: close\r\n\r\n" +
                      std::string(kSignInCompletePage));
  std::string outcome = settle(s.state);
  ASSERT_EQ(outcome.rfind("ok ", 0), 0u) << outcome;
  auto grant = json::Value::parse(outcome.substr(3));
  EXPECT_EQ(grant["status"], "complete");
  EXPECT_EQ(grant["access_token"], "at-1");
  EXPECT_EQ(grant["refresh_token"], "rt-1");
  EXPECT_GE(grant["expires_at"].get<int64_t>(), before + 3600);
  EXPECT_EQ(settle(s.state), "err unknown state token '" + s.state + "'");

  // The verifier sent with the code is the one behind the challenge.
  std::string form = peer->requests().back()["body"];
  // The form must hold these fields in this order. The code arrived as the%20code, was decoded,
  // and is sent on as the+code. The verifier is vf_ and 61 characters, 64 in all.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(form, m,
                               std::regex("grant_type=authorization_code&code=the\\+code&redirect_uri=http%3A%2F%2F127"
                                          "\\.0\\.0\\.1%3A" +
                                          s.port +
                                          "%2Fcallback&client_id=id\\+1&code_verifier="
                                          "(vf_[A-Za-z0-9_-]{61})")))
      << form;
  // Hashing the posted verifier has to give the challenge from the sign-in URL, or a provider
  // would reject the exchange.
  EXPECT_EQ(pkce_challenge(m[1].str()), challenge);
}

TEST_F(OAuthFlow, TheCallbackIsChecked) {
  // Callback targets and the start of the outcome, with {S} standing for the flow's state. The
  // rows fix the order of checks: a provider error wins over a code and needs no state, a missing
  // code is reported before a missing state, and the state is compared last. Of two state values
  // the later one counts. The path is ignored, and a + in the error text stays a plus.
  const std::pair<std::string, std::string> cases[] = {
      {"/any/path?code=c&state={S}", R"(ok {"status":"complete","access_token":"at-1","refresh_token":"rt-1",)"},
      {"/callback?code=c&error=access_denied&state={S}", "err OAuth provider returned error: access_denied"},
      {"/callback?error=a%20b+c", "err OAuth provider returned error: a b+c"},
      {"/callback?state={S}", "err missing 'code' in callback"},
      {"/callback", "err missing 'code' in callback"},
      {"/callback?code=c", "err missing 'state' in callback"},
      {"/callback?code=c&state=st_other", "err state mismatch (got st_other, expected {S})"},
      {"/callback?code=c&state=st_other&state={S}", R"(ok {"status":"complete")"},
  };
  for (const auto& [target, expected] : cases) {
    // A flow ends with its first callback, so each row needs its own.
    Started s = start(custom());
    auto fill = [&](std::string text) {
      // Replaces each three-character {S}. The loop ends because a state token has no braces in
      // it.
      for (size_t at; (at = text.find("{S}")) != std::string::npos;) text.replace(at, 3, s.state);
      return text;
    };
    visit(loopback(s, fill(target)));
    std::string outcome = settle(s.state);
    EXPECT_EQ(outcome.substr(0, fill(expected).size()), fill(expected)) << target;
  }
}

TEST_F(OAuthFlow, AFirstConnectionThatSendsNothingEndsTheFlow) {
  Started s = start(custom());
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(s.port)));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing just the sending side tells the listener that no request will follow, while the socket
  // can still read the page.
  shutdown(fd, SHUT_WR);
  std::string page;
  char buffer[1024];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) page.append(buffer, n);
  close(fd);
  // The browser page reports completion even here. The failure shows in the flow's outcome and not
  // in the page.
  EXPECT_NE(page.find("Sign-in complete"), std::string::npos);
  // An empty request is handled like a callback without parameters, so the missing code is what
  // gets reported.
  EXPECT_EQ(settle(s.state), "err missing 'code' in callback");
}

TEST_F(OAuthFlow, AnUnvisitedFlowTimesOutOnce) {
  // Shortens the wait to 300 ms to keep the test quick. The error text below is fixed and speaks
  // of five minutes whatever the limit.
  Started s = start(custom(), {.wait = std::chrono::milliseconds(300)});
  EXPECT_EQ(json::to_text(*oauth_complete(s.state)), R"({"status":"pending"})");
  EXPECT_EQ(settle(s.state), "err OAuth flow timed out (5 minutes)");
  EXPECT_EQ(settle(s.state), "err unknown state token '" + s.state + "'");
  // A state that was never issued gets the same answer as one already used up.
  EXPECT_EQ(settle("st_never"), "err unknown state token 'st_never'");
}

TEST_F(OAuthFlow, TwoFlowsStayApart) {
  // Both flows are open at once and the later one finishes first. Its failed exchange must leave
  // the other pending and able to complete.
  Started first = start(custom("ok"));
  Started second = start(custom("error"));
  EXPECT_NE(first.port, second.port);
  EXPECT_NE(first.state, second.state);
  visit(loopback(second, "/callback?code=c&state=" + second.state));
  EXPECT_EQ(settle(second.state), R"(err token exchange 400 Bad Request: {"error":"invalid_grant"})");
  EXPECT_EQ(json::to_text(*oauth_complete(first.state)), R"({"status":"pending"})");
  visit(loopback(first, "/callback?code=c&state=" + first.state));
  EXPECT_EQ(settle(first.state).substr(0, 24), R"(ok {"status":"complete",)");
}

TEST_F(OAuthFlow, TheProviderIsResolvedFromThePayload) {
  // Payloads with the first problem reported for each. Preset names are case-sensitive. A preset
  // that is not text counts as absent, so the payload is read as a custom provider; a client id
  // that is not text counts as missing. For custom providers the order is auth_url, token_url,
  // client_id, and a payload that is not an object fails at the first.
  const std::pair<std::string, std::string> errors[] = {
      {R"({"preset":"Google","client_id":"x"})", "unknown provider preset 'Google'"},
      {R"({"preset":"google"})", "missing client_id"},
      {R"({"preset":"microsoft","client_id":7})", "missing client_id"},
      {R"({"token_url":"t","client_id":"x"})", "missing auth_url"},
      {R"({"preset":1,"auth_url":"a","client_id":"x"})", "missing token_url"},
      {R"({"auth_url":"a","token_url":"t"})", "missing client_id"},
      {R"([])", "missing auth_url"},
  };
  for (const auto& [payload, text] : errors) {
    auto answer = start_oauth_flow(json::Value::parse(payload));
    // A flow that started by mistake would give an empty string here, which matches no expected
    // text.
    EXPECT_EQ(answer ? "" : answer.error(), text) << payload;
  }
  auto ms = resolve_provider(json::Value::parse(R"({"preset":"microsoft","client_id":"x","client_secret":""})"));
  EXPECT_EQ(ms->scopes, (std::vector<std::string>{"Calendars.ReadWrite", "Contacts.ReadWrite", "offline_access"}));
  // An empty client secret is treated as none at all.
  EXPECT_EQ(ms->client_secret, std::nullopt);
  auto replaced = resolve_provider(json::Value::parse(R"({"preset":"google","client_id":"x","scopes":[1,"a b"]})"));
  // A scopes list in the payload replaces the preset's, and entries that are not text are dropped,
  // so [1,"a b"] leaves one scope.
  EXPECT_EQ(replaced->scopes, (std::vector<std::string>{"a b"}));
  auto none =
      start(json::Value::parse(R"({"auth_url":"https://a.test/x?y=1","token_url":"t","client_id":"x","scopes":[]})"));
  EXPECT_EQ(none.auth_url.substr(0, 50), "https://a.test/x?y=1?response_type=code&client_id=");
  // An explicitly empty list still writes the scope parameter, with an empty value.
  EXPECT_NE(none.auth_url.find("&scope=&state="), std::string::npos) << none.auth_url;
}

}  // namespace
}  // namespace norva::net
