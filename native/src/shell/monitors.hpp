// The screens of the display, for placing windows.
#pragma once

#include <optional>
#include <vector>

namespace norva::shell {

class Window;

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;  // logical pixels
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  int scale_factor = 1;
  bool primary = false;
};

std::vector<Monitor> monitors();
std::optional<Monitor> primary_monitor();
// The monitor that holds the window (nothing before the display knows one).
std::optional<Monitor> monitor_of(const Window& window);

}  // namespace norva::shell
