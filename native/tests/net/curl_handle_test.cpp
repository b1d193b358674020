/*
 * Checks the handles from make_curl_handle against local TLS servers: which certificates they
 * accept, and which URL schemes they refuse before and after reset_curl_handle. A TlsServer starts
 * openssl on a free port and waits until that port accepts connections. The get helper then
 * performs one request and returns curl's result code, which the tests compare.
 */
#include "net/curl_handle.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/peers.hpp"

namespace norva::net {
namespace {

using imap::testing::free_loopback_port;
using imap::testing::PeerProcess;
using imap::testing::test_certificates;
using imap::testing::wait_for_port;

// openssl s_server answering every GET with a status page.
struct TlsServer {
  explicit TlsServer(const std::string& certificate) : port(free_loopback_port()) {
    const auto& certs = test_certificates();
    process = PeerProcess({"/usr/bin/openssl", "s_server", "-quiet", "-www", "-accept",
                           "127.0.0.1:" + std::to_string(port), "-cert", (certs / (certificate + ".pem")).string(),
                           "-key", (certs / (certificate + ".key")).string()});
    if (!wait_for_port(port)) throw std::runtime_error("openssl s_server did not start");
  }
  std::string url() const { return "https://localhost:" + std::to_string(port) + "/"; }
  uint16_t port;
  PeerProcess process;
};

// Curl treats a return value other than the full byte count as a write error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

CURLcode get(CURL* handle, const std::string& url) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
  return curl_easy_perform(handle);
}

TEST(CurlHandle, TrustsTheCaOfSslCertFileAndStillChecksCertificates) {
  TlsServer good("server");
  TlsServer other_ca("other-ca-server");
  TlsServer wrong_host("wrong-host");
  auto handle = make_curl_handle();
  EXPECT_EQ(get(handle.get(), good.url()), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 200);
  // The temporary handle lives until the end of the full expression, so it outlasts the request.
  EXPECT_EQ(get(make_curl_handle().get(), other_ca.url()), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(get(make_curl_handle().get(), wrong_host.url()), CURLE_PEER_FAILED_VERIFICATION);
}

TEST(CurlHandle, SpeaksOnlyHttpAndHttpsAlsoAfterAReset) {
  auto handle = make_curl_handle();
  for (const char* url :
       {"file:///etc/hostname", "dict://127.0.0.1:1/", "gopher://127.0.0.1:1/", "ftp://127.0.0.1:1/"}) {
    EXPECT_EQ(get(handle.get(), url), CURLE_UNSUPPORTED_PROTOCOL) << url;
    // A plain curl reset would lift the protocol limits, so from the second URL on the loop tests
    // that reset_curl_handle restores them.
    reset_curl_handle(handle.get());
  }
  TlsServer good("server");
  EXPECT_EQ(get(handle.get(), good.url()), CURLE_OK);
}

}  // namespace
}  // namespace norva::net
