// The application's identity and its per-user directories.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace norva::app {

inline constexpr const char* kProductName = "norva-offline";
inline constexpr const char* kVersion = "4.0.172";
inline constexpr const char* kIdentifier = "com.brantle-software.norva-offline";
inline constexpr const char* kDescription = "norva-offline \u2014 norva-all with full offline mode";
inline constexpr const char* kAssetScheme = "norva";

// The user data directory joined with the application identifier; "unknown
// path" when neither an absolute XDG_DATA_HOME nor a home directory is known.
Result<std::filesystem::path> application_data_dir();

}  // namespace norva::app
