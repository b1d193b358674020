// Where the notification centre sits: the bottom right corner of a monitor,
// computed from the monitor's physical geometry and scale factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/monitors.hpp"

namespace norva::app {

inline constexpr double kNotifyWidth = 380;
inline constexpr double kNotifyInitialHeight = 90;

struct PhysicalMonitor {
  int64_t x = 0, y = 0;  // physical pixels
  uint32_t width = 0, height = 0;
  double scale = 1;
};

PhysicalMonitor physical_monitor(const shell::Monitor& monitor);

struct MonitorChoice {
  std::optional<PhysicalMonitor> current;  // the monitor that holds the window
  std::optional<PhysicalMonitor> primary;
  std::vector<PhysicalMonitor> available;
};

struct Placement {
  double x = 0, y = 0;   // logical pixels
  std::string fallback;  // the line to write when a fallback was taken
};

// Places a window `height` logical pixels high; the work area is not consulted.
Placement place_notify_center(const MonitorChoice& monitors, double height);

// The page's content height limited to 60..600, fractions kept.
double notify_center_height(double requested);

}  // namespace norva::app
