// The window shell's own "plugin:" commands that the front end uses: the
// application's version, name and identifier, events between pages, resource
// handles, start at login and the opener. Every call is first checked against
// the permission table; granted commands that are not built answer a text of
// their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/json/value.hpp"
#include "shell/app.hpp"
#include "shell/autostart.hpp"

namespace norva::app {

class PluginCommands {
 public:
  PluginCommands(shell::App& app, shell::Autostart autostart);

  void invoke(const std::string& window, const std::string& name, const json::Value& args, shell::IpcReply reply);

 private:
  shell::App& app_;
  shell::Autostart autostart_;
  std::atomic<uint64_t> next_listener_{1};
};

}  // namespace norva::app
