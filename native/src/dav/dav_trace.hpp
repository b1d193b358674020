// The DAV trace: "caldav-debug.log" in a directory that only a setting
// names. While it is unset nothing is written anywhere. Entries carry
// lengths of bodies, never a body, a password, a token or a header.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace norva::dav {

inline constexpr const char* kDavTraceFile = "caldav-debug.log";

// None (the default) turns the trace off.
void set_dav_trace_dir(std::optional<std::filesystem::path> dir);
std::optional<std::filesystem::path> dav_trace_dir();

// Appends `entry` (with its own line end) to the trace; failures are ignored.
void caldav_debug_log(std::string_view entry);

}  // namespace norva::dav
