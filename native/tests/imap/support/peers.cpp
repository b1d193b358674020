#include "support/peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace norva::imap::testing {

namespace fs = std::filesystem;

namespace {

const fs::path kPeers = NORVA_PEERS_DIR;

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv) {
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // children that outlived their parent
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

const fs::path& test_certificates() {
  static TempDir* dir = [] {
    auto* d = new TempDir();  // lives for the whole process
    pid_t pid = fork();
    if (pid == 0) {
      std::string script = (kPeers / "make-certs.sh").string();
      std::string out = d->path().string();
      execl("/bin/bash", "bash", script.c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("make-certs.sh failed");
    setenv("SSL_CERT_FILE", (d->path() / "ca.pem").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(dir->path(), ignored);
    });
    return d;
  }();
  return dir->path();
}

uint16_t free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

records::AccountConfig local_account(const std::string& id, uint16_t port, const std::string& user,
                                     const std::string& password) {
  records::AccountConfig config;
  config.id = id;
  config.imap_host = "localhost";
  config.imap_port = port;
  config.username = user;
  config.password = password;
  return config;
}

bool wait_for_port(uint16_t port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close(fd);
    if (rc == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

DovecotPeer::DovecotPeer() : port_(free_loopback_port()) {
  const fs::path& certs = test_certificates();
  fs::copy_file(certs / "server.pem", dir_.path() / "server.pem");
  fs::copy_file(certs / "server.key", dir_.path() / "server.key");
  process_ = PeerProcess({"/bin/bash", (kPeers / "dovecot.sh").string(), dir_.path().string(), std::to_string(port_)});
  if (!wait_for_port(port_)) throw std::runtime_error("dovecot did not start");
}

void DovecotPeer::add_user(const std::string& name, const std::string& password, const std::string& quota_rule) {
  std::ofstream users(dir_.path() / "users", std::ios::app);
  users << name << ":{PLAIN}" << password;
  if (!quota_rule.empty()) users << "::::::userdb_quota_rule=" << quota_rule;
  users << "\n";
}

ScriptedImapPeer::ScriptedImapPeer(const std::string& script_json, const std::string& certificate) {
  const fs::path& certs = test_certificates();
  std::ofstream(dir_.path() / "script.json") << script_json;
  fs::path port_file = dir_.path() / "port";
  process_ = PeerProcess({"/usr/bin/python3", (kPeers / "scripted_imap.py").string(), "--script",
                          (dir_.path() / "script.json").string(), "--cert", (certs / (certificate + ".pem")).string(),
                          "--key", (certs / (certificate + ".key")).string(), "--port-file", port_file.string(),
                          "--log", (dir_.path() / "log").string()});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!fs::exists(port_file)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("scripted server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream(port_file) >> port_;
}

std::vector<std::string> ScriptedImapPeer::log() const { return read_lines(dir_.path() / "log"); }

int ScriptedImapPeer::connections() const {
  int n = 0;
  for (const auto& line : log()) n += line == "CONNECT";
  return n;
}

SmtpPeer::SmtpPeer(const std::string& user, const std::string& password, const SmtpPeerOptions& options)
    : mail_dir_(dir_.path() / "mail"), port_(free_loopback_port()) {
  const fs::path& certs = test_certificates();
  fs::create_directory(mail_dir_);
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   (kPeers / "smtp_server.py").string(),
                                   "--port",
                                   std::to_string(port_),
                                   "--cert",
                                   (certs / (options.certificate + ".pem")).string(),
                                   "--key",
                                   (certs / (options.certificate + ".key")).string(),
                                   "--dir",
                                   mail_dir_.string(),
                                   "--user",
                                   user,
                                   "--password",
                                   password,
                                   "--log",
                                   (dir_.path() / "log").string()};
  if (!options.starttls) argv.emplace_back("--no-starttls");
  if (!options.auth) argv.emplace_back("--no-auth");
  if (!options.greet) argv.emplace_back("--silent");
  process_ = PeerProcess(argv);
  if (!wait_for_port(port_)) throw std::runtime_error("smtp server did not start");
}

std::vector<std::string> SmtpPeer::log() const { return read_lines(dir_.path() / "log"); }

int SmtpPeer::connections() const {
  auto lines = log();
  return static_cast<int>(std::count(lines.begin(), lines.end(), "CONNECT"));
}

}  // namespace norva::imap::testing
