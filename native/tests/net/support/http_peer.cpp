/*
 * Runs a Python HTTP server as a child process and learns about it through two files in a
 * temporary directory. The constructor waits for the port file, so a finished object can build
 * URLs at once. The log gains a CONNECT line for each connection and a JSON line for each request.
 * It is read afresh on every query, so a result shows the state at that moment and does not update
 * later.
 */
#include "support/http_peer.hpp"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace norva::net::testing {

namespace fs = std::filesystem;

std::string eml_fixture_dir() { return NORVA_NET_FIXTURES; }

HttpPeer::HttpPeer(bool tls, const std::string& eml_dir) : tls_(tls) {
  fs::path port_file = dir_.path() / "port";
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(NORVA_PEERS_DIR) + "/http_server.py",
                                   "--port-file",
                                   port_file.string(),
                                   "--log",
                                   (dir_.path() / "log").string(),
                                   "--eml-dir",
                                   eml_dir};
  if (tls) {
    const fs::path& certs = imap::testing::test_certificates();
    argv.insert(argv.end(), {"--cert", (certs / "server.pem").string(), "--key", (certs / "server.key").string()});
  }
  process_ = imap::testing::PeerProcess(argv);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The port is known only once the server has written it, so this polls every 10 ms. It throws
  // after 15 seconds, so a server that fails to start cannot hang the tests.
  while (!fs::exists(port_file)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("http_server.py did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream(port_file) >> port_;
}

std::string HttpPeer::url(const std::string& path) const {
  return std::string(tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

int HttpPeer::connections() const {
  int n = 0;
  std::ifstream in(dir_.path() / "log");
  // The comparison adds 1 for a match and 0 otherwise.
  for (std::string line; std::getline(in, line);) n += line == "CONNECT";
  return n;
}

std::vector<json::Value> HttpPeer::requests() const {
  std::vector<json::Value> out;
  std::ifstream in(dir_.path() / "log");
  for (std::string line; std::getline(in, line);) {
    // Log order is kept, so `back()` is the latest request logged.
    if (line != "CONNECT") out.push_back(json::Value::parse(line));
  }
  return out;
}

}  // namespace norva::net::testing
