// Installed programs offered for opening files, read from the freedesktop
// desktop-entry files of the application directories, and the program picker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace norva::desktop {

struct InstalledProgram {
  std::string id;
  std::string label;
  std::string path;
};

// The directories scanned, in order: the system's, the local, Flatpak's
// exports and the user's own. Tests set directories of their own.
std::vector<std::filesystem::path> default_application_dirs();
void set_application_dirs(std::vector<std::filesystem::path> dirs);

// Reads the directories (no recursion); unreadable entries are skipped.
std::vector<InstalledProgram> scan_programs(const std::vector<std::filesystem::path>& dirs);

// The cached list, scanned on first use and again when `refresh` is set.
std::vector<InstalledProgram> list_installed_programs(bool refresh);

// {id, label, path, source} in that order.
json::OrderedValue programs_to_json(const std::vector<InstalledProgram>& programs);

// The picker's chosen path, or the empty text when cancelled.
std::string browse_for_program();

}  // namespace norva::desktop
