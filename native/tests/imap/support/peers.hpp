// Real peers for the IMAP tests: a private Dovecot, the scripted IMAP server
// and the recording SMTP server of testing/peers/, each a peer process (see
// support/peer_process.hpp).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/records/account_config.hpp"
#include "support/peer_process.hpp"
#include "support/temp_dir.hpp"

namespace norva::imap::testing {

using norva::testing::free_loopback_port;
using norva::testing::PeerProcess;
using norva::testing::TempDir;
using norva::testing::wait_for_port;

// The test CA and the server certificates (testing/peers/make-certs.sh),
// made once per test process. The first call also makes the process trust
// the test CA, and only it, through SSL_CERT_FILE.
const std::filesystem::path& test_certificates();

// An account on a peer of this machine, by the name its certificate holds.
records::AccountConfig local_account(const std::string& id, uint16_t port, const std::string& user,
                                     const std::string& password);

class DovecotPeer {
 public:
  DovecotPeer();
  uint16_t port() const { return port_; }
  // Adds a user with an empty mail home; Dovecot picks the change up at once.
  // Every user's quota is 1 MB unless `quota_rule` ("*:storage=200M") says
  // otherwise.
  void add_user(const std::string& name, const std::string& password, const std::string& quota_rule = "");

 private:
  TempDir dir_;
  uint16_t port_;
  PeerProcess process_;
};

class ScriptedImapPeer {
 public:
  // `script_json` as scripted_imap.py describes; `certificate` names the
  // pair in test_certificates() the server presents ("server", "wrong-host",
  // "other-ca-server").
  explicit ScriptedImapPeer(const std::string& script_json, const std::string& certificate = "server");
  uint16_t port() const { return port_; }
  // Lines the server logged: "CONNECT" per connection, then each command.
  std::vector<std::string> log() const;
  int connections() const;

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  PeerProcess process_;
};

// How an SMTP peer misbehaves, if at all; `certificate` as for the
// scripted IMAP server.
struct SmtpPeerOptions {
  std::string certificate = "server";
  bool starttls = true;
  bool auth = true;
  bool greet = true;
};

class SmtpPeer {
 public:
  SmtpPeer(const std::string& user, const std::string& password, const SmtpPeerOptions& options = {});
  uint16_t port() const { return port_; }
  const std::filesystem::path& mail_dir() const { return mail_dir_; }
  // "CONNECT" per connection, "AUTH <mechanism> tls=<yes|no>" per login.
  std::vector<std::string> log() const;
  int connections() const;

 private:
  TempDir dir_;
  std::filesystem::path mail_dir_;
  uint16_t port_;
  PeerProcess process_;
};

}  // namespace norva::imap::testing
