/*
 * Builds the tray icon with its menu, turns menu choices into window actions or page events, and
 * lets the front end change the tooltip. The tray is registered under kTrayId, and the tooltip
 * commands find it again by that id.
 */
#include "app/tray_menu.hpp"

#include "app/default_icon.hpp"
#include "app/main_window.hpp"
#include "ipc/dispatcher.hpp"

namespace norva::app {

std::string unread_tooltip(uint32_t count) {
  if (count == 0) return "norva-all";
  return "norva-all \u2014 " + std::to_string(count) + " unread";
}

// An id that is not listed, such as the separator's empty one, does nothing.
void on_tray_menu_event(shell::App& app, const std::string& item_id) {
  if (item_id == "tray_open") {
    show_main_window(app);
  } else if (item_id == "tray_compose" || item_id == "tray_settings") {
    show_main_window(app);
    // The item id doubles as the event name, so renaming a menu id also changes what the pages
    // must listen for.
    app.emit(item_id, "null");
  } else if (item_id == "tray_quit") {
    app.request_exit(0);
  }
}

Status create_tray(shell::App& app, const std::string& library) {
  shell::TrayOptions o;
  o.id = kTrayId;
  o.icon_rgba = default_icon_rgba();
  o.icon_width = kIconSize;
  o.icon_height = kIconSize;
  o.tooltip = "norva-all";
  o.library = library;
  o.menu = {{"tray_open", "Open norva-all"},
            {"tray_compose", "Compose new mail"},
            {"tray_settings", "Settings"},
            {"", ""},
            {"tray_quit", "Quit"}};
  shell::App* handle = &app;
  o.on_menu = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
  auto tray = shell::Tray::create(std::move(o));
  if (!tray) return error(tray.error());
  app.add_tray(std::move(*tray));
  return ok();
}

namespace {

ipc::Reply set_tooltip(const ipc::CallContext& ctx, const std::string& text) {
  shell::Tray* tray = ctx.app ? ctx.app->tray(kTrayId) : nullptr;
  // Without an application or a tray the command still succeeds with null, so callers need not
  // know whether a tray exists.
  if (!tray) return ipc::Reply::null();
  return tray->set_tooltip(text);
}

}  // namespace

void register_tray_commands(ipc::Dispatcher& d) {
  d.on("tray_set_unread_count", [](const ipc::CallContext& ctx) -> ipc::Reply {
    return set_tooltip(ctx, unread_tooltip(ctx.args.count("count")));
  });
  d.on("tray_set_tooltip",
       [](const ipc::CallContext& ctx) -> ipc::Reply { return set_tooltip(ctx, ctx.args.text("text")); });
}

}  // namespace norva::app
