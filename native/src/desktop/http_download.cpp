/*
 * Performs one blocking GET through libcurl and turns the result into either a response or a
 * described failure. The two callbacks gather the body and note when a head has ended in a
 * receiver on the caller's stack, so no state outlives a call. An HTTP error status still counts
 * as a response here; callers pass it to status_failure to have it refused.
 */
#include "desktop/http_download.hpp"

#include "net/curl_handle.hpp"

namespace norva::desktop {

namespace {

struct Receiver {
  std::string body;
  bool head_done = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  // libcurl treats a return other than the size handed in as a write error and aborts the
  // transfer.
  auto* r = static_cast<Receiver*>(user);
  r->body.append(data, size * count);
  return size * count;
}

// A blank header line ends a head; with redirects several heads arrive, and
// the body of the last one follows.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Receiver*>(user);
  const size_t n = size * count;
  // A line of "\r\n" is two bytes, and a lone "\n" is one. The n == 0 test comes first so that
  // data[0] is not read from an empty line.
  if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) r->head_done = true;
  return n;
}

// "Text/HTML; charset=UTF-8" becomes "text/html; charset=utf-8", so callers can compare prefixes
// directly. One byte out of range discards the whole value.
std::string clean_content_type(const char* value) {
  if (!value) return "";
  std::string out;
  for (const char* p = value; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return "";
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

}  // namespace

std::variant<HttpDownload, DownloadFailure> http_download(const std::string& url, long overall_seconds) {
  net::CurlHandle handle = net::make_curl_handle();
  CURL* curl = handle.get();
  Receiver receiver;
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, overall_seconds);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receiver);
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (detail[0]) text += ": " + std::string(detail);
    return DownloadFailure{receiver.head_done, text + " (" + url + ")"};
  }
  HttpDownload out;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  // The string belongs to the curl handle, so it is copied before the handle goes away on return.
  const char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  out.content_type = clean_content_type(content_type);
  out.body = std::move(receiver.body);
  return out;
}

std::optional<std::string> status_failure(const HttpDownload& response, const std::string& url) {
  if (response.status >= 200 && response.status <= 299) return std::nullopt;
  return "HTTP " + std::to_string(response.status) + " from " + url;
}

}  // namespace norva::desktop
