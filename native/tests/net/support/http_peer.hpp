// The fixed-answer HTTP(S) server of testing/peers/http_server.py on a free
// loopback port, stopped with the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "support/peers.hpp"

namespace norva::net::testing {

// Directory of the .eml fixtures the peer serves under /eml/.
std::string eml_fixture_dir();

class HttpPeer {
 public:
  // TLS with the test CA's "server" certificate unless `tls` is false;
  // /eml/NAME serves the files of `eml_dir`.
  explicit HttpPeer(bool tls = true, const std::string& eml_dir = eml_fixture_dir());
  std::string url(const std::string& path) const;
  uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const;
  // The requests received so far, as the server logged them.
  std::vector<json::Value> requests() const;

 private:
  imap::testing::TempDir dir_;
  bool tls_;
  uint16_t port_ = 0;
  imap::testing::PeerProcess process_;
};

}  // namespace norva::net::testing
