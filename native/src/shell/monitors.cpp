/*
 * Turns GDK's monitor objects into plain `Monitor` values, for the whole display, its primary
 * screen or the screen of one window. The values are snapshots and do not follow later changes of
 * the layout.
 */
#include "shell/monitors.hpp"

#include <gtk/gtk.h>

#include "shell/window.hpp"

namespace norva::shell {

namespace {

Monitor describe_monitor(GdkMonitor* m) {
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  return Monitor{geometry.x,
                 geometry.y,
                 geometry.width,
                 geometry.height,
                 work.x,
                 work.y,
                 work.width,
                 work.height,
                 gdk_monitor_get_scale_factor(m),
                 gdk_monitor_is_primary(m) != 0};
}

}  // namespace

// Without a display the list is empty, not an error.
std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    out.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

// A window that was never shown has no GDK window to look up, so the widget is realized first;
// this creates one without putting it on screen.
std::optional<Monitor> monitor_of(const Window& window) {
  GtkWidget* widget = window.widget();
  gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk) : nullptr;
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

}  // namespace norva::shell
