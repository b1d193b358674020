#include "shell/monitors.hpp"

#include <gtk/gtk.h>

namespace norva::shell {

std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    out.push_back(Monitor{geometry.x, geometry.y, geometry.width, geometry.height, work.x, work.y, work.width,
                          work.height, gdk_monitor_get_scale_factor(m), gdk_monitor_is_primary(m) != 0});
  }
  return out;
}

}  // namespace norva::shell
