// The permission table for the window shell's own "plugin:" commands,
// resolved from the program's one capability: windows "main" and
// "notify_center", local content only, the default sets of the core modules,
// the opener and start at login.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace norva::app {

struct ModuleGrant {
  std::string_view module;  // as in "plugin:<module>|<command>"
  std::span<const std::string_view> commands;
};

std::span<const ModuleGrant> allowed_commands();
std::span<const std::string_view> granted_windows();
std::span<const std::string_view> opener_allowed_urls();

// Refuses with "Command {} not allowed by ACL" unless a grant applies to the
// calling window. Pages of other origins never reach this check.
Status check_plugin_command(std::string_view full_name, std::string_view window_label);

// Refuses with "Not allowed to open url {}" unless a pattern of the opener's
// scope matches ("*" stands for any run of characters).
Status check_opener_url(std::string_view url);

// Glob match where "*" matches any run of characters, "/" included.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace norva::app
