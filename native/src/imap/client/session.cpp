/*
 * Runs one IMAP conversation over TLS as coroutines: connect, handshake, greeting, then tagged
 * commands answered one after another. Incoming bytes collect in `buffer_`, the framer finds where
 * a response ends, the parser turns that stretch into a record, and `read_response` hands it to
 * whichever command is waiting. Untagged data is gathered into that command's outcome until the
 * status with its own tag arrives. Commands and IDLE share the buffer, the tag counter and the
 * capability list, so one must end before the next begins: `idle_done` belongs between
 * `idle_start` and the next `execute`.
 */
#include "imap/client/session.hpp"

#include <algorithm>
#include <cctype>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "imap/client/tls_setup.hpp"

namespace norva::imap {

namespace {

// Makes an awaited operation return its error code as a value instead of throwing, so failures can
// be turned into Result errors.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr size_t kReadChunk = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The server's words of a status answer, its response code included.
std::string status_text(const StatusResponse& s) {
  // Code TRYCREATE with the text "No such mailbox" gives "[TRYCREATE] No such mailbox"; without a
  // code the text stands alone.
  std::string out;
  if (s.code) {
    out = "[" + s.code->name;
    for (const auto& a : s.code->args) out += " " + a;
    out += "]";
    if (!s.text.empty()) out += " ";
  }
  return out + s.text;
}

std::string status_error(const StatusResponse& s) {
  switch (s.status) {
    case ResponseStatus::no:
      return "no response: " + status_text(s);
    case ResponseStatus::bad:
      return "bad response: " + status_text(s);
    default:
      return "connection lost";  // a tagged BYE: the server is going away
  }
}

}  // namespace

// `tls_` is declared ahead of `stream_`, so the stream is destroyed first and the context outlives
// it.
ImapSession::ImapSession(std::unique_ptr<asio::ssl::context> tls, Stream stream)
    : tls_(std::move(tls)), stream_(std::move(stream)) {}

ImapSession::~ImapSession() { close(); }

asio::awaitable<Result<std::unique_ptr<ImapSession>>> ImapSession::open(std::string host, uint16_t port) {
  auto executor = co_await asio::this_coro::executor;

  auto context = make_client_tls_context();
  if (!context) co_return error("IMAP TLS: " + context.error());
  std::unique_ptr<asio::ssl::context> tls = std::move(*context);
  asio::error_code ec;

  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), kTuple);
  if (resolve_ec) co_return error("IMAP connect: " + resolve_ec.message());

  Stream stream(executor, *tls);
  auto [connect_ec, endpoint] = co_await asio::async_connect(stream.lowest_layer(), endpoints, kTuple);
  if (connect_ec) co_return error("IMAP connect: " + connect_ec.message());
  asio::ip::tcp::no_delay nodelay(true);
  stream.lowest_layer().set_option(nodelay, ec);

  SSL* ssl = stream.native_handle();
  // Has to precede the handshake: the server name travels in the first handshake message, and the
  // certificate is checked while the handshake runs.
  if (auto named = expect_peer_name(ssl, host); !named) co_return error("IMAP TLS: " + named.error());
  auto [handshake_ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, kTuple);
  if (handshake_ec) co_return error("IMAP TLS: " + tls_error_text(handshake_ec, ssl));

  std::unique_ptr<ImapSession> session(new ImapSession(std::move(tls), std::move(stream)));
  auto greeting = co_await session->read_response();
  if (!greeting.ok()) co_return error("IMAP login: " + greeting.error());
  auto* untagged = std::get_if<UntaggedResponse>(&*greeting);
  auto* status = untagged ? std::get_if<StatusResponse>(&untagged->data) : nullptr;
  if (!status) co_return error("IMAP login: parse: the server's greeting is not a status");
  // PREAUTH counts as success too: the server already regards the client as logged in.
  if (status->status != ResponseStatus::ok && status->status != ResponseStatus::preauth) {
    co_return error("IMAP login: " +
                    (status->status == ResponseStatus::bye ? "connection lost" : status_text(*status)));
  }
  // Capabilities sent with the greeting let even the first command use LITERAL+.
  session->note_capabilities(*status);
  co_return std::move(session);
}

