// The native log: one time-stamped line per call in "norva-all-shell.log" of
// the temporary directory, emptied at every start; and the epoch clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace norva::app {

// "[hh:mm:ss.mmm] [tag] message\n", local time. The first call opens the
// file; when it cannot be opened the process stops with status 101.
void log_line(std::string_view tag, std::string_view message);

// Milliseconds since 1970-01-01T00:00:00Z; 0 for a clock set before it.
int64_t now_millis();

// The line as written, for a local time of day "hh:mm:ss.mmm".
std::string format_log_line(std::string_view time_of_day, std::string_view tag, std::string_view message);

// Opens the log in `dir`, or under `fallback_dir` when the name in `dir` is a
// symbolic link or belongs to another user. The file is created 0600, never
// through a symlink, and emptied only when it is the user's own.
Result<int> open_log_file(const std::filesystem::path& dir, const std::filesystem::path& fallback_dir);

}  // namespace norva::app
