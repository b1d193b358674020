// The message an external account sends, built with GMime: From, To, Cc,
// Subject, In-Reply-To and References, the text (and HTML) body in
// multipart/alternative, the attachments after it in multipart/mixed. Bcc
// recipients are on the envelope only. Formatted once with CR LF line ends:
// the same bytes go to the SMTP server and into Sent.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/records/send_request.hpp"
#include "core/result.hpp"

namespace norva::imap {

struct OutgoingMessage {
  std::string sender;                   // the envelope's reverse path
  std::vector<std::string> recipients;  // To, Cc and Bcc
  std::string bytes;
};

// The errors name the step: "Invalid from: {}", "Invalid to: {}", "Invalid
// cc: {}", "Invalid bcc: {}", "Attachment decode: {}", "Build: {}".
Result<OutgoingMessage> build_outgoing_message(const records::SendRequest& request,
                                               std::chrono::system_clock::time_point now);

}  // namespace norva::imap
