// One SMTP connection of an external account: the greeting, EHLO, STARTTLS
// (required: a server that does not offer it is refused before anything
// else is said), EHLO again, AUTH PLAIN or LOGIN, then any number of
// messages. Every step (one command and its reply) has a time limit.
//
// Error texts carry the server's replies, never the credentials.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>

#include "core/result.hpp"

namespace norva::imap {

struct SmtpSettings {
  std::string host;
  uint16_t port = 587;
  std::string username;
  std::string password;
  std::string client_name;  // the name given in EHLO: this machine's
  std::chrono::steady_clock::duration step_limit = std::chrono::seconds(60);
};

class SmtpConnection {
 public:
  // Connected, encrypted and logged in.
  static asio::awaitable<Result<std::unique_ptr<SmtpConnection>>> open(const SmtpSettings& settings);

  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;
  ~SmtpConnection();

  // One message: MAIL, RCPT for each recipient, DATA with the lines
  // dot-stuffed. After a failure the connection must not be used again.
  asio::awaitable<Status> send(std::string_view from, const std::vector<std::string>& recipients,
                               std::string_view message);
  // RSET: whether a kept connection still answers.
  asio::awaitable<Status> reset();

  void close();

 private:
  struct Reply {
    int code = 0;
    std::string text;  // the reply's lines joined by " / "
    std::vector<std::string> lines;
  };

  SmtpConnection(std::chrono::steady_clock::duration step_limit, asio::ip::tcp::socket socket);

  asio::awaitable<Result<Reply>> read_reply();
  asio::awaitable<Status> write(std::string_view bytes);
  // Writes `command` (empty: nothing) and reads the reply within the limit;
  // a reply other than `expected` is an error quoting `what`.
  asio::awaitable<Result<Reply>> step(std::string_view command, int expected, std::string_view what);
  asio::awaitable<Status> start_tls(const std::string& host);
  asio::awaitable<Status> authenticate(const std::vector<std::string>& ehlo_lines, std::string_view user,
                                       std::string_view password);

  std::chrono::steady_clock::duration step_limit_;
  asio::ip::tcp::socket plain_;
  std::unique_ptr<asio::ssl::context> tls_context_;
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> tls_;
  std::string buffer_;
};

// DATA's payload: a "." doubled at the start of every line, CR LF at the end
// and the closing ".".
std::string dot_stuffed(std::string_view message);

}  // namespace norva::imap
