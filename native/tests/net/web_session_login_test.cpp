// The web-session login against the loopback peer, whose /login/STATUS/LOC/
// answers STATUS with the Location LOC.
#include "net/web_session_login.hpp"

#include <gtest/gtest.h>

#include "support/http_peer.hpp"

namespace norva::net {
namespace {

using testing::HttpPeer;

// Encodes every byte, letters included, so the slashes of a location become %2F and stay within
// one path segment. The unsigned type matters: a negative char would print as FFFFFFE9 instead of
// E9. The buffer holds the percent sign, two digits and the final NUL.
std::string percent(const std::string& text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

class WebSessionLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer = new HttpPeer(); }
  static void TearDownTestSuite() { delete peer; }

  static std::string base(int status, const std::string& location) {
    // An empty segment would not mark a missing location clearly, so "-" stands for it; the peer
    // then sends no Location header.
    return peer->url("/login/" + std::to_string(status) + "/" + (location.empty() ? "-" : percent(location)));
  }
  // Folds the result into one string, "sid ..." or "err ...", so that each case below is a single
  // comparison.
  static std::string login(int status, const std::string& location) {
    auto sid = ovk_http_login_sid(base(status, location), "u", "p");
    return sid ? "sid " + *sid : "err " + sid.error();
  }

  static HttpPeer* peer;
};
HttpPeer* WebSessionLogin::peer = nullptr;

TEST_F(WebSessionLogin, PostsToTheBaseUrlWithOneTrailingSlash) {
  // This URL has no trailing slash. With none, one or two added, the request must end in exactly
  // one. The logged path is still percent-encoded, hence the encoded expectation.
  std::string b = base(302, "/Session/abc/main.html");
  for (const std::string& given : {b, b + "/", b + "//"}) {
    EXPECT_EQ(*ovk_http_login_sid(given, "u", "p"), "abc");
    EXPECT_EQ(peer->requests().back()["path"], "/login/302/" + percent("/Session/abc/main.html") + "/");
  }
}

TEST_F(WebSessionLogin, TheFormArrivesIntactWithNoHeadersOfOurOwn) {
  ASSERT_TRUE(ovk_http_login_sid(base(302, "/Session/s1"), "anna@example.org", "p w&rd=ü"));
  auto request = peer->requests().back();
  EXPECT_EQ(request["method"], "POST");
  // The password holds a space, & and =, which become +, %26 and %3D. Left bare, the & would end
  // the field early and the = would blur name and value. The ü is encoded as its two UTF-8 bytes.
  EXPECT_EQ(request["body"], "userName=anna%40example.org&Password=p+w%26rd%3D%C3%BC&SessionSkin=Basic");
  for (const auto& h : request["headers"]) {
    EXPECT_NE(h[0], "User-Agent");
    EXPECT_NE(h[0], "Cookie");
    if (h[0] == "Content-Type") {
      EXPECT_EQ(h[1], "application/x-www-form-urlencoded");
    }
  }
}

TEST_F(WebSessionLogin, TheSessionIdComesFromTheRedirect) {
  EXPECT_EQ(login(302, "/Session/abc/main.html"), "sid abc");
  EXPECT_EQ(login(301, "/Session/abc"), "sid abc");
  EXPECT_EQ(login(302, "https://mail.example.org/Session/abc/x/y"), "sid abc");
  // The id is what stands between "/Session/" and the next slash or the end. Here that is nothing,
  // which has its own error, apart from a location without the marker.
  EXPECT_EQ(login(302, "/Session//main.html"), "err empty SID extracted from Location: /Session//main.html");
  EXPECT_EQ(login(302, "/login.html?failed=1"), "err no /Session/ in Location: /login.html?failed=1");
  // The marker is matched with its exact letter case.
  EXPECT_EQ(login(302, "/session/abc"), "err no /Session/ in Location: /session/abc");
  EXPECT_EQ(login(302, ""), "err no Location header in redirect");
  // E9 alone is a non-ASCII byte in the header value, and such a location is reported as if the
  // header were absent.
  EXPECT_EQ(login(302, "/Session/caf\xe9/"), "err no Location header in redirect");
  // Even with a usable location, other redirects such as 303 and 307 are refused.
  for (int status : {200, 303, 307, 404}) {
    EXPECT_EQ(login(status, "/Session/abc/"), "err expected 301/302 redirect, got HTTP " + std::to_string(status));
  }
}

TEST_F(WebSessionLogin, TheRedirectIsNeverFollowed) {
  size_t before = peer->requests().size();
  // The target is the peer's own echo page, reachable if followed.
  EXPECT_EQ(login(302, peer->url("/echo/Session/xyz/")), "sid xyz");
  // Just the login POST is logged. Following the redirect would have added a second request.
  EXPECT_EQ(peer->requests().size(), before + 1);
}

TEST(WebSessionLoginFailure, ASendFailureIsPrefixed) {
  HttpPeer peer;
  auto refused = ovk_http_login_sid("http://127.0.0.1:1/", "u", "p");
  ASSERT_FALSE(refused);
  // Searching backwards from position 0 tests for a prefix. The rest of the message depends on the
  // cause, so it is not compared.
  EXPECT_EQ(refused.error().rfind("POST failed: ", 0), 0u) << refused.error();
  auto slow = ovk_http_login_sid(peer.url("/silent"), "u", "p", std::chrono::milliseconds(500));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().rfind("POST failed: ", 0), 0u) << slow.error();
}

}  // namespace
}  // namespace norva::net
