// One IMAP connection over implicit TLS: opening it, sending tagged commands
// (with their literals) and collecting the answers up to the tagged status.
//
// The client's own error words, which callers match on:
//   "io: {}"            the connection failed while reading or writing
//   "connection lost"   the server closed the connection
//   "parse: {}"         a response that could not be read
//   "no response: {}"   a tagged NO, with the server's text
//   "bad response: {}"  a tagged BAD, with the server's text
//   "validate: {}"      an argument refused before anything was sent
// A session is used by one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>

#include "core/result.hpp"
#include "imap/client/command.hpp"
#include "imap/client/response.hpp"
#include "imap/client/response_parser.hpp"

namespace norva::imap {

// What a command answered: the untagged data that arrived while it ran and
// its tagged OK (with its response code, such as APPENDUID).
struct CommandOutcome {
  std::vector<UntaggedResponse> untagged;
  StatusResponse done;
};

class ImapSession {
 public:
  using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

  // TCP to each resolved address of `host` in turn ("IMAP connect: {}"),
  // then TLS 1.2 or later with SNI, the chain checked against the default
  // roots and the certificate's names against `host` ("IMAP TLS: {}"), then
  // the server's greeting ("IMAP login: {}" when it is not OK).
  static asio::awaitable<Result<std::unique_ptr<ImapSession>>> open(std::string host, uint16_t port);

  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;
  ~ImapSession();

  // LOGIN; the capabilities the server announces with it (or in answer to a
  // CAPABILITY that follows when it announces none) are kept.
  asio::awaitable<Status> login(std::string_view user, std::string_view password);

  // Sends one command and reads until its tagged status.
  asio::awaitable<Result<CommandOutcome>> execute(const Command& command);

  // IDLE in three steps: start (waits for the server's continuation), wait
  // for the next untagged data (the caller limits how long), done.
  asio::awaitable<Status> idle_start();
  asio::awaitable<Result<std::vector<UntaggedResponse>>> idle_wait();
  asio::awaitable<Result<std::vector<UntaggedResponse>>> idle_done();

  const std::vector<std::string>& capabilities() const { return capabilities_; }
  bool has_capability(std::string_view name) const;

  // Drops the connection at once; no LOGOUT is sent.
  void close();

 private:
  explicit ImapSession(std::unique_ptr<asio::ssl::context> tls, Stream stream);

  asio::awaitable<Result<Response>> read_response();
  asio::awaitable<Status> write(std::string_view bytes);
  asio::awaitable<Status> finish(const std::string& tag, CommandOutcome& outcome);
  std::string next_tag();
  void note_capabilities(const UntaggedResponse& u);
  void note_capabilities(const StatusResponse& s);

  std::unique_ptr<asio::ssl::context> tls_;
  Stream stream_;
  std::string buffer_;
  size_t start_ = 0;  // first unread byte of buffer_
  ResponseFramer framer_;
  uint32_t tag_counter_ = 0;
  std::string idle_tag_;
  std::vector<std::string> capabilities_;
};

}  // namespace norva::imap
