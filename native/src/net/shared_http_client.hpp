// An HTTP client whose connections are pooled and kept alive, so that many
// requests to one server reuse them. The process has one for the proxy
// commands and the raw-message fetch; each CalDAV/CardDAV account has its own.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <mutex>

#include "core/result.hpp"
#include "net/http_request.hpp"

namespace norva::net {

struct ClientLimits {
  std::chrono::milliseconds connect{10'000};
  // Zero: a request may wait for its next byte for ever.
  std::chrono::seconds stall{0};
};

class SharedHttpClient {
 public:
  explicit SharedHttpClient(ClientLimits limits = {});
  ~SharedHttpClient();
  SharedHttpClient(const SharedHttpClient&) = delete;
  SharedHttpClient& operator=(const SharedHttpClient&) = delete;

  // Follows redirects (at most 10) within the client's limits; the request's
  // own time limit covers the rest. Safe to call from many threads at once.
  Result<HttpResponse> send(HttpRequest request);

 private:
  ClientLimits limits_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// The shared client, built by the first caller; a client that cannot be
// built stops the program.
SharedHttpClient& init_shared_http_client();

}  // namespace norva::net
