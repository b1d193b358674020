// The commands that put messages into an external account: sending
// ("imap_send_message"), saving a draft ("imap_save_draft") and storing a
// ready-made message ("imap_append_message").
#pragma once

#include "ipc/dispatcher.hpp"

namespace norva::accounts {

// Also registers the reader of the "SendRequest" record argument.
void register_send_commands(ipc::Dispatcher& d);

}  // namespace norva::accounts
