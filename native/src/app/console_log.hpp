// The front end's console log: "console.log" in the "imap-cache" directory of
// the application data directory, moved aside to "console.log.old" once it
// grows beyond 50 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace norva::ipc {
class Dispatcher;
}

namespace norva::app {

inline constexpr uint64_t kConsoleLogLimit = 52428800;

// The path of "console.log" under `app_data_dir`, creating its directory.
Result<std::filesystem::path> console_log_file(const std::filesystem::path& app_data_dir);

// Appends `line` and a line feed, first rotating a file larger than `limit`.
Status console_log_append(const std::filesystem::path& file, std::string_view line, uint64_t limit = kConsoleLogLimit);

void register_console_log_commands(ipc::Dispatcher& d);

}  // namespace norva::app
