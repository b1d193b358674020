// The desktop's file chooser: the XDG desktop portal over the session bus,
// with the zenity program when no portal answers. Blocking: call it from the
// blocking pool, never from the main thread, and never a GTK dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norva::desktop {

// A named filter with its glob patterns.
using FileFilter = std::pair<std::string, std::vector<std::string>>;

// The chosen path; none when the user cancelled or no chooser could be shown.
std::optional<std::string> choose_save_path(const std::string& suggested_name,
                                            const std::optional<std::filesystem::path>& start_dir);
std::optional<std::string> choose_open_path(const std::string& title, const std::vector<FileFilter>& filters);

// The user's download directory from the user-directories file, else the
// home directory, else none.
std::optional<std::filesystem::path> save_start_dir();

}  // namespace norva::desktop
