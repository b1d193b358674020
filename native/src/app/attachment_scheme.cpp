/*
 * A request is parsed into an account, mailbox, message and part; the attachment is then fetched
 * through that account's adapter and handed to the responder. Parsing splits the path before
 * decoding it, then takes segments off the end, because only the mailbox can span several. Errors
 * from parsing, from the account lookup and from the fetch all go through one helper that logs and
 * answers. The handler runs as a detached coroutine, which leaves the responder as its way to
 * report an outcome.
 */
#include "app/attachment_scheme.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/native_log.hpp"
#include "ipc/runtime.hpp"

namespace norva::app {

namespace {

// The least a URL can hold: "imap", account, one mailbox segment, uid and part id.
constexpr size_t kMinSegments = 5;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hex digits become the byte; anything else is copied. A result
// that is not UTF-8 gives the segment as it stood.
std::string decode_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    // An escape cut off by the end, as in "50%2", fails this test and is copied literally. "%2F"
    // gives 2 and 15, so the byte is 0x2F.
    if (segment[i] == '%' && i + 2 < segment.size()) {
      const int high = hex_value(segment[i + 1]);
      const int low = hex_value(segment[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>((high << 4) | low);
        i += 2;
        continue;
      }
    }
    out += segment[i];
  }
  // GLib counts a NUL byte as invalid; UTF-8 does not.
  std::string checked = out;
  // Done on a copy, so the NUL stays in the result and the later control character check can still
  // see it.
  std::replace(checked.begin(), checked.end(), '\0', ' ');
  if (!g_utf8_validate(checked.data(), static_cast<gssize>(checked.size()), nullptr)) return std::string(segment);
  return out;
}

Result<std::string> url_path(std::string_view uri) {
  GError* err = nullptr;
  const std::string text(uri);
  // The encoded flag keeps escapes as written; otherwise a "%2F" inside a mailbox segment would
  // turn into a separator before the split.
  GUri* parsed =
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &err);
  if (parsed == nullptr) {
    std::string message = err ? err->message : "invalid URL";
    if (err) g_error_free(err);
    return error("bad url: " + message);
  }
  // The path belongs to the GUri, so it is copied before the unref.
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  // Without a leading "/" the URL has an opaque path ("attachment:imap/...").
  if (path.empty() || path.front() != '/') return error("no path");
  return path;
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void fail(const shell::SchemeRequest& request, const shell::SchemeResponder& respond, const std::string& why) {
  log_line("ATTACH", "[attachment-scheme] failed uri=" + request.uri + " err=" + why);
  respond(attachment_response(error(why), ""));
}

}  // namespace

Result<AttachmentAddress> parse_attachment_uri(std::string_view uri) {
  auto path = url_path(uri);
  if (!path) return error(path.error());
  std::vector<std::string> segments;
  std::string_view rest(*path);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    // Empty pieces are dropped, so doubled slashes do not shift the count. Decoding each piece on
    // its own keeps an escaped slash inside its segment.
    if (!piece.empty()) segments.push_back(decode_segment(piece));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (segments.empty()) return error("empty path");
  if (segments.front() != "imap") return error("unknown scheme prefix: " + segments.front());
  const size_t n = segments.size();
  if (n < kMinSegments) return error("imap url too short: " + std::to_string(n) + " segs");

  // The long form ends in a file name, told apart by its ".".
  const bool long_form = n != kMinSegments && segments.back().find('.') != std::string::npos;
  // With exactly five segments the last is the part id, even if it is "1.2".
  // "/imap/a/INBOX/7/2/x.png" has six and a dot at the end, so "x.png" is the file name;
  // "/imap/a/Work/Old/7/2" also has six but no dot there, giving the mailbox "Work/Old".
  AttachmentAddress a;
  if (long_form) {
    a.file_name = segments.back();
    segments.pop_back();
  }
  a.part_id = segments.back();
  segments.pop_back();
  a.uid = segments.back();
  segments.pop_back();
  // At least "imap", the account and one mailbox segment remain at this point: five less two in
  // the short form, six or more less three in the long one.
  a.account_id = segments[1];
  for (size_t i = 2; i < segments.size(); ++i) {
    if (i > 2) a.mailbox += '/';
    a.mailbox += segments[i];
  }

  // What goes to the IMAP server is checked first.
  if (a.uid.empty() || a.uid.find_first_not_of("0123456789") != std::string::npos) {
    return error("uid segment is not a number");
  }
  // Decoding may have produced CR or LF, which end a command line in IMAP.
  if (has_control(a.mailbox)) return error("mailbox segment holds a control character");
  if (has_control(a.part_id)) return error("part id segment holds a control character");
  return a;
}

std::string attachment_content_type(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  // Only the text after the last dot counts; no dot, as with the empty name of the short form,
  // gives the default type.
  const std::string ext = dot == std::string_view::npos ? std::string() : ascii_lower(file_name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "pdf") return "application/pdf";
  if (ext == "txt") return "text/plain";
  if (ext == "htm" || ext == "html") return "text/html";
  return "application/octet-stream";
}

shell::SchemeResponse attachment_response(const Result<std::string>& bytes, std::string_view file_name) {
  shell::SchemeResponse r;
  r.status = bytes ? 200 : 404;
  r.content_type = bytes ? attachment_content_type(file_name) : "text/plain";
  r.body = bytes ? *bytes : bytes.error();
  // "*": the mail frame has an opaque origin and must still load inline images.
  r.headers = std::vector<std::pair<std::string, std::string>>{{"Content-Type", r.content_type},
                                                               {"Cache-Control", "private, max-age=3600"},
                                                               {"Access-Control-Allow-Origin", "*"}};
  return r;
}

asio::awaitable<void> handle_uri_scheme(std::shared_ptr<accounts::BridgeState> bridge, shell::SchemeRequest request,
                                        shell::SchemeResponder respond) {
  auto address = parse_attachment_uri(request.uri);
  if (!address) {
    fail(request, respond, address.error());
    co_return;
  }
  // Own reference to the registry, and with it the lock, for the time this coroutine is suspended.
  std::shared_ptr<accounts::AccountRegistry> registry = bridge->account_map;
  Result<std::string> bytes = error("");
  {
    // Held until the fetch has ended: a registration change waits for it.
    auto hold = co_await registry->lock->read();
    const accounts::AccountEntry* entry = accounts::find_account(registry->map, address->account_id);
    if (entry == nullptr) {
      bytes = error("account " + address->account_id + " not found");
    } else {
      std::shared_ptr<imap::MailBackend> mail = entry->mail;
      auto fetch = mail->get_attachment(address->mailbox, address->uid, address->part_id);
      bytes = co_await std::move(fetch);
    }
  }
  // The read lock is already released here, so answering does not hold up a registration change.
  if (!bytes) {
    fail(request, respond, bytes.error());
    co_return;
  }
  respond(attachment_response(bytes, address->file_name));
}

shell::SchemeHandler on_attachment_request(std::shared_ptr<accounts::BridgeState> bridge) {
  return [bridge = std::move(bridge)](const shell::SchemeRequest& request, shell::SchemeResponder respond) {
    // The coroutine takes the request by value and so has its own copy once this callback has
    // returned.
    asio::co_spawn(ipc::Runtime::instance().executor(), handle_uri_scheme(bridge, request, std::move(respond)),
                   asio::detached);
  };
}

}  // namespace norva::app
