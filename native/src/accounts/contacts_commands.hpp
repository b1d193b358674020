// Wires the commands of external address books to the accounts' contacts
// sides.
#pragma once

#include "ipc/dispatcher.hpp"

namespace norva::accounts {

void register_contacts_commands(ipc::Dispatcher& d);

}  // namespace norva::accounts
