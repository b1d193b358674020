// Wires the desktop services' commands into the IPC dispatch.
#pragma once

#include <functional>
#include <string_view>

namespace norva::ipc {
class Dispatcher;
}

namespace norva::desktop {

// `log_line` writes one line of the native log (tag, message) for `js_log`.
void register_desktop_commands(ipc::Dispatcher& d,
                               std::function<void(std::string_view tag, std::string_view message)> log_line);

}  // namespace norva::desktop
