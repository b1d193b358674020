// The user's own directories as the freedesktop conventions name them.
#pragma once

#include <filesystem>
#include <optional>

namespace norva {

// $HOME, else the password database's entry; none when neither names one.
std::optional<std::filesystem::path> home_dir();

// XDG_DATA_HOME when it is an absolute path, else ".local/share" in the home
// directory; none without a home directory.
std::optional<std::filesystem::path> find_user_data_dir();

// The user data directory, "." (the current directory) when there is none.
std::filesystem::path user_data_dir();

}  // namespace norva
