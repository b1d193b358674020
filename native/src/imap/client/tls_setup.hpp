// TLS of the mail connections (IMAP and SMTP): TLS 1.2 or later, the
// default roots, and the server's certificate checked against the host name
// or address the user gave.
#pragma once

#include <memory>
#include <string>

#include <asio/ssl.hpp>

#include "core/result.hpp"

namespace norva::imap {

Result<std::unique_ptr<asio::ssl::context>> make_client_tls_context();

// Server name indication, and the name (or address) the certificate must hold.
Status expect_peer_name(SSL* ssl, const std::string& host);

// A failed handshake in words, with the certificate check's reason.
std::string tls_error_text(const asio::error_code& ec, SSL* ssl);

}  // namespace norva::imap
