// The proxy commands: HTTP requests made on the front end's behalf through
// the shared client, answered as text, as status and text, or as base64.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "net/http_request.hpp"

namespace norva::net {

inline constexpr std::chrono::milliseconds kProxyFetchLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kProxyDownloadLimit = std::chrono::seconds(120);
inline constexpr const char* kUserAgent = "NorvaDesktop/2.0";

struct ProxyRequest {
  std::string url = {};
  std::string method = {};
  std::optional<std::string> body = {};
  std::optional<std::string> content_type = {};
  std::optional<std::string> cookie = {};
};

// PUT, POST and DELETE in any letter case; everything else is GET.
HttpMethod proxy_method(std::string_view method);

Result<std::string> proxy_fetch(const ProxyRequest& request, std::chrono::milliseconds limit = kProxyFetchLimit);
// {"status": code, "body": text}
Result<json::OrderedValue> proxy_fetch_status(const ProxyRequest& request,
                                              std::chrono::milliseconds limit = kProxyFetchLimit);
Result<std::string> proxy_fetch_base64(const std::string& url, const std::optional<std::string>& cookie,
                                       std::chrono::milliseconds limit = kProxyDownloadLimit);

}  // namespace norva::net
