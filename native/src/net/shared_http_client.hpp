// The process's one HTTP client for the proxy commands and the raw-message
// fetch: built on first use, never replaced, its connections pooled and
// kept alive so that the many requests to the server reuse them.
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "core/result.hpp"
#include "net/http_request.hpp"

namespace norva::net {

class SharedHttpClient {
 public:
  SharedHttpClient();
  ~SharedHttpClient();
  SharedHttpClient(const SharedHttpClient&) = delete;
  SharedHttpClient& operator=(const SharedHttpClient&) = delete;

  // Follows redirects (at most 10), 10 s to connect; the request's own time
  // limit covers the rest. Safe to call from many threads at once.
  Result<HttpResponse> send(HttpRequest request);

 private:
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// The shared client, built by the first caller; a client that cannot be
// built stops the program.
SharedHttpClient& init_shared_http_client();

}  // namespace norva::net
