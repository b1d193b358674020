// Finding the account's trash mailbox: every mailbox listed, then the
// special-use \Trash attribute, else the first of a fixed list of trash names
// (English and German) that a decoded name equals or ends with after "/" or ".".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/session.hpp"

namespace norva::imap {

// LIST "" "*": every mailbox with its delimiter and attributes.
asio::awaitable<Result<std::vector<ListData>>> imap_list_all(ImapSession& session);

// The trash among listed mailboxes, by name as listed (modified UTF-7), or none.
std::optional<std::string> pick_trash_folder(const std::vector<ListData>& mailboxes);

// The listing in the operation frame, then pick_trash_folder; the frame's
// errors unchanged.
asio::awaitable<Result<std::optional<std::string>>> resolve_trash_folder(const ImapAdapter& adapter);

}  // namespace norva::imap
