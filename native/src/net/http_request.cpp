/*
 * Carries out one HTTP request on a caller's libcurl handle, and encodes text for URLs and form
 * bodies. send_request() builds the header list, sets the options and runs the transfer while
 * collect() gathers the body, then reads the status and two headers back from the handle. Options
 * stay on a handle between calls, so one that is used again must go through reset_curl_handle()
 * first, or an earlier method or body would carry over.
 */
#include "net/http_request.hpp"

#include <memory>

namespace norva::net {

namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// On failure curl_slist_append() returns null and leaves the old list intact, so `list` still owns
// what it had.
bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  (void)list.release();
  // An append to a filled list returns the same head pointer; had it not been released above,
  // reset() would free the very list it is about to hold.
  list.reset(grown);
  return true;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // libcurl takes a count other than the one it passed in as a write error and ends the transfer.
  return size * count;
}

std::optional<std::string> last_header(CURL* handle, const char* name) {
  curl_header* header = nullptr;
  // Index 0 and request -1 pick the first such header of the last answer, so answers before a
  // redirect do not count. The value is copied because the handle owns its memory.
  if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
  return std::string(header->value);
}

}  // namespace

Result<HttpResponse> send_request(CURL* handle, const HttpRequest& request) {
  Slist headers;
  for (const auto& [name, value] : request.headers) {
    if (value.find_first_of("\r\n") != std::string::npos) return error(name + " value holds a line break");
    if (!append(headers, std::string(name).append(": ").append(value))) return error("out of memory");
  }
  bool has_content_type = false;
  for (const auto& header : request.headers) has_content_type |= curl_strequal(header.first.c_str(), "Content-Type");
  if (request.body || request.method == HttpMethod::Post) {
    // libcurl would otherwise add a form Content-Type and an Expect header.
    if (!has_content_type && !append(headers, "Content-Type:")) return error("out of memory");
    // A name with nothing after the colon tells libcurl to leave that header out.
    if (!append(headers, "Expect:")) return error("out of memory");
  }

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.body) {
    // libcurl keeps only a pointer to the body, so the request must outlive the transfer; the
    // explicit size lets the body hold zero bytes. POSTFIELDS also turns the request into a POST,
    // which is why the other methods, a GET with a body included, set their name below.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
  }
  switch (request.method) {
    case HttpMethod::Get:
      if (request.body) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
      break;
    case HttpMethod::Post:
      if (!request.body) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
      }
      break;
    case HttpMethod::Put:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpMethod::Delete:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case HttpMethod::Propfind:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PROPFIND");
      break;
    case HttpMethod::Report:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "REPORT");
      break;
  }
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  // "No byte moved" is expressed as a speed below 1 byte per second for stall_limit seconds; zeros
  // turn the check off.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, request.stall_limit.count() > 0 ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);

  HttpResponse response;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  CURLcode rc = curl_easy_perform(handle);
  // The error buffer and the header list are locals, so the handle must let go of them before this
  // function returns.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  if (rc != CURLE_OK) return error(detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(rc)));

  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  response.content_type = last_header(handle, "Content-Type");
  response.location = last_header(handle, "Location");
  return response;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Setting bit 0x20 folds upper case onto lower, so one range test covers both: 'A' (0x41)
    // becomes 'a' (0x61).
    bool keep = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits, then the low four: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, const std::string& text) {
    for (unsigned char c : text) {
      bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  // The field {"a b", "c&d"} becomes "a+b=c%26d". The '=' is written for an empty value too, so
  // `out` is never empty after the first field and the '&' test holds.
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

}  // namespace norva::net
