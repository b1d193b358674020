#include "support/dav_peers.hpp"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/base64.hpp"
#include "net/curl_handle.hpp"
#include "net/http_request.hpp"

namespace norva::dav::testing {

namespace fs = std::filesystem;

namespace {

// The proxy's log mixes three kinds of line: the bare word CONNECT, this prefix followed by a byte
// count, and one JSON object per request.
constexpr const char* kAnswer = "ANSWER ";

// Polls every 10 ms and throws after 15 seconds, so a server that fails to start ends the test
// with its name instead of hanging it.
void wait_for_file(const fs::path& path, const char* what) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(what) + " did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

RadicalePeer::RadicalePeer() : port_(norva::testing::free_loopback_port()) {
  // Both streams are temporaries that close at the end of their statements, so the files are
  // complete on disk before Radicale starts and reads them.
  std::ofstream(dir_.path() / "users") << kDavUser << ":" << kDavPassword << "\n";
  std::ofstream(dir_.path() / "config") << "[server]\nhosts = 127.0.0.1:" << port_
                                        << "\n[auth]\ntype = htpasswd\nhtpasswd_filename = "
                                        << (dir_.path() / "users").string()
                                        << "\nhtpasswd_encryption = plain\n[rights]\ntype = owner_only\n"
                                        << "[storage]\nfilesystem_folder = " << storage().string()
                                        << "\n[web]\ntype = none\n[logging]\nlevel = warning\n";
  // The process is the last member declared, so it is destroyed before the folder it works in.
  process_ = norva::testing::PeerProcess(
      {"/usr/bin/python3", "-m", "radicale", "--config", (dir_.path() / "config").string()});
  if (!norva::testing::wait_for_port(port_)) throw std::runtime_error("radicale did not start");
}

// The paths handed over here are the ones the other methods open later, so the file names must
// agree with theirs.
DavProxy::DavProxy(uint16_t upstream, std::vector<std::string> bearer) {
  fs::path port_file = dir_.path() / "port";
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(NORVA_PEERS_DIR) + "/dav_proxy.py",
                                   "--port-file",
                                   port_file.string(),
                                   "--log",
                                   (dir_.path() / "log").string(),
                                   "--script",
                                   (dir_.path() / "script.json").string(),
                                   "--upstream",
                                   std::to_string(upstream),
                                   "--user",
                                   kDavUser,
                                   "--password",
                                   kDavPassword};
  // The option is repeated for each token, and an empty list passes none.
  for (const auto& token : bearer) argv.insert(argv.end(), {"--bearer", token});
  process_ = norva::testing::PeerProcess(argv);
  wait_for_file(port_file, "dav_proxy.py");
  // The server picks its port, so port_ stays 0 until this read and url() is of use only
  // afterwards.
  std::ifstream(port_file) >> port_;
}

std::string DavProxy::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<json::Value> DavProxy::requests() const {
  std::vector<json::Value> out;
  std::ifstream in(dir_.path() / "log");
  for (std::string line; std::getline(in, line);) {
    // The two other kinds of line are not JSON and would make the parser fail.
    if (line != "CONNECT" && !line.starts_with(kAnswer)) out.push_back(json::Value::parse(line));
  }
  return out;
}

int DavProxy::connections() const {
  int n = 0;
  std::ifstream in(dir_.path() / "log");
  // The comparison adds 1 for each CONNECT line and 0 for the rest.
  for (std::string line; std::getline(in, line);) n += line == "CONNECT";
  return n;
}

int64_t DavProxy::answer_bytes() const {
  int64_t n = 0;
  std::ifstream in(dir_.path() / "log");
  for (std::string line; std::getline(in, line);) {
    // A line "ANSWER 512" adds 512: the number starts right after the prefix with its trailing
    // space.
    if (line.starts_with(kAnswer)) n += std::stoll(line.substr(std::string_view(kAnswer).size()));
  }
  return n;
}

void DavProxy::clear_log() { std::ofstream(dir_.path() / "log", std::ios::trunc); }

void DavProxy::script(const json::Value& rules) {
  // The rules are written beside the real file and renamed over it. A rename within one folder
  // replaces the file in one step, so the proxy reads either the old rules or the new ones, never
  // half a file.
  fs::path tmp = dir_.path() / "script.json.tmp";
  std::ofstream(tmp) << rules.dump();
  fs::rename(tmp, dir_.path() / "script.json");
}

GooglePeer::GooglePeer(std::vector<std::string> bearer) {
  fs::path port_file = dir_.path() / "port";
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(NORVA_PEERS_DIR) + "/google_calendar.py",
                                   "--port-file",
                                   port_file.string(),
                                   "--log",
                                   (dir_.path() / "log").string()};
  for (const auto& token : bearer) argv.insert(argv.end(), {"--bearer", token});
  process_ = norva::testing::PeerProcess(argv);
  wait_for_file(port_file, "google_calendar.py");
  std::ifstream(port_file) >> port_;
}

