/*
 * Turns start-up at login on and off by writing or removing one desktop entry in the user's
 * autostart directory. No state is kept besides that file, so all three operations work out its
 * path afresh through entry_path.
 */
#include "shell/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace norva::shell {

namespace {

// Desktop-entry Exec quoting: the path in double quotes, with the four
// reserved characters escaped.
std::string quoted(const std::string& path) {
  // For example, /opt/a$b becomes "/opt/a\$b", quotes included.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Autostart::Autostart(std::string name, std::filesystem::path program)
    : name_(std::move(name)), program_(std::move(program)) {}

Result<std::filesystem::path> Autostart::entry_path() const {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return error("unknown path");
    base = std::filesystem::path(home) / ".config";
  }
  return base / "autostart" / (name_ + ".desktop");
}

Status Autostart::enable() const {
  auto path = entry_path();
  if (!path) return error(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return error(ec.message());
  // Truncating replaces an older entry, so enabling again updates the program path.
  std::ofstream out(*path, std::ios::trunc);
  out << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << name_ << "\nComment=" << name_
      << " start-up entry\nExec=" << quoted(program_.string()) << "\nStartupNotify=false\nTerminal=false\n";
  // Closing flushes the buffer, so the check below also catches late write errors.
  out.close();
  if (!out) return error("cannot write " + path->string());
  return ok();
}

Status Autostart::disable() const {
  auto path = entry_path();
  if (!path) return error(path.error());
  std::error_code ec;
  // A missing file is not an error here, so disabling twice succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return error(ec.message());
  return ok();
}

bool Autostart::is_enabled() const {
  auto path = entry_path();
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

}  // namespace norva::shell
