/*
 * Puts text on the desktop clipboard of the default display, or returns an error where there is
 * none.
 */
#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

namespace norva::shell {

Status set_clipboard_text(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return error("clipboard unavailable: no display");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return error("clipboard unavailable");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // A null target list leaves the choice of formats to GTK.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return ok();
}

}  // namespace norva::shell
