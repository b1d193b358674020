// The commands that change an external account's mailbox tree and where its
// messages are: listing, creating, deleting and renaming mailboxes, the
// hierarchy delimiter, flags, and moving, copying and deleting messages.
#pragma once

#include "ipc/dispatcher.hpp"

namespace norva::accounts {

void register_mailbox_commands(ipc::Dispatcher& d);

}  // namespace norva::accounts
