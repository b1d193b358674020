// The MIME text of a draft, written by hand so that a saved draft always has
// the same shape: both bodies in base64 inside multipart/alternative, the
// attachments after it in multipart/mixed, and the Bcc line kept.
#pragma once

#include <chrono>
#include <string>

#include "core/records/send_request.hpp"
#include "core/result.hpp"

namespace norva::imap {

// The whole draft, its boundaries, Message-ID and Date taken from `now`.
// Fails when a "message/rfc822" attachment is not base64 ("attachment
// decode: {}"), and when an address or content type holds a line break,
// which would start a header line of its own.
Result<std::string> build_draft_mime(const records::SendRequest& request, std::chrono::system_clock::time_point now);

}  // namespace norva::imap
