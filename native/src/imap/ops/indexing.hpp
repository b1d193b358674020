// The indexing pass of an account: every mailbox's new messages into the
// cache, and cached messages the server no longer holds forgotten. Run at
// start-up for each account, and when an account is added.
#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::imap {

// The number of new summaries stored, or why the pass could not run.
asio::awaitable<Result<uint64_t>> list_mailbox_messages(const ImapAdapter& adapter);

}  // namespace norva::imap
