// One GET request for the download commands: a new client per call with a
// 10-second connect time-out and an overall one of the caller's choosing, on
// the program's one libcurl set-up (http and https only, redirects included).
// It sends no cookie and no User-Agent of the program's own.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"

namespace norva::desktop {

struct HttpDownload {
  long status = 0;
  // The Content-Type value in ASCII lower case; empty when absent or when it
  // holds anything but printable ASCII and tabs.
  std::string content_type;
  std::string body;
};

struct DownloadFailure {
  bool after_head = false;  // the response head had arrived: the body failed
  std::string text;         // the client's description
};

// The response, or the failure.
std::variant<HttpDownload, DownloadFailure> http_download(const std::string& url, long overall_seconds);

// "HTTP {status} from {url}" for a status outside 200 to 299, else none.
std::optional<std::string> status_failure(const HttpDownload& response, const std::string& url);

}  // namespace norva::desktop
