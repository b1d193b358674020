// The proxy commands against the loopback HTTPS peer.
#include "net/proxy.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/http_peer.hpp"

namespace norva::net {
namespace {

using testing::HttpPeer;

// One peer process serves the whole suite, so its request log keeps growing from test to test.
// Assertions on the log must therefore use the last entry or a difference in size, not an absolute
// count.
class Proxy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer = new HttpPeer(); }
  static void TearDownTestSuite() { delete peer; }

  static ProxyRequest get(const std::string& path) { return ProxyRequest{.url = peer->url(path), .method = "GET"}; }
  // Replaces whatever URL the caller set, which is why the callers below leave it out. The peer
  // answers with the request it received as JSON. A failed fetch is recorded as a test failure and
  // gives a null value, so the missing optional is not dereferenced.
  static json::Value echo(ProxyRequest request) {
    request.url = peer->url("/echo");
    auto text = proxy_fetch(request);
    EXPECT_TRUE(text) << text.error();
    return text ? json::Value::parse(*text) : json::Value();
  }

  static HttpPeer* peer;
};
HttpPeer* Proxy::peer = nullptr;

TEST_F(Proxy, OnlyPutPostAndDeleteAreKeptAsMethods) {
  // PUT, POST and DELETE match in any letter case and go out in capitals. Everything else falls
  // back to GET instead of failing, including real methods such as HEAD, the empty string and a
  // name with a non-ASCII letter.
  const std::pair<const char*, const char*> cases[] = {{"post", "POST"}, {"Put", "PUT"},  {"DELETE", "DELETE"},
                                                       {"Patch", "GET"}, {"HEAD", "GET"}, {"OPTIONS", "GET"},
                                                       {"", "GET"},      {"pöst", "GET"}};
  for (const auto& [given, sent] : cases) {
    EXPECT_EQ(echo({.method = given, .body = "b"})["method"], sent) << given;
  }
}

TEST_F(Proxy, HeadersInOrderAndTheBodyAsGiven) {
  auto request = echo({.method = "POST", .body = "grüße", .content_type = "text/xml", .cookie = "sid=1; x=2"});
  std::vector<std::string> names;
  for (const auto& h : request["headers"]) names.push_back(h[0]);
  // Only these three names are compared, because the HTTP client may add headers of its own, such
  // as Host. The filter keeps their relative order, which is what the test pins.
  std::vector<std::string> ours;
  for (const auto& n : names) {
    if (n == "Content-Type" || n == "Cookie" || n == "User-Agent") ours.push_back(n);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "Cookie", "User-Agent"}));
  // The ü is sent as bytes C3 BC and the ß as C3 9F, and each byte comes back as one character, so
  // two letters turn into four. A body re-encoded on the way would show other characters here.
  EXPECT_EQ(request["body"], "gr\u00c3\u00bc\u00c3\u009fe");  // UTF-8 bytes, logged as latin-1
  for (const auto& h : request["headers"]) {
    if (h[0] == "Cookie") {
      EXPECT_EQ(h[1], "sid=1; x=2");
    }
    if (h[0] == "User-Agent") {
      EXPECT_EQ(h[1], "NorvaDesktop/2.0");
    }
  }

  // A Content-Type without a body is still sent; no Cookie unless given; a GET may carry a body.
  auto bare = echo({.method = "GET", .content_type = "application/json"});
  EXPECT_EQ(bare["body"], "");
  bool has_type = false, has_cookie = false;
  for (const auto& h : bare["headers"]) {
    has_type |= h[0] == "Content-Type" && h[1] == "application/json";
    has_cookie |= h[0] == "Cookie";
  }
  EXPECT_TRUE(has_type);
  EXPECT_FALSE(has_cookie);
  // A POST with neither a body nor a type must not gain a default Content-Type from the client.
  auto empty_post = echo({.method = "POST"});
  for (const auto& h : empty_post["headers"]) EXPECT_NE(h[0], "Content-Type");
  auto get_with_body = echo({.method = "get", .body = "q"});
  EXPECT_EQ(get_with_body["method"], "GET");
  EXPECT_EQ(get_with_body["body"], "q");
}

