// Radicale with one htpasswd user and the recording proxy of
// testing/peers/dav_proxy.py in front of it, each on a free loopback port
// and stopped with its object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "support/peer_process.hpp"
#include "support/temp_dir.hpp"

namespace norva::dav::testing {

using norva::testing::TempDir;

inline constexpr const char* kDavUser = "alice";
inline constexpr const char* kDavPassword = "wonder-land";

class RadicalePeer {
 public:
  RadicalePeer();
  uint16_t port() const { return port_; }
  // Radicale's storage folder: a collection written under
  // "collection-root/<user>/<name>/" before its first request is served as if
  // it had been uploaded.
  std::filesystem::path storage() const { return dir_.path() / "collections"; }

 private:
  TempDir dir_;
  uint16_t port_;
  norva::testing::PeerProcess process_;
};

class DavProxy {
 public:
  // `bearer`: the tokens swapped for the user's basic credentials.
  DavProxy(uint16_t upstream, std::vector<std::string> bearer = {"at-1", "at-initial"});
  std::string url(const std::string& path) const;
  // The requests so far, one object each (dav_proxy.py names the members).
  std::vector<json::Value> requests() const;
  int connections() const;
  // The bodies of the answers sent so far, in bytes.
  int64_t answer_bytes() const;
  void clear_log();
  // The rules of dav_proxy.py's --script file, replacing the earlier ones.
  void script(const json::Value& rules);

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  norva::testing::PeerProcess process_;
};

// Radicale and the proxy together, the usual set-up of a test.
struct DavPeers {
  RadicalePeer radicale;
  DavProxy proxy{radicale.port()};
};

// The Google Calendar API stand-in of testing/peers/google_calendar.py.
class GooglePeer {
 public:
  // `bearer`: the tokens it accepts.
  explicit GooglePeer(std::vector<std::string> bearer = {"at-1", "at-initial"});
  // "http://127.0.0.1:{port}": the API base the library is pointed at.
  std::string base() const;
  // The API requests so far, one object each (google_calendar.py names the members).
  std::vector<json::Value> requests() const;
  void clear_log();
  // Calendars, events per calendar and switches, replacing what it held.
  void set_state(const json::Value& state);
  json::Value state() const;

 private:
  json::Value control(const std::string& method, const std::string& body) const;

  TempDir dir_;
  uint16_t port_ = 0;
  norva::testing::PeerProcess process_;
};

// A request straight to Radicale as the test user (set-up such as
// MKCALENDAR, PROPPATCH and PUT); the status.
long dav_setup_request(uint16_t port, const std::string& method, const std::string& path, const std::string& body,
                       const std::string& content_type = "application/xml; charset=utf-8");

// The resource at `path` as Radicale holds it; none unless answered 200.
std::optional<std::string> dav_get(uint16_t port, const std::string& path);

}  // namespace norva::dav::testing
