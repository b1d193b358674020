// Screenshots of the private X display, for tests that keep what a window showed.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace norva::testing {

// Saves the window's area below its title bar (from the driver's state) to
// `shot`, retrying while the web view has not painted yet: a blank area has
// no contrast. Answers whether a painted picture was kept.
bool save_painted_window(const nlohmann::json& state, const std::filesystem::path& shot);

}  // namespace norva::testing