std::string ImapSession::next_tag() {
  std::string digits = std::to_string(++tag_counter_);
  // Pads to at least four digits: counter 7 gives "A0007", 12345 gives "A12345".
  return "A" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

bool ImapSession::has_capability(std::string_view name) const {
  return std::any_of(capabilities_.begin(), capabilities_.end(),
                     [&](const std::string& c) { return iequals(c, name); });
}

// Replaces the whole list instead of merging, so what was announced before login does not linger
// after it. A status without this code leaves the list alone.
void ImapSession::note_capabilities(const StatusResponse& s) {
  if (s.code && s.code->name == "CAPABILITY") capabilities_ = s.code->args;
}

void ImapSession::note_capabilities(const UntaggedResponse& u) {
  if (auto* caps = std::get_if<CapabilityData>(&u.data)) capabilities_ = caps->capabilities;
  if (auto* status = std::get_if<StatusResponse>(&u.data)) note_capabilities(*status);
}

// Errors are ignored, so closing a socket that is already closed does no harm; the destructor
// relies on this after an explicit close.
void ImapSession::close() {
  asio::error_code ignored;
  stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.lowest_layer().close(ignored);
}

// Takes one response from the buffer and reads from the network only when no complete one is
// there. Several responses that arrive in one read are thus handed out by successive calls.
asio::awaitable<Result<Response>> ImapSession::read_response() {
  while (true) {
    std::string_view unread = std::string_view(buffer_).substr(start_);
    auto length = framer_.next(unread);
    if (!length.ok()) co_return error(length.error());
    if (*length > 0) {
      auto response = parse_response(unread.substr(0, *length));
      // Moves on even when parsing failed, to keep in step with the framer, which has already
      // started afresh. Clearing must wait until after the parse, because `unread` points into
      // `buffer_`.
      start_ += *length;
      if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
      }
      co_return response;
    }
    if (start_ > 0) {  // the framer counts from start_, so dropping what is before it changes nothing
      buffer_.erase(0, start_);
      start_ = 0;
    }
    size_t old = buffer_.size();
    // Grows the buffer by a full chunk to read into, then trims it to what arrived: 100 bytes held
    // and 30 received leave 130. Without the trim the filler bytes would be framed as server data.
    buffer_.resize(old + kReadChunk);
    auto [ec, got] = co_await stream_.async_read_some(asio::buffer(buffer_.data() + old, kReadChunk), kTuple);
    buffer_.resize(old + got);
    if (ec) {
      // A peer that drops the connection without a TLS close shows up as a truncated stream and is
      // reported like an orderly end.
      if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return error("connection lost");
      co_return error("io: " + ec.message());
    }
  }
}

asio::awaitable<Status> ImapSession::write(std::string_view bytes) {
  auto [ec, written] = co_await asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()), kTuple);
  if (ec) {
    if (ec == asio::error::eof || ec == asio::error::broken_pipe || ec == asio::error::connection_reset) {
      co_return error("connection lost");
    }
    co_return error("io: " + ec.message());
  }
  co_return ok();
}

// Collects untagged data into `outcome` until the status for `tag` arrives. `outcome.done` is set
// on OK alone; NO and BAD come back as errors.
asio::awaitable<Status> ImapSession::finish(const std::string& tag, CommandOutcome& outcome) {
  while (true) {
    auto response = co_await read_response();
    if (!response.ok()) co_return error(response.error());
    if (auto* untagged = std::get_if<UntaggedResponse>(&*response)) {
      // Must run before the move on the next line empties the record.
      note_capabilities(*untagged);
      outcome.untagged.push_back(std::move(*untagged));
    } else if (auto* tagged = std::get_if<TaggedResponse>(&*response); tagged && tagged->tag == tag) {
      if (tagged->status.status != ResponseStatus::ok) co_return error(status_error(tagged->status));
      outcome.done = std::move(tagged->status);
      co_return ok();
    }
    // Tagged answers of other commands and continuation requests nobody
    // asked for cannot occur while this one is outstanding; they are passed over.
  }
}

