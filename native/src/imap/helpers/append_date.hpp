// The INTERNALDATE argument of an APPEND, taken from the message's own Date
// header, so an appended message keeps its date in the mailbox.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::imap {

// "\"01-Dec-2026 10:00:00 +0100\"" (quoted, in the header's own offset), or
// nothing when the first 8 KiB are not UTF-8 or hold no readable Date.
std::optional<std::string> append_internal_date(std::string_view raw_message);

}  // namespace norva::imap
