/*
 * Finds the user's directories by falling back from environment variables to the password database
 * and at last to the current directory.
 */
#include "core/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace norva {

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // Holds the strings `entry` points to, so it must live until the returned path is built.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return std::nullopt;
}

std::optional<std::filesystem::path> find_user_data_dir() {
  // An empty or relative value is passed over.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  if (auto home = home_dir()) return *home / ".local/share";
  return std::nullopt;
}

std::filesystem::path user_data_dir() { return find_user_data_dir().value_or("."); }

}  // namespace norva
