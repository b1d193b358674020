/*
 * Builds the list of programs a user can pick from by reading desktop entries, and keeps the last
 * scan in memory. A scan parses each entry, drops repeated programs and sorts by label without
 * regard to case. The configured directories and the cached list are shared between threads and
 * are touched only under one mutex, which is released while the disk is read.
 */
#include "desktop/programs.hpp"

#include <dirent.h>
#include <glib.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "core/file_io.hpp"
#include "core/json/utf8.hpp"
#include "core/user_dirs.hpp"
#include "desktop/file_chooser.hpp"

namespace norva::desktop {

namespace fs = std::filesystem;

namespace {

// The three statics live inside functions so that each is built on first use, whatever the order
// in which other static objects start.
std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}
// Empty until set_application_dirs is called, and the default directories apply for as long as it
// is.
std::optional<std::vector<fs::path>>& configured_dirs() {
  static std::optional<std::vector<fs::path>> dirs;
  return dirs;
}
std::optional<std::vector<InstalledProgram>>& cached_list() {
  static std::optional<std::vector<InstalledProgram>> list;
  return list;
}

std::string trim(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(space);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// Returns none for an entry that is hidden or lacks a name or a command. When a key is repeated
// within the group, the last value counts.
std::optional<InstalledProgram> parse_entry(const std::string& text) {
  bool in_group = false, hidden = false;
  std::string name, exec;
  bool has_name = false, has_exec = false;
  size_t start = 0;
  // The comparison includes the end so that a last line without a newline is read; start then
  // passes the size and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.rfind('[', 0) == 0) {
      // Other groups, such as desktop actions, have Name and Exec keys of their own, which must
      // not replace the main ones.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    // A translated key such as "Name[de]=" does not match, so the label is the untranslated one.
    if (line.rfind("Name=", 0) == 0) {
      name = line.substr(5);
      has_name = true;
    } else if (line.rfind("Exec=", 0) == 0) {
      exec = line.substr(5);
      has_exec = true;
    } else if (line == "NoDisplay=true" || line == "Hidden=true") {
      hidden = true;
    }
  }
  if (hidden || !has_name || !has_exec) return std::nullopt;
  size_t b = exec.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return std::nullopt;
  // Keeps the first word only: "viewer --new %U" gives "viewer". With no space after it, the
  // length runs past the end and substr stops at the end of the text.
  std::string program = exec.substr(b, exec.find_first_of(" \t\r\n\f\v", b) - b);
  return InstalledProgram{program, name, program};
}

std::string lower(const std::string& s) {
  // Needs valid UTF-8, which scan_programs has checked before the entry is parsed. The returned
  // string is GLib's and is freed here.
  gchar* down = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = down;
  g_free(down);
  return out;
}

}  // namespace

std::vector<fs::path> default_application_dirs() {
  std::vector<fs::path> dirs = {"/usr/share/applications", "/usr/local/share/applications",
                                "/var/lib/flatpak/exports/share/applications"};
  if (auto home = home_dir()) dirs.push_back(*home / ".local/share/applications");
  return dirs;
}

void set_application_dirs(std::vector<fs::path> dirs) {
  // Leaves the cached list alone, so new directories take effect at the next scan.
  std::lock_guard<std::mutex> hold(state_mutex());
  configured_dirs() = std::move(dirs);
}

std::vector<InstalledProgram> scan_programs(const std::vector<fs::path>& dirs) {
  std::vector<InstalledProgram> found;
  for (const auto& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    // A directory that is missing or cannot be opened is skipped, as not every system has all of
    // them.
    if (!d) continue;
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      const size_t dot = name.rfind('.');
      // "org.example.App.desktop" passes; a file named just ".desktop" has its dot at 0 and is
      // passed over.
      if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "desktop") continue;
      FileRead read = read_whole_file(dir / name);
      if (read.err != 0 || !json::is_valid_utf8(read.bytes)) continue;
      if (auto program = parse_entry(read.bytes)) found.push_back(std::move(*program));
    }
    closedir(d);
  }
  std::set<std::string> seen;
  std::vector<InstalledProgram> unique;
  unique.reserve(found.size());
  for (auto& p : found)
    if (seen.insert(p.path).second) unique.push_back(std::move(p));
  std::vector<std::pair<std::string, InstalledProgram>> keyed;
  keyed.reserve(unique.size());
  for (auto& p : unique) keyed.emplace_back(lower(p.label), std::move(p));
  // Sorting on a lower-case key computed once per program saves converting labels in each
  // comparison. Equal labels keep the order in which they were found.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InstalledProgram> out;
  out.reserve(keyed.size());
  for (auto& [key, p] : keyed) out.push_back(std::move(p));
  return out;
}

std::vector<InstalledProgram> list_installed_programs(bool refresh) {
  std::vector<fs::path> dirs;
  {
    std::lock_guard<std::mutex> hold(state_mutex());
    if (!refresh && cached_list()) return *cached_list();
    // Copied under the lock so that the scan can use the directories after it is released.
    dirs = configured_dirs().value_or(default_application_dirs());
  }
  // The scan runs without the lock; two scans at once: the later store wins.
  std::vector<InstalledProgram> list = scan_programs(dirs);
  std::lock_guard<std::mutex> hold(state_mutex());
  cached_list() = list;
  return list;
}

json::OrderedValue programs_to_json(const std::vector<InstalledProgram>& programs) {
  json::OrderedValue out = json::OrderedValue::array();
  for (const auto& p : programs) {
    json::OrderedValue item = json::OrderedValue::object();
    item["id"] = p.id;
    item["label"] = p.label;
    item["path"] = p.path;
    item["source"] = "linux-desktop-file";
    out.push_back(std::move(item));
  }
  return out;
}

std::string browse_for_program() { return choose_open_path("Choose program", {{"All files", {"*"}}}).value_or(""); }

}  // namespace norva::desktop
