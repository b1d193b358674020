// The tray icon "main-tray", its menu and the front end's tooltip commands.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "shell/app.hpp"

namespace norva::ipc {
class Dispatcher;
}

namespace norva::app {

inline constexpr const char* kTrayId = "main-tray";

// "norva-all" for 0, else "norva-all — {count} unread".
std::string unread_tooltip(uint32_t count);

// Creates the tray with its menu and registers it with the application.
Status create_tray(shell::App& app, const std::string& library);

void on_tray_menu_event(shell::App& app, const std::string& item_id);

void register_tray_commands(ipc::Dispatcher& d);

}  // namespace norva::app
