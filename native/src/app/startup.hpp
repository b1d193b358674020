// Process start-up: the first log line, the application context on its own
// 8 MiB thread, the window shell with its schemes, IPC routing and setup
// hook, and the event loop until an exit request.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "accounts/bridge_state.hpp"
#include "app/imap_event_forwarder.hpp"
#include "core/result.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/app.hpp"

namespace norva::app {

// Failures that tests provoke; the program itself always runs with None.
enum class Fault { None, ContextThread, Context, Application, Setup };

struct StartupOptions {
  Fault fault = Fault::None;
  // The tray's indicator library; empty runs as on a desktop without one.
  std::string tray_library = "libayatana-appindicator3.so.1";
  // Called on the main thread once the setup hook has succeeded.
  std::function<void(shell::App&)> on_ready;
};

// Runs the program; answers the process's exit status.
int run_program(const StartupOptions& options = {});

// Registers every command of the program (also used by the test harness
// that runs them without a window).
void register_commands(ipc::Dispatcher& d);

// The accounts' state the commands share: the saved accounts restored, and
// the sender of their IMAP events.
std::shared_ptr<accounts::BridgeState> make_bridge_state();

// Starts the restored accounts' indexing and IDLE watching, and passes their
// IMAP events to `emit` (the windows, or the test harness's output).
void start_bridge(const std::shared_ptr<accounts::BridgeState>& bridge, EmitEvent emit);

// Sets the offline root in the application data directory; without it the
// offline store refuses its commands, so a failure is only logged.
void init_offline_store();

// The setup hook: offline root, main window, tray, blob cache, the indexing
// pass over the restored accounts with their IDLE watchers, and the
// forwarder of their events to the windows.
Status setup_app(shell::App& app, const std::string& tray_library,
                 const std::shared_ptr<accounts::BridgeState>& bridge);

}  // namespace norva::app
