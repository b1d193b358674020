/*
 * Shows a tray icon by driving an indicator library that is looked up at run time. `Tray::create`
 * builds the menu, loads the library, writes the icon to disk and makes the indicator, in that
 * order, since each indicator needs the other three. A timer then remakes the indicator until the
 * library's connection signal reports success or the tries run out. Menu clicks travel through
 * `TraySignals` to the `on_menu` callback with the item's id.
 */
#include "shell/tray.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtk/gtk.h>

namespace norva::shell {

// The few entry points of libayatana-appindicator3 the tray uses.
struct IndicatorLibrary {
  // These signatures must match the library's C functions, because `dlsym` checks no types; the
  // `int` parameters stand for its enums.
  void* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(void*, int) = nullptr;
  void (*set_menu)(void*, GtkMenu*) = nullptr;
  void (*set_title)(void*, const char*) = nullptr;
  void (*set_icon_theme_path)(void*, const char*) = nullptr;
  bool loaded = false;
};

namespace {

// Leaves `loaded` false when the library or any one of the five symbols is missing, so callers
// test a single flag. The handle stays open, as the pointers lead into the library.
IndicatorLibrary load_indicator(const std::string& name) {
  IndicatorLibrary l;
  void* handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return l;
  l.create = reinterpret_cast<decltype(l.create)>(dlsym(handle, "app_indicator_new"));
  l.set_status = reinterpret_cast<decltype(l.set_status)>(dlsym(handle, "app_indicator_set_status"));
  l.set_menu = reinterpret_cast<decltype(l.set_menu)>(dlsym(handle, "app_indicator_set_menu"));
  l.set_title = reinterpret_cast<decltype(l.set_title)>(dlsym(handle, "app_indicator_set_title"));
  l.set_icon_theme_path =
      reinterpret_cast<decltype(l.set_icon_theme_path)>(dlsym(handle, "app_indicator_set_icon_theme_path"));
  l.loaded = l.create && l.set_status && l.set_menu && l.set_title && l.set_icon_theme_path;
  return l;
}

// These two must equal the values in the library's own enums, whose header is not included here.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;
constexpr unsigned kRegistrationCheckSeconds = 3;
constexpr int kRegistrationChecks = 5;

// The icon as a PNG file in a private directory, since the indicator takes
// icons by name.
Result<std::string> write_icon(const TrayOptions& o) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or unset runtime directory falls back to the user's cache directory. The process id
  // keeps two running instances from sharing a directory.
  std::filesystem::path base = runtime && runtime[0] == '/' ? runtime : g_get_user_cache_dir();
  std::filesystem::path dir = base / ("norva-tray-" + std::to_string(getpid()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error("tray icon directory: " + ec.message());
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  // The pixbuf borrows the pixels, so `o` must outlive it. Rows are packed at 4 bytes a pixel: a
  // 32 by 32 icon needs 128 bytes a row and 4096 in all.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(o.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, o.icon_width,
                                               o.icon_height, o.icon_width * 4, nullptr, nullptr);
  GError* err = nullptr;
  // The file is named after the id because `make_indicator` passes that id as the icon name, with
  // this directory as the theme path.
  bool saved = gdk_pixbuf_save(pixbuf, (dir / (o.id + ".png")).c_str(), "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = err ? err->message : "cannot write the tray icon";
    if (err) g_error_free(err);
    return error(text);
  }
  return dir.string();
}

}  // namespace

struct TraySignals {
  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* pair = static_cast<std::pair<Tray*, std::string*>*>(data);
    if (pair->first->on_menu_) pair->first->on_menu_(*pair->second);
  }
  static void free_pair(gpointer data, GClosure*) { delete static_cast<std::pair<Tray*, std::string*>*>(data); }
  static void on_connection(GObject*, gboolean connected, gpointer self) {
    static_cast<Tray*>(self)->connected_ = connected;
  }
  // The indicator library can see a tray host appear before it holds its own
  // bus connection, and then never registers. An indicator that has not
  // registered while a host is on the bus is made again, a few times.
  static gboolean check_registered(gpointer self) {
    auto* tray = static_cast<Tray*>(self);
    // Ticks come every 3 seconds, so tries 1 to 5 fall at about 3 to 15 seconds and the sixth tick
    // ends the timer. The source id is cleared because GLib drops the source on return, and the
    // destructor must not remove it again.
    if (tray->connected_ || ++tray->checks_ > kRegistrationChecks) {
      tray->check_source_ = 0;
      return G_SOURCE_REMOVE;
    }
    if (tray->tray_host_present()) {
      tray->drop_indicator();
      (void)tray->make_indicator();
    }
    return G_SOURCE_CONTINUE;
  }
};

