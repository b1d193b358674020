// Sending from an external account: the message goes out through the
// account's SMTP transport, and afterwards, when asked, the very bytes sent
// are filed in the first Sent mailbox the server accepts. Once the SMTP
// server has the message the send has succeeded; trouble with the copy only
// goes to "debug.log".
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/send_request.hpp"
#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::imap {

// The Sent mailboxes tried, in order.
const std::vector<std::string>& sent_candidates();

asio::awaitable<Status> send_message(ImapAdapter& adapter, records::SendRequest request);

}  // namespace norva::imap