TEST_F(Proxy, ErrorStatusesAnswerNormallyAndRedirectsAreFollowed) {
  // A 404 is still a successful fetch: the plain variant returns just the body and so loses the
  // status, while the status variant below reports both.
  EXPECT_EQ(*proxy_fetch(get("/status/404")), "status 404");
  EXPECT_EQ(json::to_text(*proxy_fetch_status(get("/status/404"))), R"({"status":404,"body":"status 404"})");
  EXPECT_EQ(json::to_text(*proxy_fetch_status(get("/status/503"))), R"({"status":503,"body":"status 503"})");
  // The status reported is that of the final answer, 201, and not that of the redirect before it.
  EXPECT_EQ(json::to_text(*proxy_fetch_status(get("/redirect/0?to=/status/201"))),
            R"({"status":201,"body":"status 201"})");
  // Ten redirects in a row are followed, the eleventh is refused.
  EXPECT_TRUE(proxy_fetch(get("/redirect/9?to=/empty")));
  // /redirect/0 is itself one redirect, so /redirect/9 makes ten hops and /redirect/10 makes
  // eleven.
  auto too_many = proxy_fetch(get("/redirect/10?to=/empty"));
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().find("redirect"), std::string::npos) << too_many.error();
}

TEST_F(Proxy, BodiesDecodeByTheirCharsetOrAsLossyUtf8) {
  EXPECT_EQ(*proxy_fetch(get("/latin1")), "caf\u00e9");
  // An invalid byte turns into U+FFFD and the text around it survives, so a broken body is not an
  // error.
  EXPECT_EQ(*proxy_fetch(get("/bad-utf8")), "ok \ufffd end");
  EXPECT_EQ(*proxy_fetch(get("/empty")), "");
}

TEST_F(Proxy, Base64CarriesEveryByteValue) {
  std::string all;
  // The 256 bytes include NUL and everything above 127, which decoding to text would cut short or
  // alter. Equality with the encoded original shows that the bytes skip the charset step.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*proxy_fetch_base64(peer->url("/bytes"), std::nullopt), base64_encode(all));
  EXPECT_EQ(*proxy_fetch_base64(peer->url("/empty"), "sid=1"), "");
  EXPECT_EQ(peer->requests().back()["method"], "GET");
}

TEST_F(Proxy, ASilentServerEndsTheRequestAtItsTimeLimit) {
  // The short limit replaces the default one to keep the test quick. The text and base64 variants
  // are checked separately, since each takes its own limit.
  auto text = proxy_fetch(get("/silent"), std::chrono::milliseconds(700));
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("timed out"), std::string::npos) << text.error();
  auto bytes = proxy_fetch_base64(peer->url("/silent"), std::nullopt, std::chrono::milliseconds(700));
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("timed out"), std::string::npos) << bytes.error();
  // The client stays usable.
  EXPECT_EQ(*proxy_fetch(get("/status/200")), "status 200");
}

TEST_F(Proxy, LineBreaksInHeaderValuesAreRefusedBeforeSending) {
  // The three calls below try CR LF, a lone LF and a lone CR, since any of them could end a header
  // line early. The unchanged request count at the end shows that the refusal comes before
  // anything reaches the peer.
  size_t before = peer->requests().size();
  auto cookie = proxy_fetch({.url = peer->url("/echo"), .method = "GET", .cookie = "a=1\r\nX-Injected: 1"});
  // The error is read only when the call failed. An unexpected success gives "", which then fails
  // the comparison.
  EXPECT_EQ(cookie ? "" : cookie.error(), "Cookie value holds a line break");
  auto type = proxy_fetch_status({.url = peer->url("/echo"), .method = "POST", .content_type = "text/plain\nX: 1"});
  EXPECT_EQ(type ? "" : type.error(), "Content-Type value holds a line break");
  EXPECT_FALSE(proxy_fetch_base64(peer->url("/echo"), "a\rb"));
  EXPECT_EQ(peer->requests().size(), before);
}

TEST_F(Proxy, OnlyHttpAndHttpsAlsoThroughRedirects) {
  EXPECT_FALSE(proxy_fetch_base64("file:///etc/hostname", std::nullopt));
  // The first URL here is a valid https one, so checking the scheme only at the start would let
  // this through. The restriction has to hold for each redirect target as well.
  auto redirected = proxy_fetch_base64(peer->url("/redirect/0?to=file:///etc/hostname"), std::nullopt);
  ASSERT_FALSE(redirected);
  EXPECT_FALSE(proxy_fetch(get("not a url")));
}

TEST(ProxyPool, SuccessiveRequestsReuseOneConnection) {
  // A peer of its own, so that the connection count starts at zero and no other test adds to it.
  HttpPeer peer;
  for (int i = 0; i < 5; ++i) {
    // The methods alternate GET, POST, GET, POST, GET, all with a body. A count of 1 afterwards
    // means the connection was kept between separate calls, even across a change of method.
    EXPECT_TRUE(proxy_fetch({.url = peer.url("/echo"), .method = i % 2 ? "POST" : "GET", .body = "x"}));
  }
  EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace norva::net
