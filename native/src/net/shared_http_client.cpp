/*
 * Gives each request its own libcurl easy handle and joins it to the client's share object, which
 * holds the connections, DNS answers and TLS sessions. A handle thus stays with one thread while
 * the caches are common to all, guarded by one mutex for each kind of data.
 */
#include "net/shared_http_client.hpp"

#include <cstdio>
#include <cstdlib>

#include "net/curl_handle.hpp"

namespace norva::net {

namespace {

constexpr long kIdleSeconds = 90;
constexpr long kKeepAliveSeconds = 60;
constexpr long kIdlePerHost = 8;

// The kind of data is the index of the mutex. The access mode is ignored, so readers exclude each
// other too.
void lock(CURL*, curl_lock_data data, curl_lock_access, void* client) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(client)->at(data).lock();
}

void unlock(CURL*, curl_lock_data data, void* client) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(client)->at(data).unlock();
}

}  // namespace

SharedHttpClient::SharedHttpClient(ClientLimits limits) : limits_(limits) {
  (void)make_curl_handle();  // libcurl's global set-up comes first
  share_ = curl_share_init();
  if (!share_) {
    std::fprintf(stderr, "the shared HTTP client could not be built\n");
    std::abort();
  }
  // The callbacks are set before any handle joins, as libcurl refuses to change a share in use.
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, &locks_);
  for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(share_, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      std::fprintf(stderr, "the shared HTTP client could not be built\n");
      std::abort();
    }
  }
}

// Needs every send to have ended, since libcurl does not free a share that a handle still uses.
SharedHttpClient::~SharedHttpClient() { curl_share_cleanup(share_); }

Result<HttpResponse> SharedHttpClient::send(HttpRequest request) {
  CurlHandle handle = make_curl_handle();
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  // A connection idle for longer than 90 seconds is not reused.
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleSeconds);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kIdlePerHost);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  // No cookie engine: only the caller's Cookie header is ever sent.
  request.connect_limit = limits_.connect;
  request.stall_limit = limits_.stall;
  // Replaces the caller's own choice, as the two limits above do.
  request.follow_redirects = true;
  return send_request(h, request);
}

SharedHttpClient& init_shared_http_client() {
  // Never destroyed: tasks may still use it while the process exits.
  static SharedHttpClient* client = new SharedHttpClient();
  return *client;
}

}  // namespace norva::net
