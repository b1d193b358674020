// The notification centre's window: a borderless panel at the bottom right,
// created hidden on first use, shown as notices arrive and kept away for two
// minutes after the user has closed it; and the commands that drive it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/result.hpp"
#include "shell/app.hpp"

namespace norva::ipc {
class Dispatcher;
}

namespace norva::app {

inline constexpr const char* kNotifyCenterWindow = "notify_center";
inline constexpr int64_t kNotifySuppressMs = 120000;

shell::WindowOptions notify_center_options();

// Main loop only. Creates the hidden window unless it exists.
Status create_notify_center(shell::App& app);
// Places and shows the window, without focus; nothing when there is none.
void show_notify_center(shell::App& app);
// Places the window for a height in logical pixels.
void reposition_notify_center(shell::App& app, double height);

// True unless the user closed the window less than two minutes ago.
bool notify_auto_show_allowed();

// The clock behind the suppression (epoch milliseconds); tests set their own.
void set_notify_clock(std::function<int64_t()> clock);

// The nine notification-centre commands and the item reader.
void register_notify_center_commands(ipc::Dispatcher& d);

}  // namespace norva::app
