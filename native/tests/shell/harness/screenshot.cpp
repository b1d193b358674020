/*
 * Crops a window out of a capture of the whole private display and measures the saved picture with
 * ImageMagick. It repeats both steps until the picture has enough contrast or the tries run out.
 */
#include "harness/screenshot.hpp"

#include <chrono>
#include <thread>

#include "harness/desktop_session.hpp"
#include "harness/process.hpp"

namespace norva::testing {
bool save_painted_window(const nlohmann::json& state, const std::filesystem::path& shot) {
  std::filesystem::create_directories(shot.parent_path());
  // Builds a WIDTHxHEIGHT+X+Y crop: a state of 800 by 600 at 10, 20 gives "800x560+10+50".
  std::string area = std::to_string(state["width"].get<int>()) + "x" + std::to_string(state["height"].get<int>() - 40) +
                     "+" + std::to_string(state["x"].get<int>()) + "+" + std::to_string(state["y"].get<int>() + 30);
  for (int i = 0; i < 20; ++i) {
    command_output(
        {"/usr/bin/import", "-display", desktop_session().display, "-window", "root", "-crop", area, shot.string()});
    std::string contrast =
        command_output({"/usr/bin/convert", shot.string(), "-format", "%[fx:standard_deviation]", "info:"});
    // Empty output means that no picture could be measured and counts as not painted, which also
    // keeps stod from throwing on it. There are 20 tries, half a second apart.
    if (!contrast.empty() && std::stod(contrast) > 0.05) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

}  // namespace norva::testing
