/*
 * Prepares client TLS in two steps: a context with the protocol floor, the roots and peer
 * verification, then the name check on a single connection, which must be set before its
 * handshake. After a failed handshake, the same connection handle supplies the reason.
 */
#include "imap/client/tls_setup.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>

namespace norva::imap {

namespace {

bool is_ip_address(const std::string& host) {
  asio::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

Result<std::unique_ptr<asio::ssl::context>> make_client_tls_context() {
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  asio::error_code ec;
  if (SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION) != 1) {
    return error("cannot require TLS 1.2");
  }
  tls->set_default_verify_paths(ec);
  if (ec) return error(ec.message());
  tls->set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) return error(ec.message());
  return tls;
}

Status expect_peer_name(SSL* ssl, const std::string& host) {
  // An address is matched against the certificate's IP entries and sent without SNI, which carries
  // host names only.
  if (is_ip_address(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      return error("cannot check the address " + host);
    }
  } else if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
    return error("cannot check the host name " + host);
  }
  return ok();
}

std::string tls_error_text(const asio::error_code& ec, SSL* ssl) {
  std::string text = ec.message();
  // The check's result stays on the connection, which tells a rejected certificate from other
  // handshake failures.
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(verify));
  return text;
}

}  // namespace norva::imap
