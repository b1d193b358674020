// Routes a page's call: "plugin:" names to the shell's own commands (after
// the permission check), every other name to the program's dispatch.
#pragma once

#include "app/plugins.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/app.hpp"

namespace norva::app {

shell::IpcHandler make_ipc_router(ipc::Dispatcher& dispatcher, PluginCommands& plugins);

}  // namespace norva::app
