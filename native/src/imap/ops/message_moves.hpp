// Moving, copying and deleting messages. A move uses UID MOVE until the
// server refuses it, and from then on copies, flags \Deleted and expunges
// for the rest of the adapter's life. A delete moves the messages to the
// account's trash, or deletes them for good when the account has none or
// they are in the trash already. Moved and deleted messages leave the
// source mailbox's cached rows before the operation answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::imap {

// Whether the IMAP client's wording of a failed UID MOVE, lower-cased, says
// that the server does not know the command.
bool is_move_refusal(std::string_view lowered_error);

// The account's trash mailbox, or none; looked up by one task at a time and
// kept once a listing has answered. A failed lookup is that error, and the
// next call looks again.
asio::awaitable<Result<std::optional<std::string>>> account_trash(ImapAdapter& adapter);

asio::awaitable<Status> move_messages_batch(ImapAdapter& adapter, std::string mailbox, std::vector<std::string> uids,
                                            std::string target);
asio::awaitable<Status> copy_messages_batch(const ImapAdapter& adapter, std::string mailbox,
                                            std::vector<std::string> uids, std::string target);
asio::awaitable<Status> delete_messages_batch(ImapAdapter& adapter, std::string mailbox, std::vector<std::string> uids);

}  // namespace norva::imap
