// Fetching one part of a message, or the whole raw message: fetched whole
// every time (without marking it seen), never from the cache.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::imap {

// The part's bytes as message_part_content gives them; a UID the mailbox
// does not hold reads as an empty message.
asio::awaitable<Result<std::string>> get_attachment(const ImapAdapter& adapter, std::string mailbox, std::string uid,
                                                    std::string part_id);

}  // namespace norva::imap
