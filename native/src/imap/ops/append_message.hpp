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

// APPEND in the frame of the adapter; nothing is cached.
asio::awaitable<Status> append_message(const ImapAdapter& adapter, std::string mailbox, std::string raw,
                                       std::vector<std::string> flags);

}  // namespace norva::imap
