/*
 * Logs in by posting the user name and password as a form, then takes the session id from the
 * Location of the redirect. The steps run in a fixed order, and the first to fail ends the login
 * with its own error text.
 */
#include "net/web_session_login.hpp"

#include "net/curl_handle.hpp"
#include "net/http_request.hpp"
#include "net/simulate_offline.hpp"

namespace norva::net {

namespace {

constexpr std::string_view kSessionMarker = "/Session/";

// The unsigned type matters: bytes from 0x80 up would be negative in a signed char.
bool printable(const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  }
  return true;
}

}  // namespace

Result<std::string> session_id_from_location(const std::string& location) {
  size_t marker = location.find(kSessionMarker);
  if (marker == std::string::npos) return error("no /Session/ in Location: " + location);
  size_t start = marker + kSessionMarker.size();
  // `/x/Session/a1b2/home` gives a1b2. With no slash after the id, the length is larger than what
  // is left and substr stops at the end.
  std::string sid = location.substr(start, location.find('/', start) - start);
  if (sid.empty()) return error("empty SID extracted from Location: " + location);
  return sid;
}

Result<std::string> ovk_http_login_sid(const std::string& base_url, const std::string& username,
                                       const std::string& password, std::chrono::milliseconds limit) {
  if (is_simulated_offline()) return error(simulated_offline_error());
  // A client of its own that never follows the redirect: the redirect is the answer.
  CurlHandle handle = make_curl_handle();
  // With or without trailing slashes, the base ends in exactly one.
  std::string url = base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += '/';
  HttpRequest request{
      .method = HttpMethod::Post,
      .url = url,
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .body = form_encode({{"userName", username}, {"Password", password}, {"SessionSkin", "Basic"}}),
      .time_limit = limit,
      .connect_limit = std::chrono::seconds(10),
  };
  auto response = send_request(handle.get(), request);
  if (!response) return error("POST failed: " + response.error());
  if (response->status != 301 && response->status != 302) {
    return error("expected 301/302 redirect, got HTTP " + std::to_string(response->status));
  }
  // A Location with control or non-ASCII bytes is treated as missing, so they cannot reach the
  // error texts that quote it.
  if (!response->location || !printable(*response->location)) return error("no Location header in redirect");
  return session_id_from_location(*response->location);
}

}  // namespace norva::net