Result<std::unique_ptr<Tray>> Tray::create(TrayOptions options) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->id_ = options.id;
  tray->tooltip_ = options.tooltip;
  tray->on_menu_ = std::move(options.on_menu);

  GtkWidget* menu = gtk_menu_new();
  // Owning the menu here lets it survive `drop_indicator`, so a remade indicator gets the same
  // menu.
  g_object_ref_sink(menu);
  tray->menu_ = menu;
  for (const auto& item : options.menu) {
    GtkWidget* widget =
        item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    if (!widget) return error("cannot create the tray menu item `" + item.id + "`");
    if (!item.id.empty()) {
      // Each id has its own heap string, since the signal data keeps a pointer to it that must
      // stay valid while the vector grows.
      tray->item_ids_.push_back(std::make_unique<std::string>(item.id));
      g_signal_connect_data(widget, "activate", G_CALLBACK(TraySignals::on_activate),
                            new std::pair<Tray*, std::string*>(tray.get(), tray->item_ids_.back().get()),
                            TraySignals::free_pair, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    gtk_widget_show(widget);
  }

  tray->lib_ = std::make_unique<IndicatorLibrary>(load_indicator(options.library));
  const IndicatorLibrary& lib = *tray->lib_;
  // Such a tray has no indicator: `shown()` stays false and `set_tooltip` only stores the text.
  if (!lib.loaded) return tray;  // no tray library: the program runs without a tray
  auto icon_dir = write_icon(options);
  if (!icon_dir) return error(icon_dir.error());
  tray->icon_dir_ = *icon_dir;
  // The bus tells whether a tray host is there; taking it first also has the
  // library's own connection ready sooner.
  GError* bus_error = nullptr;
  // Without a session bus `bus_` stays null. The indicator is still made, but `tray_host_present`
  // then answers false and no remake happens.
  tray->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (bus_error) g_error_free(bus_error);
  if (Status made = tray->make_indicator(); !made) return error(made.error());
  tray->check_source_ = g_timeout_add_seconds(kRegistrationCheckSeconds, TraySignals::check_registered, tray.get());
  return tray;
}

// Needs the loaded library, the menu and the icon directory. The signal is connected before the
// status turns active, so that the first connection report is not missed.
Status Tray::make_indicator() {
  const IndicatorLibrary& lib = *lib_;
  void* indicator = lib.create(id_.c_str(), id_.c_str(), kCategoryApplicationStatus);
  if (!indicator) return error("cannot create the tray icon");
  indicator_ = indicator;
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(TraySignals::on_connection), this);
  lib.set_icon_theme_path(indicator, icon_dir_.c_str());
  lib.set_title(indicator, tooltip_.c_str());
  lib.set_menu(indicator, GTK_MENU(menu_));
  lib.set_status(indicator, kStatusActive);
  return ok();
}

void Tray::drop_indicator() {
  if (!indicator_) return;
  // Disconnecting first keeps a late signal of the old indicator from changing `connected_`.
  g_signal_handlers_disconnect_by_data(indicator_, this);
  g_object_unref(indicator_);
  indicator_ = nullptr;
}

// Asks the bus whether anyone owns the watcher's name. The call blocks the main loop for up to 2
// seconds, and a failure or timeout counts as no host.
bool Tray::tray_host_present() const {
  if (!bus_) return false;
  GVariant* r = g_dbus_connection_call_sync(static_cast<GDBusConnection*>(bus_), "org.freedesktop.DBus",
                                            "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

// The timer goes first so that no check can run on a half-destroyed tray, then the indicator
// before the menu it uses.
Tray::~Tray() {
  if (check_source_) g_source_remove(check_source_);
  drop_indicator();
  if (menu_) {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
  if (bus_) g_object_unref(bus_);
  if (!icon_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(icon_dir_, ec);
  }
}

Status Tray::set_tooltip(const std::string& text) {
  tooltip_ = text;
  if (indicator_) lib_->set_title(indicator_, text.c_str());
  return ok();
}

}  // namespace norva::shell
