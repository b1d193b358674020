// The "attachment" URI scheme: parts of messages in external IMAP accounts,
// addressed as attachment://localhost/imap/<account>/<mailbox...>/<uid>/<part>
// with an optional file name last, which decides the content type. Every
// failure is a 404 whose body is the error text, logged as an "ATTACH" line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "accounts/bridge_state.hpp"
#include "core/result.hpp"
#include "shell/app.hpp"

namespace norva::app {

struct AttachmentAddress {
  std::string account_id;
  std::string mailbox;  // the middle segments joined with "/"
  std::string uid;
  std::string part_id;
  std::string file_name;  // empty in the short form
};

// The request URI read into an address, or the error text the 404 carries.
Result<AttachmentAddress> parse_attachment_uri(std::string_view uri);

// By the file name's extension, in ASCII lower case.
std::string attachment_content_type(std::string_view file_name);

// Status, exactly the scheme's three headers, and the body.
shell::SchemeResponse attachment_response(const Result<std::string>& bytes, std::string_view file_name);

// Answers one request through `respond`; fetches under the account map's
// read lock.
asio::awaitable<void> handle_uri_scheme(std::shared_ptr<accounts::BridgeState> bridge, shell::SchemeRequest request,
                                        shell::SchemeResponder respond);

// The scheme's handler: each request becomes a task of the IPC run time.
shell::SchemeHandler on_attachment_request(std::shared_ptr<accounts::BridgeState> bridge);

}  // namespace norva::app
