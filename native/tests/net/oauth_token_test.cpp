// The token endpoint's two posts and the reading of its answer, against the
// peer's /token/SWITCH endpoint.
#include "net/oauth_token.hpp"

#include <gtest/gtest.h>

#include "support/http_peer.hpp"

namespace norva::net {
namespace {

using testing::HttpPeer;

// The tests share one peer for the whole suite, and the word after /token/ selects its answer.
class OAuthToken : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer = new HttpPeer(); }
  static void TearDownTestSuite() { delete peer; }
  static OAuthProviderConfig provider(const std::string& token_switch) {
    // The space in the client id makes the form encoding visible: it is posted as client+1.
    return {.auth_url = "",
            .token_url = peer->url("/token/" + token_switch),
            .client_id = "client 1",
            .scopes = {},
            .client_secret = std::nullopt};
  }
  // Reads the newest request the peer has logged, so it must be called before another post is
  // made.
  static std::string last_body() { return peer->requests().back()["body"]; }
  static HttpPeer* peer;
};
HttpPeer* OAuthToken::peer = nullptr;

TEST_F(OAuthToken, TheCodeExchangePostsItsFormAndReadsTheGrant) {
  int64_t before = unix_now();
  auto grant = exchange_authorization_code(provider("ok"), "c/1", "http://127.0.0.1:9/callback", "vf_x");
  ASSERT_TRUE(grant) << grant.error();
  EXPECT_EQ(grant->access_token, "at-1");
  EXPECT_EQ(grant->refresh_token, "rt-1");
  EXPECT_GE(*grant->expires_at, before + 3600);
  // The clock may move on during the call, so the expiry is checked between the times before and
  // after it, each plus 3600 seconds.
  EXPECT_LE(*grant->expires_at, unix_now() + 3600);
  EXPECT_EQ(last_body(), "grant_type=authorization_code&code=c%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcallback"
                         "&client_id=client+1&code_verifier=vf_x");
  json::Value exchange = peer->requests().back();
  // Each header is a pair with its name first. The exchange must send no User-Agent.
  for (const auto& h : exchange["headers"]) EXPECT_NE(h[0], "User-Agent");

  auto with_secret = provider("no-refresh");
  // The ampersand has to arrive as %26, or it would split the secret into two form fields. The
  // secret is the last field of the form, and without one the field is left out.
  with_secret.client_secret = "s&t";
  auto bare = exchange_authorization_code(with_secret, "c", "r", "v");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->refresh_token, std::nullopt);
  EXPECT_EQ(last_body(), "grant_type=authorization_code&code=c&redirect_uri=r&client_id=client+1&code_verifier=v"
                         "&client_secret=s%26t");
  // Without a lifetime in the answer the expiry stays unset and is not taken as zero.
  EXPECT_EQ(exchange_authorization_code(provider("no-expires"), "c", "r", "v")->expires_at, std::nullopt);
}

TEST_F(OAuthToken, ARefreshKeepsTheTokenItSentWhenTheAnswerHasNone) {
  auto kept = refresh_oauth_token(peer->url("/token/no-refresh"), "id", std::nullopt, "rt-old");
  ASSERT_TRUE(kept);
  // The answer has no refresh token, so the one that was sent is carried over and the caller does
  // not lose it. When the answer does bring one, as below, the new one wins.
  EXPECT_EQ(kept->refresh_token, "rt-old");
  EXPECT_EQ(last_body(), "grant_type=refresh_token&refresh_token=rt-old&client_id=id");
  EXPECT_EQ(refresh_oauth_token(peer->url("/token/ok"), "id", "sec", "rt-old")->refresh_token, "rt-1");
  EXPECT_EQ(last_body(), "grant_type=refresh_token&refresh_token=rt-old&client_id=id&client_secret=sec");
}

TEST_F(OAuthToken, FailuresCarryTheirTexts) {
  auto refused = refresh_oauth_token(peer->url("/token/error"), "id", std::nullopt, "rt");
  // Refusals give the step, the HTTP status and the response body. The prefix tells a refresh from
  // a code exchange.
  EXPECT_EQ(refused ? "" : refused.error(), R"(refresh 400 Bad Request: {"error":"invalid_grant"})");
  auto exchange = exchange_authorization_code(provider("error"), "c", "r", "v");
  EXPECT_EQ(exchange ? "" : exchange.error(), R"(token exchange 400 Bad Request: {"error":"invalid_grant"})");

  auto html = exchange_authorization_code(provider("html"), "c", "r", "v");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().rfind("parse token JSON: ", 0), 0u);
  EXPECT_NE(html.error().find(" (body: <!DOCTYPE html><html><head><title>Sign in</title>"), std::string::npos);
  // The excerpt was cut short: the ellipsis takes three bytes in UTF-8 and the closing bracket
  // one, hence the last 4.
  EXPECT_EQ(html.error().substr(html.error().size() - 4), "\u2026)");

  // The peer does not answer in time, so the 500 ms limit ends the wait. Only the prefix is
  // compared, as the rest of the text is not fixed by this test.
  auto hang = exchange_authorization_code(provider("hang"), "c", "r", "v", std::chrono::milliseconds(500));
  EXPECT_EQ(hang ? "" : hang.error().substr(0, 12), "token POST: ");
  auto hang_refresh =
      refresh_oauth_token(peer->url("/token/hang"), "id", std::nullopt, "rt", std::chrono::milliseconds(500));
  EXPECT_EQ(hang_refresh ? "" : hang_refresh.error().substr(0, 14), "refresh POST: ");
}