std::string GooglePeer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<json::Value> GooglePeer::requests() const {
  std::vector<json::Value> out;
  std::ifstream in(dir_.path() / "log");
  // Every line of this log is a request, so nothing is filtered out as it is for the proxy.
  for (std::string line; std::getline(in, line);) out.push_back(json::Value::parse(line));
  return out;
}

void GooglePeer::clear_log() { std::ofstream(dir_.path() / "log", std::ios::trunc); }

// Reading and replacing the state share one URL and differ only in the method. Both need a 200
// answer with a JSON body, and anything else throws.
json::Value GooglePeer::control(const std::string& method, const std::string& body) const {
  auto handle = net::make_curl_handle();
  // This option changes only the verb curl sends, so a request built as Post goes out as PUT or
  // GET.
  curl_easy_setopt(handle.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  net::HttpRequest request{.method = net::HttpMethod::Post,
                           .url = base() + "/control/state",
                           .headers = {{"Content-Type", "application/json"}},
                           .body = body};
  auto response = net::send_request(handle.get(), request);
  if (!response || response->status != 200) throw std::runtime_error("google_calendar.py control failed");
  return json::Value::parse(response->body);
}

// The answer is dropped, but a failed call still throws from control().
void GooglePeer::set_state(const json::Value& state) { (void)control("PUT", state.dump()); }

json::Value GooglePeer::state() const { return control("GET", ""); }

namespace {

// Takes any method, including WebDAV ones such as MKCALENDAR, by overriding the verb of a Post. A
// transport failure throws, while an HTTP error status is returned for the caller to judge.
net::HttpResponse setup_exchange(uint16_t port, const std::string& method, const std::string& path,
                                 const std::string& body, const std::string& content_type) {
  auto handle = net::make_curl_handle();
  curl_easy_setopt(handle.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  net::HttpRequest request{
      .method = net::HttpMethod::Post,
      .url = "http://127.0.0.1:" + std::to_string(port) + path,
      .headers = {{"Content-Type", content_type},
                  {"Authorization", "Basic " + base64_encode(std::string(kDavUser) + ":" + kDavPassword)}},
      .body = body};
  auto response = net::send_request(handle.get(), request);
  if (!response) throw std::runtime_error(method + " " + path + ": " + response.error());
  return std::move(*response);
}

}  // namespace

long dav_setup_request(uint16_t port, const std::string& method, const std::string& path, const std::string& body,
                       const std::string& content_type) {
  return setup_exchange(port, method, path, body, content_type).status;
}

// A 404 and any other status but 200 all give none, but an unreachable server throws.
std::optional<std::string> dav_get(uint16_t port, const std::string& path) {
  auto response = setup_exchange(port, "GET", path, "", "text/plain");
  if (response.status != 200) return std::nullopt;
  return std::move(response.body);
}

}  // namespace norva::dav::testing
