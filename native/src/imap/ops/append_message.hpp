// Storing a ready-made message in a mailbox of an external account, with the
// message's own date as its internal date, as when messages move over from
// the groupware server.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::imap {

// The flags as IMAP names them: "Seen", "Answered", "Flagged", "Deleted" and
// "Draft" become system flags, every other text is sent as given.
std::vector<std::string> imap_flag_names(const std::vector<std::string>& flags);

// APPEND in the frame of the adapter; nothing is cached.
asio::awaitable<Status> append_message(const ImapAdapter& adapter, std::string mailbox, std::string raw,
                                       std::vector<std::string> flags);

}  // namespace norva::imap
