// The one way the program sets up a libcurl easy handle. Every HTTP client
// (proxy, login, token endpoint, downloads, DAV) starts from it, so each
// speaks only http and https, also when following a redirect, and trusts the
// same certificates as the IMAP client: the system's roots plus whatever
// OpenSSL's default paths name (SSL_CERT_FILE, SSL_CERT_DIR).
#pragma once

#include <curl/curl.h>

#include <memory>

namespace norva::net {

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// A new easy handle with the settings above. Certificate and host-name
// checks stay on. Never null: running out of memory here is fatal.
CurlHandle make_curl_handle();

// curl_easy_reset() and the settings above again, for reusing a handle (and
// its open connections) for another request.
void reset_curl_handle(CURL* handle);

}  // namespace norva::net
