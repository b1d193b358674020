// The application's default window and tray icon: 32 x 32 RGBA pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace norva::app {

inline constexpr int kIconSize = 32;

// 4096 bytes: rows from the top, red, green, blue, alpha; every pixel opaque.
const std::vector<uint8_t>& default_icon_rgba();

}  // namespace norva::app
