#include "dav/debug_propfind.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/json/utf8.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "ipc/runtime.hpp"
#include "net/shared_http_client.hpp"

namespace norva::dav {

namespace {

// Scheme, host (in any letter case) and effective port of the account's
// CalDAV or CardDAV URL, compared as parsed URLs: "https://own.host@other/"
// is on "other".
bool on_account_server(const std::string& url, const records::AccountConfig& account) {
  auto wanted = url_origin(url);
  if (!wanted) return false;
  for (const auto& own : {account.caldav_url, account.carddav_url}) {
    if (own && url_origin(*own) == wanted) return true;
  }
  return false;
}

// libcurl puts header values on the wire as they are.
bool valid_header_value(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

}  // namespace

asio::awaitable<ipc::Reply> debug_propfind(const ipc::Args& args, const records::AccountConfig& account) {
  const std::string& url = args.text("url");
  if (!on_account_server(url, account))
    co_return ipc::Reply(error("refused: " + url + " is not on the account's server"));
  std::string depth = args.opt<std::string>("depth").value_or("1");
  if (!valid_header_value(depth)) co_return ipc::Reply(error("Depth value holds a control character"));
  std::string body = args.opt<std::string>("body").value_or(kDebugPropfindBody);

  net::HttpRequest request{.method = net::HttpMethod::Propfind, .url = url};
  request.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
  request.headers.emplace_back("Depth", depth);
  request.headers.emplace_back("Authorization",
                               authorization_value(account.oauth2_token, account.username, account.password));
  request.body = body;
  // The account map's read lock is held meanwhile: the DAV client's limits
  // keep a server that never answers from holding it for ever.
  auto exchange = [request = std::move(request)] {
    net::SharedHttpClient client(DavOptions{}.limits);
    return client.send(request);
  };
  auto operation = ipc::Runtime::instance().blocking(std::move(exchange));
  Result<net::HttpResponse> response = co_await std::move(operation);
  if (!response) co_return ipc::Reply(error(response.error()));

  json::OrderedValue out = json::OrderedValue::object();
  out["status"] = response->status;
  out["request_body"] = std::move(body);
  out["response_body"] = json::utf8_lossy(response->body);
  co_return ipc::Reply::ordered(out);
}

}  // namespace norva::dav
