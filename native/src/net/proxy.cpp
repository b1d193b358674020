/*
 * The three fetches go through send_proxied, which adds the headers and sends on the shared
 * client, and then shape the response each in their own way. The offline switch and a failed
 * transfer give an error, but an HTTP status does not: a 404 reaches the caller of proxy_fetch as
 * its body text, and only proxy_fetch_status passes the code on.
 */
#include "net/proxy.hpp"

#include "core/base64.hpp"
#include "net/shared_http_client.hpp"
#include "net/simulate_offline.hpp"
#include "net/text_decode.hpp"

namespace norva::net {

namespace {

Result<HttpResponse> send_proxied(const ProxyRequest& request, std::chrono::milliseconds limit) {
  // Comes first so that an offline run neither builds the client nor opens a connection.
  if (is_simulated_offline()) return error(simulated_offline_error());
  SharedHttpClient& client = init_shared_http_client();
  HttpRequest http{
      .method = proxy_method(request.method), .url = request.url, .body = request.body, .time_limit = limit};
  if (request.content_type) http.headers.emplace_back("Content-Type", *request.content_type);
  if (request.cookie) http.headers.emplace_back("Cookie", *request.cookie);
  http.headers.emplace_back("User-Agent", kUserAgent);
  return client.send(std::move(http));
}

}  // namespace

HttpMethod proxy_method(std::string_view method) {
  std::string upper(method);
  // Plain ASCII folding, so the process locale has no say: "post" and "Post" both become "POST".
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "PUT") return HttpMethod::Put;
  if (upper == "POST") return HttpMethod::Post;
  if (upper == "DELETE") return HttpMethod::Delete;
  return HttpMethod::Get;
}

Result<std::string> proxy_fetch(const ProxyRequest& request, std::chrono::milliseconds limit) {
  auto response = send_proxied(request, limit);
  if (!response) return error(response.error());
  return decode_body_text(response->body, response->content_type);
}

Result<json::OrderedValue> proxy_fetch_status(const ProxyRequest& request, std::chrono::milliseconds limit) {
  auto response = send_proxied(request, limit);
  if (!response) return error(response.error());
  json::OrderedValue answer = json::OrderedValue::object();
  answer["status"] = response->status;
  answer["body"] = decode_body_text(response->body, response->content_type);
  return answer;
}

Result<std::string> proxy_fetch_base64(const std::string& url, const std::optional<std::string>& cookie,
                                       std::chrono::milliseconds limit) {
  auto response = send_proxied(ProxyRequest{.url = url, .method = "GET", .cookie = cookie}, limit);
  if (!response) return error(response.error());
  // The bytes skip the text decoding of the other two fetches, which would change a binary
  // download.
  return base64_encode(response->body);
}

}  // namespace norva::net
