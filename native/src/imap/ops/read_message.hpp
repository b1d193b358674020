// Reading one message: from the account's cache when it holds the message's
// list row and bodies, else fetched whole (without marking it seen), parsed,
// its bodies stored in the cache, and answered.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/adapter/message_detail.hpp"
#include "imap/client/response.hpp"

namespace norva::imap {

asio::awaitable<Result<ImapMessageDetail>> get_message(const ImapAdapter& adapter, std::string mailbox,
                                                       std::string uid);

// The message of a FETCH answer with its ENVELOPE: envelope fields, flags,
// and the bodies and attachments of its BODY[] (empty when that does not
// parse). `headers` stays empty.
ImapMessageDetail message_from_fetch(const FetchData& item, std::string mailbox, std::string uid);

}  // namespace norva::imap
