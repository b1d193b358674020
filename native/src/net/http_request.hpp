// One HTTP request on an easy handle from make_curl_handle(), with the
// whole answer read into memory. The proxy, the raw-message fetch, the
// web-session login and the token endpoint all send through here.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace norva::net {

// PROPFIND and REPORT are the WebDAV methods of the CalDAV/CardDAV client.
enum class HttpMethod { Get, Post, Put, Delete, Propfind, Report };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url = {};
  // Sent in this order, after the few libcurl always sends itself.
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::optional<std::string> body = {};
  // Zero means no limit.
  std::chrono::milliseconds time_limit{0};
  std::chrono::milliseconds connect_limit{0};
  // Fails the request when no byte moved for this long; zero means never.
  std::chrono::seconds stall_limit{0};
  // At most 10 in a row when on.
  bool follow_redirects = false;
};

struct HttpResponse {
  long status = 0;  // of the last answer, after redirects
  std::string body;
  std::optional<std::string> content_type;
  // The last answer's Location as it came, not resolved against the URL.
  std::optional<std::string> location;
};

// A header value holding CR or LF is refused before anything is sent: it
// would reach the wire as header lines of its own. Other failures carry
// libcurl's own description.
Result<HttpResponse> send_request(CURL* handle, const HttpRequest& request);

// Every byte but ASCII letters, digits and -._~ as %XX (upper-case hex):
// one URL path segment or query value.
std::string percent_encode(std::string_view text);

// "application/x-www-form-urlencoded": letters, digits and *-._ kept, space
// as "+", every other byte as %XX.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace norva::net
