#include "net/curl_handle.hpp"

#include <openssl/ssl.h>

#include <cstdlib>
#include <mutex>

namespace norva::net {

namespace {

// Debian's libcurl pins its own CA bundle and never reads SSL_CERT_FILE;
// adding OpenSSL's default paths makes it trust what the rest of the
// program trusts.
CURLcode add_default_verify_paths(CURL*, void* ssl_ctx, void*) {
  return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

void apply_defaults(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, add_default_verify_paths);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Time limits from signals are not safe with threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

CurlHandle make_curl_handle() {
  static std::once_flag global_init;
  std::call_once(global_init, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
  CurlHandle handle(curl_easy_init());
  if (!handle) std::abort();
  apply_defaults(handle.get());
  return handle;
}

void reset_curl_handle(CURL* handle) {
  curl_easy_reset(handle);
  apply_defaults(handle);
}

}  // namespace norva::net
