// The main window: its options, bringing it back, and the front end's
// commands that show, hide and pop it.
#pragma once

#include "shell/app.hpp"

namespace norva::ipc {
class Dispatcher;
}

namespace norva::app {

inline constexpr const char* kMainWindow = "main";
// Sent to the page after the frame has handled a close of the main window.
inline constexpr const char* kCloseRequestedEvent = "norva://close-requested";

shell::WindowOptions main_window_options();

// Show, unminimise and focus the window "main" (nothing when there is none).
void show_main_window(shell::App& app);

void register_window_commands(ipc::Dispatcher& d);

}  // namespace norva::app