asio::awaitable<Result<CommandOutcome>> ImapSession::execute(const Command& command) {
  // Refused before a tag is used or a byte is sent, so the session stays usable.
  if (command.invalid()) co_return error(*command.invalid());
  const std::string tag = next_tag();
  const bool literal_plus = has_capability("LITERAL+");
  CommandOutcome outcome;
  std::string pending = tag + " ";
  // Builds the command in `pending` and flushes it only where the server must be asked first. With
  // LITERAL+ a five-byte literal goes out as "{5+}", CRLF and the bytes, all within one write;
  // otherwise the write stops after "{5}" and CRLF.
  for (const auto& piece : command.pieces()) {
    if (!piece.literal) {
      pending += piece.bytes;
      continue;
    }
    const std::string size = std::to_string(piece.bytes.size());
    if (literal_plus) {
      pending += "{" + size + "+}\r\n";
      pending += piece.bytes;
      continue;
    }
    pending += "{" + size + "}\r\n";
    auto sent = co_await write(pending);
    if (!sent.ok()) co_return error(sent.error());
    pending.clear();
    while (true) {  // wait for the server's go-ahead
      auto response = co_await read_response();
      if (!response.ok()) co_return error(response.error());
      // Only a continuation request permits the literal bytes; sent earlier, they could be read as
      // a new command if the server refuses the literal.
      if (std::holds_alternative<ContinuationRequest>(*response)) break;
      if (auto* untagged = std::get_if<UntaggedResponse>(&*response)) {
        outcome.untagged.push_back(std::move(*untagged));
        continue;
      }
      auto& tagged = std::get<TaggedResponse>(*response);
      // A status with our tag here ends the command early, so the literal and the remaining pieces
      // must not follow.
      if (tagged.tag == tag) co_return error(status_error(tagged.status));
    }
    // The literal starts the next batch; the pieces after it, or the final CRLF, are appended to
    // it.
    pending = piece.bytes;
  }
  pending += "\r\n";
  auto sent = co_await write(pending);
  if (!sent.ok()) co_return error(sent.error());
  auto done = co_await finish(tag, outcome);
  if (!done.ok()) co_return error(done.error());
  co_return outcome;
}

asio::awaitable<Status> ImapSession::login(std::string_view user, std::string_view password) {
  Command login("LOGIN");
  login.string(user).string(password);
  if (login.invalid()) co_return error(*login.invalid());
  auto outcome = co_await execute(login);
  if (!outcome.ok()) co_return error(outcome.error());
  // `finish` notes untagged capabilities but not those in the tagged OK, so they are picked up
  // here.
  note_capabilities(outcome->done);
  if (outcome->done.code && outcome->done.code->name == "CAPABILITY") co_return ok();
  for (const auto& u : outcome->untagged) {
    if (std::holds_alternative<CapabilityData>(u.data)) co_return ok();
  }
  // The answer needs no handling here, since `finish` stores the list as it passes through.
  auto caps = co_await execute(Command("CAPABILITY"));
  if (!caps.ok()) co_return error(caps.error());
  co_return ok();
}

asio::awaitable<Status> ImapSession::idle_start() {
  // A non-empty `idle_tag_` marks an IDLE as running; `idle_done` uses it to decide whether to
  // send DONE.
  idle_tag_ = next_tag();
  auto sent = co_await write(idle_tag_ + " IDLE\r\n");
  if (!sent.ok()) co_return error(sent.error());
  while (true) {
    auto response = co_await read_response();
    if (!response.ok()) co_return error(response.error());
    if (std::holds_alternative<ContinuationRequest>(*response)) co_return ok();
    if (auto* tagged = std::get_if<TaggedResponse>(&*response)) {
      if (tagged->tag != idle_tag_) continue;
      // The server refused, so no IDLE is running and a later `idle_done` sends nothing.
      idle_tag_.clear();
      co_return error(status_error(tagged->status));
    }
    // Untagged data before the go-ahead is old news; the caller re-reads state.
  }
}

// Returns after the first untagged response, so the vector holds one item; more that are already
// buffered wait for the next call. An empty vector means the server ended the IDLE with OK.
asio::awaitable<Result<std::vector<UntaggedResponse>>> ImapSession::idle_wait() {
  std::vector<UntaggedResponse> seen;
  while (seen.empty()) {
    auto response = co_await read_response();
    if (!response.ok()) co_return error(response.error());
    if (auto* untagged = std::get_if<UntaggedResponse>(&*response)) {
      seen.push_back(std::move(*untagged));
    } else if (auto* tagged = std::get_if<TaggedResponse>(&*response)) {
      if (tagged->tag != idle_tag_) continue;
      idle_tag_.clear();  // the server ended the IDLE itself
      if (tagged->status.status != ResponseStatus::ok) co_return error(status_error(tagged->status));
      co_return seen;
    }
  }
  co_return seen;
}

asio::awaitable<Result<std::vector<UntaggedResponse>>> ImapSession::idle_done() {
  // Without a running IDLE, DONE would reach the server as a malformed command.
  if (idle_tag_.empty()) co_return std::vector<UntaggedResponse>{};
  auto sent = co_await write("DONE\r\n");
  if (!sent.ok()) co_return error(sent.error());
  // Cleared before waiting for the status, so a failure in `finish` does not leave the IDLE marked
  // as running. Data that arrives before that status is returned to the caller.
  const std::string tag = std::exchange(idle_tag_, {});
  CommandOutcome outcome;
  auto done = co_await finish(tag, outcome);
  if (!done.ok()) co_return error(done.error());
  co_return std::move(outcome.untagged);
}

}  // namespace norva::imap