TEST_F(OAuthToken, TokensInAnUnreadableAnswerAreMaskedInTheExcerpt) {
  // This answer holds real tokens but cannot be read as a grant, so its body goes into the error
  // text. The tokens must be masked there, while the key names stay visible.
  auto grant = exchange_authorization_code(provider("string-expires"), "c", "r", "v");
  ASSERT_FALSE(grant);
  EXPECT_EQ(grant.error().find("at-1"), std::string::npos) << grant.error();
  EXPECT_EQ(grant.error().find("rt-1"), std::string::npos) << grant.error();
  EXPECT_EQ(grant.error().find("idt-secret"), std::string::npos) << grant.error();
  EXPECT_NE(grant.error().find(R"("access_token": "***")"), std::string::npos) << grant.error();
}

TEST(OAuthTokenAnswer, TheReaderAndTheExcerptRule) {
  // The second argument is the current time: 1000 + 3600 gives 4600. Unknown keys and surrounding
  // spaces are ignored.
  EXPECT_EQ(parse_token_response(R"( {"access_token":"a","expires_in":3600,"scope":"x"} )", 1000)->expires_at, 4600);
  // The largest unsigned 64-bit lifetime is capped at the signed maximum; a plain addition would
  // wrap round.
  EXPECT_EQ(parse_token_response(R"({"access_token":"a","expires_in":18446744073709551615})", 1000)->expires_at,
            std::numeric_limits<int64_t>::max());
  // Refused answers: a negative or fractional lifetime, an access token that is missing or not
  // text, a repeated key, text after the object, and text that is not JSON.
  for (const char* bad : {R"({"access_token":"a","expires_in":-1})", R"({"access_token":"a","expires_in":1.5})",
                          R"({"expires_in":1})", R"({"access_token":1})", R"({"access_token":"a","access_token":"b"})",
                          R"({"access_token":"a"} x)", "not json"}) {
    auto grant = parse_token_response(bad, 0);
    ASSERT_FALSE(grant) << bad;
    EXPECT_EQ(grant.error().rfind("parse token JSON: ", 0), 0u) << grant.error();
  }
  // 250 bytes whose 200th and 201st bytes are one character: 199 bytes and "…".
  std::string body = "<" + std::string(198, 'x') + "\u00e9" + std::string(49, 'y');
  // 1 + 198 + 2 + 49 bytes, as the accented letter takes two in UTF-8.
  ASSERT_EQ(body.size(), 250u);
  auto cut = parse_token_response(body, 0);
  ASSERT_FALSE(cut);
  // A cut at 200 bytes would split that letter, so the excerpt steps back to 199.
  EXPECT_NE(cut.error().find(" (body: <" + std::string(198, 'x') + "\u2026)"), std::string::npos) << cut.error();
  // Exactly 200 bytes fit the limit and stay whole, with no ellipsis.
  auto whole = parse_token_response("<" + std::string(199, 'x'), 0);
  EXPECT_NE(whole.error().find("(body: <" + std::string(199, 'x') + ")"), std::string::npos);
}

TEST_F(OAuthToken, TheRefreshCommandChecksItsPayload) {
  // The keys are checked in the order token_url, client_id, refresh_token, and a value that is not
  // text counts as missing.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "missing token_url"},
      {R"({"client_id":"c","refresh_token":"r"})", "missing token_url"},
      {R"({"token_url":"u","refresh_token":"r"})", "missing client_id"},
      {R"({"token_url":"u","client_id":1,"refresh_token":"r"})", "missing client_id"},
      {R"({"token_url":"u","client_id":"c"})", "missing refresh_token"},
  };
  for (const auto& [payload, text] : cases) {
    auto answer = oauth_refresh(json::Value::parse(payload));
    EXPECT_EQ(answer ? "" : answer.error(), text) << payload;
  }
  json::Value payload = {
      {"token_url", peer->url("/token/no-expires")}, {"client_id", "c"}, {"refresh_token", "r"}, {"client_secret", ""}};
  auto answer = oauth_refresh(payload);
  ASSERT_TRUE(answer) << answer.error();
  // An unknown expiry is written as null, so the key is still there for the reader.
  EXPECT_EQ(json::to_text(*answer), R"({"access_token":"at-1","refresh_token":"rt-1","expires_at":null})");
  // The empty client secret from the payload is not posted at all.
  EXPECT_EQ(last_body(), "grant_type=refresh_token&refresh_token=r&client_id=c");
}

}  // namespace
}  // namespace norva::net
