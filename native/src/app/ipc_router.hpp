// Routes a page's call: "plugin:" names to the shell's own commands (after
// the permission check), every other name to the program's dispatch.
#pragma once

#include "app/plugins.hpp"
#include "core/result.hpp"
#include "ipc/args.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/app.hpp"

namespace norva::app {

shell::IpcHandler make_ipc_router(ipc::Dispatcher& dispatcher, PluginCommands& plugins);

// A call's arguments: its bytes, or its JSON text read once by the strict
// reader into one value (a key given twice keeps its last value). Text that
// does not read fails with the reader's text.
Result<ipc::Payload> read_call_payload(shell::IpcMessage& message);

}  // namespace norva::app
