// Wires the commands of external calendars to the accounts' calendar sides,
// and the diagnostic PROPFIND to the accounts' saved settings.
#pragma once

#include "ipc/dispatcher.hpp"

namespace norva::accounts {

void register_calendar_commands(ipc::Dispatcher& d);

}  // namespace norva::accounts
