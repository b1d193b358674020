// "debug.log" beside the IMAP caches: what saving a draft and filing a sent
// copy tried, one plain line per entry, for the user to hand in with a
// report.
#pragma once

#include <filesystem>
#include <string_view>

namespace norva::imap {

// imap-cache/debug.log in the user data directory.
std::filesystem::path debug_log_path();

// Appends `entry` and a newline; the file is made when missing. Failures are
// ignored: the log must never stop an operation.
void write_debug_log(const std::filesystem::path& path, std::string_view entry);

}  // namespace norva::imap
