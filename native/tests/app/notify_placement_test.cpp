// Where the notification centre goes, without a screen.
#include "app/notify_placement.hpp"

#include <gtest/gtest.h>

namespace norva::app {
namespace {

// Expected values are logical: position and size are divided by the scale, then 396 comes off the
// right edge and the height plus 56 off the bottom. For wide at scale 2, x = 960 + 1280 - 396 =
// 1844 and y = 0 + 720 - 200 - 56 = 464.
TEST(NotifyPlacement, BottomRightOfTheChosenMonitorWithItsFallbacks) {
  const PhysicalMonitor wide{1920, 0, 2560, 1440, 2};
  const PhysicalMonitor small{0, 0, 1280, 720, 1};
  const struct {
    MonitorChoice monitors;
    double height;
    double x, y;
    std::string line;
  } cases[] = {
      {{wide, small, {small}}, 200, 1844, 464, ""},
      {{std::nullopt, wide, {small}},
       200,
       1844,
       464,
       "[notify_center] reposition fallback: current_monitor None → primary_monitor"},
      {{std::nullopt, std::nullopt, {small, wide}},
       90,
       884,
       574,
       "[notify_center] reposition fallback: primary_monitor None → first available"},
      {{}, 90, 1524, 934, "[notify_center] reposition: no monitors — hard fallback to 1920x1080 bottom-right"},
      // Fractions stay; a monitor left of or above the origin counts signed.
      {{PhysicalMonitor{-1920, -1080, 1920, 1080, 1.5}, std::nullopt, {}},
       250.5,
       -1280 + 1280 - 396.0,
       -720 + 720 - 250.5 - 56,
       ""},
  };
  for (const auto& c : cases) {
    Placement p = place_notify_center(c.monitors, c.height);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.line;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.line;
    // The text is empty only when the current monitor was known; otherwise it tells which fallback
    // was taken.
    EXPECT_EQ(p.fallback, c.line);
  }
}

// Position and size are multiplied by the scale, sign kept: y -10 at scale 2 becomes -20.
TEST(NotifyPlacement, LogicalMonitorsBecomePhysicalAndHeightsAreLimited) {
  shell::Monitor m;
  m.x = 960;
  m.y = -10;
  m.width = 1280;
  m.height = 720;
  m.scale_factor = 2;
  PhysicalMonitor p = physical_monitor(m);
  EXPECT_EQ(p.x, 1920);
  EXPECT_EQ(p.y, -20);
  EXPECT_EQ(p.width, 2560u);
  EXPECT_EQ(p.height, 1440u);
  EXPECT_DOUBLE_EQ(p.scale, 2);

  // Heights are held between 60 and 600: -5 and 30 become 60, 1000 becomes 600, and 250.5 passes
  // unrounded.
  const std::pair<double, double> heights[] = {{30, 60}, {1000, 600}, {250.5, 250.5}, {60, 60}, {-5, 60}};
  for (const auto& [in, out] : heights) EXPECT_DOUBLE_EQ(notify_center_height(in), out) << in;
}

}  // namespace
}  // namespace norva::app
