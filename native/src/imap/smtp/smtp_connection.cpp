/*
 * Drives the client side of an SMTP session as coroutines over one socket. open runs the fixed
 * opening sequence, after which send and reset may be called; their commands go through step,
 * which writes, lets read_reply parse the answer and compares its code. tls_ is the shared switch:
 * while it is null, bytes pass through plain_, afterwards through the TLS stream. buffer_ carries
 * bytes read beyond one reply over to the next, so steps must run one at a time and in order.
 */
#include "imap/smtp/smtp_connection.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/base64.hpp"
#include "imap/async/deadline.hpp"
#include "imap/client/tls_setup.hpp"

namespace norva::imap {

namespace {

// Makes awaited operations return their error code in a tuple and not throw, so failures can
// become error results.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr size_t kReadChunk = 16 * 1024;
// Checked before each read while no line end is buffered, so the buffer can reach at most 65536 +
// 16384 = 81920 bytes before the reply is refused.
constexpr size_t kMaxReplyBytes = 64 * 1024;

std::string upper(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The EHLO keywords after the first line ("STARTTLS", "AUTH PLAIN LOGIN").
bool offers(const std::vector<std::string>& ehlo_lines, std::string_view keyword) {
  // Skips the first line, which holds the server's name and greeting, and steps over nothing when
  // the list is empty. Just the server's word is uppercased, so the keyword must be passed in
  // capitals.
  return std::any_of(ehlo_lines.begin() + (ehlo_lines.empty() ? 0 : 1), ehlo_lines.end(), [&](const std::string& l) {
    std::string word = upper(l.substr(0, l.find(' ')));
    return word == keyword;
  });
}

std::vector<std::string> auth_mechanisms(const std::vector<std::string>& ehlo_lines) {
  std::vector<std::string> out;
  for (size_t i = 1; i < ehlo_lines.size(); ++i) {
    std::string line = upper(ehlo_lines[i]);
    if (line.rfind("AUTH ", 0) != 0) continue;
    // Starts after "AUTH ". In "AUTH PLAIN  LOGIN" with two blanks, pos 5 and end 10 give PLAIN;
    // at pos 11 the end is also 11, so nothing is added; pos 12 and end 17 give LOGIN.
    size_t pos = 5;
    while (pos < line.size()) {
      size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      if (end > pos) out.push_back(line.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  return out;
}

// The address is placed between angle brackets in a command line: a bracket would close the path
// early, and a line break would end the command and start another.
bool safe_path(std::string_view address) { return address.find_first_of("\r\n<>") == std::string_view::npos; }

}  // namespace

// Without the doubling, a line holding a single "." would end the message early. ".a\r\nb" becomes
// "..a\r\nb\r\n.\r\n": the first dot is doubled, the missing line end added, then the closing dot.
// An empty message gives ".\r\n" alone.
std::string dot_stuffed(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  bool line_start = true;
  for (char c : message) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  out += ".\r\n";
  return out;
}

SmtpConnection::SmtpConnection(std::chrono::steady_clock::duration step_limit, asio::ip::tcp::socket socket)
    : step_limit_(step_limit), plain_(std::move(socket)) {}

SmtpConnection::~SmtpConnection() { close(); }

void SmtpConnection::close() {
  asio::error_code ignored;
  // Once TLS is up the socket lives inside the stream, since start_tls moved it out of plain_.
  // Errors are ignored, so closing twice does no harm.
  if (tls_) {
    tls_->lowest_layer().close(ignored);
  } else {
    plain_.close(ignored);
  }
}

asio::awaitable<Status> SmtpConnection::write(std::string_view bytes) {
  asio::error_code ec;
  if (tls_) {
    std::tie(ec, std::ignore) = co_await asio::async_write(*tls_, asio::buffer(bytes), kTuple);
  } else {
    std::tie(ec, std::ignore) = co_await asio::async_write(plain_, asio::buffer(bytes), kTuple);
  }
  if (ec) co_return error("connection failed: " + ec.message());
  co_return ok();
}

// Gathers lines until one has no '-' after its code. "250-a\r\n250 b\r\n" gives code 250, lines
// "a" and "b" and text "250-a / 250 b". The code kept is that of the last line.
asio::awaitable<Result<SmtpConnection::Reply>> SmtpConnection::read_reply() {
  Reply reply;
  for (;;) {
    size_t end = buffer_.find("\r\n");
    if (end == std::string::npos) {
      if (buffer_.size() > kMaxReplyBytes) co_return error("the server's reply is too long");
      char chunk[kReadChunk];
      asio::error_code ec;
      size_t n = 0;
      if (tls_) {
        std::tie(ec, n) = co_await tls_->async_read_some(asio::buffer(chunk), kTuple);
      } else {
        std::tie(ec, n) = co_await plain_.async_read_some(asio::buffer(chunk), kTuple);
      }
      // A server that drops the connection without the TLS closing message reports
      // stream_truncated, which is treated like a normal end.
      if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        co_return error("connection closed by the server");
      if (ec) co_return error("connection failed: " + ec.message());
      buffer_.append(chunk, n);
      continue;
    }
    std::string line = buffer_.substr(0, end);
    // Takes just this line out; whatever follows stays for the next turn of the loop or the next
    // call.
    buffer_.erase(0, end + 2);
    // A bare three-digit code is valid and ends the reply; it is stored as an empty line. The
    // digit checks also keep std::stoi from throwing.
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      co_return error("not an SMTP reply: " + line.substr(0, 200));
    }
    reply.code = std::stoi(line.substr(0, 3));
    reply.lines.push_back(line.size() > 4 ? line.substr(4) : "");
    if (!reply.text.empty()) reply.text += " / ";
    reply.text += line;
    if (line.size() == 3 || line[3] == ' ') co_return reply;
  }
}

asio::awaitable<Result<SmtpConnection::Reply>> SmtpConnection::step(std::string_view command, int expected,
                                                                    std::string_view what) {
  // The lambda holds a view of the command, so the caller's text must live until step has
  // finished. A temporary does, as long as step is awaited in the same expression.
  auto exchange = [this, command]() -> asio::awaitable<Result<Reply>> {
    if (!command.empty()) {
      if (auto written = co_await write(command); !written) co_return error(written.error());
    }
    co_return co_await read_reply();
  };
  // One limit covers the write and the reply together. The result has two layers: an empty outer
  // one means time ran out, an inner error means the exchange failed.
  auto done = co_await within(step_limit_, exchange());
  if (!done) {
    co_return error(std::string(what) + ": no answer within the time limit");
  }
  if (!*done) co_return error(std::string(what) + ": " + done->error());
  // The error quotes `what` and the server's reply but not the command, which during AUTH holds
  // the credentials.
  if ((*done)->code != expected) co_return error(std::string(what) + " refused: " + (*done)->text);
  co_return std::move(**done);
}

asio::awaitable<Status> SmtpConnection::start_tls(const std::string& host) {
  auto context = make_client_tls_context();
  if (!context) co_return error("TLS: " + context.error());
  // Stored in the member first, so that the context lasts as long as the stream built from it.
  tls_context_ = std::move(*context);
  auto stream = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(std::move(plain_), *tls_context_);
  // Set before the handshake, as the name is compared while the server's certificate is verified.
  if (auto named = expect_peer_name(stream->native_handle(), host); !named) co_return error("TLS: " + named.error());
  auto handshake = [&]() -> asio::awaitable<asio::error_code> {
    auto [ec] = co_await stream->async_handshake(asio::ssl::stream_base::client, kTuple);
    co_return ec;
  };
  auto done = co_await within(step_limit_, handshake());
  if (!done) co_return error("TLS: no handshake within the time limit");
  if (*done) co_return error("TLS: " + tls_error_text(*done, stream->native_handle()));
  // Assigned after the handshake has succeeded, since a non-null tls_ sends all later traffic
  // through the stream. On the failures above, the local stream takes the socket down with it.
  tls_ = std::move(stream);
  co_return ok();
}

asio::awaitable<Status> SmtpConnection::authenticate(const std::vector<std::string>& ehlo_lines, std::string_view user,
                                                     std::string_view password) {
  std::vector<std::string> offered = auth_mechanisms(ehlo_lines);
  auto has = [&](std::string_view m) { return std::find(offered.begin(), offered.end(), m) != offered.end(); };
  if (has("PLAIN")) {
    // PLAIN is one token: NUL, user, NUL, password, where nothing before the first NUL means no
    // separate identity to act as. User "u" and password "p" give "AHUAcA==". The NULs are added
    // as characters because a string literal would be cut off at them.
    std::string token = base64_encode(std::string(1, '\0') + std::string(user) + '\0' + std::string(password));
    auto done = co_await step("AUTH PLAIN " + token + "\r\n", 235, "AUTH");
    if (!done) co_return error(done.error());
    co_return ok();
  }
  if (has("LOGIN")) {
    // LOGIN asks twice: 334 calls for the user name, 334 again for the password, and 235 accepts.
    // It is used when PLAIN is not offered, not as a second try after PLAIN was refused.
    if (auto s = co_await step("AUTH LOGIN\r\n", 334, "AUTH"); !s) co_return error(s.error());
    if (auto s = co_await step(base64_encode(user) + "\r\n", 334, "AUTH"); !s) co_return error(s.error());
    if (auto s = co_await step(base64_encode(password) + "\r\n", 235, "AUTH"); !s) co_return error(s.error());
    co_return ok();
  }
  co_return error("the server offers no login this client speaks (PLAIN or LOGIN)");
}

asio::awaitable<Result<std::unique_ptr<SmtpConnection>>> SmtpConnection::open(const SmtpSettings& settings) {
  if (settings.host.empty()) co_return error("no SMTP server is set for this account");
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  // Name lookup and connecting share one time limit. async_connect tries the resolved endpoints in
  // turn until one accepts.
  auto connect = [&]() -> asio::awaitable<Result<asio::ip::tcp::socket>> {
    auto [resolve_ec, endpoints] =
        co_await resolver.async_resolve(settings.host, std::to_string(settings.port), kTuple);
    if (resolve_ec) co_return error("connect: " + resolve_ec.message());
    asio::ip::tcp::socket socket(executor);
    auto [connect_ec, endpoint] = co_await asio::async_connect(socket, endpoints, kTuple);
    if (connect_ec) co_return error("connect: " + connect_ec.message());
    co_return std::move(socket);
  };
  auto socket = co_await within(settings.step_limit, connect());
  if (!socket) co_return error("connect: no connection within the time limit");
  if (!*socket) co_return error(socket->error());

  // The constructor is private, which rules out make_unique. From here on an early return destroys
  // the connection and so closes its socket.
  std::unique_ptr<SmtpConnection> c(new SmtpConnection(settings.step_limit, std::move(**socket)));
  // The server speaks first, so the command is empty and the step just reads.
  if (auto greeting = co_await c->step("", 220, "greeting"); !greeting) co_return error(greeting.error());
  const std::string ehlo = "EHLO " + settings.client_name + "\r\n";
  auto hello = co_await c->step(ehlo, 250, "EHLO");
  if (!hello) co_return error(hello.error());
  if (!offers(hello->lines, "STARTTLS")) co_return error("the server does not offer STARTTLS; nothing was sent");
  if (auto s = co_await c->step("STARTTLS\r\n", 220, "STARTTLS"); !s) co_return error(s.error());
  c->buffer_.clear();  // nothing said before TLS may count after it
  if (auto tls = co_await c->start_tls(settings.host); !tls) co_return error(tls.error());
  // The session starts afresh after STARTTLS, and the server may now offer other logins, so
  // authenticate gets these lines and not the first ones.
  auto again = co_await c->step(ehlo, 250, "EHLO");
  if (!again) co_return error(again.error());
  if (auto login = co_await c->authenticate(again->lines, settings.username, settings.password); !login) {
    co_return error(login.error());
  }
  co_return std::move(c);
}

asio::awaitable<Status> SmtpConnection::send(std::string_view from, const std::vector<std::string>& recipients,
                                             std::string_view message) {
  // Paths are checked before the first command, so a bad address does not leave a transaction
  // begun on the server.
  if (!safe_path(from)) co_return error("the sender address holds a line break or angle bracket");
  for (const auto& r : recipients) {
    if (!safe_path(r)) co_return error("a recipient address holds a line break or angle bracket");
  }
  if (auto s = co_await step("MAIL FROM:<" + std::string(from) + ">\r\n", 250, "MAIL"); !s) co_return error(s.error());
  for (const auto& r : recipients) {
    // The first refused recipient ends the send before DATA, so nobody gets the message unless the
    // server took all of them.
    if (auto s = co_await step("RCPT TO:<" + r + ">\r\n", 250, "RCPT"); !s) co_return error(s.error());
  }
  if (auto s = co_await step("DATA\r\n", 354, "DATA"); !s) co_return error(s.error());
  // The payload travels as a single step, so the upload and the server's final answer share one
  // time limit.
  if (auto s = co_await step(dot_stuffed(message), 250, "message"); !s) co_return error(s.error());
  co_return ok();
}

asio::awaitable<Status> SmtpConnection::reset() {
  auto done = co_await step("RSET\r\n", 250, "RSET");
  if (!done) co_return error(done.error());
  co_return ok();
}

}  // namespace norva::imap
