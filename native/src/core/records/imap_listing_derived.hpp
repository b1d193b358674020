// Values of the IMAP listing records that are derived from what the server
// reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norva::records {

// The last level of a mailbox path: after the last "/", else after the last
// ".", else the whole path.
std::string mailbox_name(std::string_view path);

// The mailbox's role ("inbox", "sent", "drafts", "trash", "junk", "archive",
// "all", "important" or "folder"): from its attributes (lower case, without
// the backslash) when one names a role, else guessed from its path.
std::string mailbox_type(std::string_view path, const std::vector<std::string>& attributes);

// Whether a message's Content-Type marks it as carrying attachments.
bool has_attachments(std::string_view content_type);

}  // namespace norva::records
