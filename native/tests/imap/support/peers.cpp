/*
 * Starts the mail servers the IMAP tests talk to and reads back what they logged. Each peer
 * constructor first obtains the shared certificates, then prepares its own temporary directory,
 * starts a script as a child process and waits for a port or port file to appear, throwing
 * std::runtime_error if none does. The certificates are made on first use and stay until the
 * process exits. The log readers open the log file afresh on each call, so their answers grow as
 * the server writes.
 */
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

// A file that does not exist yet gives an empty list, as the stream fails to open and the loop
// body never runs.
std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

const fs::path& test_certificates() {
  // The initialiser runs once, even with several threads calling. If it throws, the static stays
  // unset and the next call runs the script again.
  static TempDir* dir = [] {
    auto* d = new TempDir();  // lives for the whole process
    pid_t pid = fork();
    if (pid == 0) {
      std::string script = (kPeers / "make-certs.sh").string();
      std::string out = d->path().string();
      execl("/bin/bash", "bash", script.c_str(), out.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and buffers copied from the
      // parent, and status 127 makes the parent throw below.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("make-certs.sh failed");
    setenv("SSL_CERT_FILE", (d->path() / "ca.pem").c_str(), 1);
    // The TempDir object is never deleted, so its files are removed here; the error_code overload
    // keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(dir->path(), ignored);
    });
    return d;
  }();
  return dir->path();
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

DovecotPeer::DovecotPeer() : port_(free_loopback_port()) {
  const fs::path& certs = test_certificates();
  fs::copy_file(certs / "server.pem", dir_.path() / "server.pem");
  fs::copy_file(certs / "server.key", dir_.path() / "server.key");
  // The certificate files must be in place before the script starts. process_ is declared after
  // dir_, so it is destroyed before the directory it uses.
  process_ = PeerProcess({"/bin/bash", (kPeers / "dovecot.sh").string(), dir_.path().string(), std::to_string(port_)});
  if (!wait_for_port(port_)) throw std::runtime_error("dovecot did not start");
}

void DovecotPeer::add_user(const std::string& name, const std::string& password, const std::string& quota_rule) {
  std::ofstream users(dir_.path() / "users", std::ios::app);
  users << name << ":{PLAIN}" << password;
  // The six colons skip the uid, gid, gecos, home and shell fields to reach the extra fields: user
  // a, password pw and rule *:storage=200M give a:{PLAIN}pw::::::userdb_quota_rule=*:storage=200M.
  if (!quota_rule.empty()) users << "::::::userdb_quota_rule=" << quota_rule;
  users << "\n";
}

ScriptedImapPeer::ScriptedImapPeer(const std::string& script_json, const std::string& certificate) {
  const fs::path& certs = test_certificates();
  // The temporary stream closes at the end of this statement, so the script is written out before
  // the server starts.
  std::ofstream(dir_.path() / "script.json") << script_json;
  fs::path port_file = dir_.path() / "port";
  process_ = PeerProcess({"/usr/bin/python3", (kPeers / "scripted_imap.py").string(), "--script",
                          (dir_.path() / "script.json").string(), "--cert", (certs / (certificate + ".pem")).string(),
                          "--key", (certs / (certificate + ".key")).string(), "--port-file", port_file.string(),
                          "--log", (dir_.path() / "log").string()});
  // This server is not given a port but reports one through a file, polled every 10 ms for up to
  // 15 seconds.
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
  // Flags are added only for what is switched off, so default options leave the command line as
  // built above.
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
