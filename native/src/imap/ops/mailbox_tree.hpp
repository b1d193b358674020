// The account's mailbox tree: the flat list of its mailboxes (the cached
// names when the server cannot be reached), its hierarchy delimiter, and
// creating, deleting and renaming mailboxes. Names are taken and sent as the
// server lists them; deleting or renaming forgets the cached rows of the old
// name and of everything below it.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/imap_listing.hpp"
#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/response.hpp"

namespace norva::imap {

// One listed mailbox as the folder tree takes it: attributes as lower-case
// words, the role from them or else from the name, the display name after
// the last "/".
records::ImapMailbox mailbox_from_list(const ListData& listed);
// A mailbox the cache knows by name only.
records::ImapMailbox mailbox_from_name(const std::string& path);

// Never fails: without the server the cached names answer, else nothing.
asio::awaitable<std::vector<records::ImapMailbox>> list_mailboxes(const ImapAdapter& adapter);
// The server's separator; "/" when it names none.
asio::awaitable<Result<std::string>> get_hierarchy_delimiter(const ImapAdapter& adapter);
// Creates and subscribes; a refused subscription is not an error.
asio::awaitable<Status> create_mailbox(const ImapAdapter& adapter, std::string path);
// With `recursive`, every mailbox below `path` goes first, deepest first.
asio::awaitable<Status> delete_mailbox(const ImapAdapter& adapter, std::string path, bool recursive);
asio::awaitable<Status> rename_mailbox(const ImapAdapter& adapter, std::string from, std::string to);

}  // namespace norva::imap
