/*
 * Computes a position in logical pixels from monitors given in physical ones. physical_monitor
 * scales the shell's geometry up, and place_notify_center picks a monitor and divides by its scale
 * again. It touches no window, so the caller moves the window and writes the fallback line.
 */
#include "app/notify_placement.hpp"

#include <algorithm>

namespace norva::app {

namespace {

constexpr double kRightMargin = 16;
constexpr double kBottomMargin = 16;
constexpr double kBottomBar = 40;
constexpr double kFallbackWidth = 1920;
constexpr double kFallbackHeight = 1080;

}  // namespace

PhysicalMonitor physical_monitor(const shell::Monitor& m) {
  // The shell's values are logical: x 1920 at scale 2 becomes 3840. x and y are widened before
  // multiplying, so large offsets do not overflow an int.
  const int s = m.scale_factor;
  return PhysicalMonitor{int64_t{m.x} * s, int64_t{m.y} * s, static_cast<uint32_t>(m.width * s),
                         static_cast<uint32_t>(m.height * s), static_cast<double>(s)};
}

Placement place_notify_center(const MonitorChoice& monitors, double height) {
  Placement out;
  // Tried in order: current, primary, first available. fallback stays empty for the current
  // monitor, which tells the caller there is nothing to log.
  std::optional<PhysicalMonitor> chosen = monitors.current;
  if (!chosen && monitors.primary) {
    chosen = monitors.primary;
    out.fallback = "[notify_center] reposition fallback: current_monitor None → primary_monitor";
  } else if (!chosen && !monitors.available.empty()) {
    chosen = monitors.available.front();
    out.fallback = "[notify_center] reposition fallback: primary_monitor None → first available";
  }
  if (!chosen) {
    out.fallback = "[notify_center] reposition: no monitors — hard fallback to 1920x1080 bottom-right";
    // For a height of 90 this gives x = 1920 - 380 - 16 = 1524 and y = 1080 - 90 - 16 - 40 = 934.
    out.x = kFallbackWidth - kNotifyWidth - kRightMargin;
    out.y = kFallbackHeight - height - kBottomMargin - kBottomBar;
    return out;
  }
  const PhysicalMonitor& m = *chosen;
  // A monitor at physical x 3840, 3840 wide, at scale 2 gives 1920 + 1920 - 380 - 16 = 3444.
  out.x = static_cast<double>(m.x) / m.scale + m.width / m.scale - kNotifyWidth - kRightMargin;
  out.y = static_cast<double>(m.y) / m.scale + m.height / m.scale - height - kBottomMargin - kBottomBar;
  return out;
}

double notify_center_height(double requested) { return std::min(std::max(requested, 60.0), 600.0); }

}  // namespace norva::app
