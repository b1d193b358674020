/*
 * Creates, places, shows and puts away a single window, found by its label each time. The state
 * shared between the commands is the time of the user's last close: closing stamps it, an explicit
 * open clears it, and notify_auto_show_allowed compares it with the clock. The push and ready
 * commands, kept with the queue, ask that function before they show the window. Showing always
 * places the window first, because putting it away leaves it far off screen.
 */
#include "app/notify_center.hpp"

#include <any>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "app/main_window.hpp"
#include "app/native_log.hpp"
#include "app/notify_placement.hpp"
#include "app/notify_queue.hpp"
#include "app/on_main.hpp"
#include "core/records/notify_item.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/monitors.hpp"

namespace norva::app {

namespace {

constexpr double kOffScreen = -10000;

// 0: the user has not closed the window (or opened it since).
std::atomic<int64_t> user_closed_at{0};

// Guards the clock function, which can be replaced while commands are reading it.
std::mutex clock_mutex;
// Callers must hold clock_mutex while they use the returned reference.
std::function<int64_t()>& clock_function() {
  static std::function<int64_t()> clock = now_millis;
  return clock;
}

// The clock runs with clock_mutex held, so it must not call set_notify_clock or notify_now itself,
// or it would deadlock.
int64_t notify_now() {
  std::lock_guard<std::mutex> hold(clock_mutex);
  return clock_function()();
}

void log_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

shell::Window* notify_window(shell::App& app) { return app.window(kNotifyCenterWindow); }

// Hidden, off screen and minimised, so that no desktop shows it anywhere.
void put_away(shell::Window& w) {
  (void)w.hide();
  (void)w.set_position(kOffScreen, kOffScreen);
  w.minimize();
}

// Without an app this is an error, unlike hiding or resizing, which answer null when there is
// nothing to act on.
ipc::Reply emit_event(const ipc::CallContext& ctx, const std::string& event, const json::Value& payload) {
  if (!ctx.app) return error("the window shell is not running");
  ctx.app->emit(event, json::to_text(payload));
  return ipc::Reply::null();
}

asio::awaitable<ipc::Reply> notify_center_open(ipc::CallContext ctx) {
  // Opening on request lifts the suppression, so later pushes may show the window again at once.
  user_closed_at = 0;
  shell::App* app = ctx.app;
  if (!app) co_return error("the window shell is not running");
  // Creating and showing run as one job on the main loop, and the window is shown just when
  // creation succeeded or it existed already. A creation failure becomes the reply.
  auto open = [app] {
    Status created = create_notify_center(*app);
    if (created) show_notify_center(*app);
    return created;
  };
  Status opened = co_await on_main(std::move(open));
  co_return opened;
}

// Leaves user_closed_at alone, so the next push may bring the window back at once.
// notify_center_user_close is the one that holds it back.
ipc::Reply notify_center_hide(const ipc::CallContext& ctx) {
  shell::Window* w = ctx.app ? notify_window(*ctx.app) : nullptr;
  if (!w) return ipc::Reply::null();
  put_away(*w);
  log_stderr("[notify_center] hide invoked (hide + offscreen + minimize)");
  return ipc::Reply::null();
}

ipc::Reply notify_center_user_close(const ipc::CallContext& ctx) {
  // Stamped before the window is looked up, so the suppression starts even when there is no window
  // to put away.
  user_closed_at = notify_now();
  shell::Window* w = ctx.app ? notify_window(*ctx.app) : nullptr;
  if (!w) return ipc::Reply::null();
  put_away(*w);
  log_stderr("[notify_center] user_close: hide + suppression armed for " + std::to_string(kNotifySuppressMs) + "ms");
  return ipc::Reply::null();
}

ipc::Reply notify_center_resize(const ipc::CallContext& ctx) {
  shell::Window* w = ctx.app ? notify_window(*ctx.app) : nullptr;
  if (!w) return ipc::Reply::null();
  // The limited height is used for both the size and the position. A request of 900 becomes 600 in
  // both, which keeps the bottom edge at its fixed distance from the screen's.
  double height = notify_center_height(ctx.args.number("height"));
  // When sizing fails, the window is not moved for a height it does not have.
  if (Status sized = w->set_size(kNotifyWidth, height); !sized) return sized;
  reposition_notify_center(*ctx.app, height);
  return ipc::Reply::null();
}

// The main window is brought up before the route is sent to the pages. The reply is that of the
// event, so a missing app is reported there.
ipc::Reply notify_center_activate(const ipc::CallContext& ctx) {
  if (ctx.app) show_main_window(*ctx.app);
  return emit_event(ctx, "notify_navigate", ctx.args.text("route"));
}

}  // namespace

shell::WindowOptions notify_center_options() {
  shell::WindowOptions o;
  o.label = kNotifyCenterWindow;
  o.page = "index.html#/notify-center";
  o.title = "norva-all notifications";
  o.width = static_cast<int>(kNotifyWidth);
  o.height = static_cast<int>(kNotifyInitialHeight);
  o.center = false;
  // Starts hidden; show_notify_center makes it visible after placing it.
  o.visible = false;
  o.resizable = false;
  o.decorations = false;
  o.always_on_top = true;
  o.focus_on_show = false;
  o.skip_taskbar = true;
  o.transparent = true;
  // Lets the page's scripts tell this window from the main one, which loads the same index.html.
  o.init_script = "window.__norvaWindowKind = 'notify_center';";
  return o;
}

// All on the main loop, so concurrent pushes and opens create one window.
Status create_notify_center(shell::App& app) {
  if (notify_window(app)) return ok();
  auto created = app.create_window(notify_center_options());
  if (!created) return error(created.error());
  return ok();
}

void show_notify_center(shell::App& app) {
  shell::Window* w = notify_window(app);
  if (!w) return;
  shell::PhysicalSize size = w->inner_size();
  int scale = w->scale_factor();
  // inner_size is in physical pixels and placement takes logical ones: 180 at scale 2 gives 90. A
  // height of 0 falls back to the initial 90, and a scale below 1 counts as 1, which also avoids
  // dividing by zero.
  double height = size.height == 0 ? kNotifyInitialHeight : size.height / static_cast<double>(scale > 0 ? scale : 1);
  reposition_notify_center(app, height);
  w->unminimize();
  w->show();
}

void reposition_notify_center(shell::App& app, double height) {
  shell::Window* w = notify_window(app);
  if (!w) return;
  MonitorChoice choice;
  // The other monitors are looked up just when the window's own is unknown, since
  // place_notify_center prefers the current one anyway.
  if (auto current = shell::monitor_of(*w)) {
    choice.current = physical_monitor(*current);
  } else {
    if (auto primary = shell::primary_monitor()) choice.primary = physical_monitor(*primary);
    for (const auto& m : shell::monitors()) choice.available.push_back(physical_monitor(m));
  }
  Placement place = place_notify_center(choice, height);
  if (!place.fallback.empty()) log_stderr(place.fallback);
  (void)w->set_position(place.x, place.y);
}

bool notify_auto_show_allowed() {
  int64_t closed = user_closed_at.load();
  // Closed at 1000000, the window stays away at 1119999 and may show again from 1120000. The zero
  // test keeps "never closed" apart from a real time, whatever the clock says.
  return closed == 0 || notify_now() - closed >= kNotifySuppressMs;
}

void set_notify_clock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> hold(clock_mutex);
  clock_function() = std::move(clock);
}

void register_notify_center_commands(ipc::Dispatcher& d) {
  // Must be registered for notify_center_push to get its "item" argument as a typed NotifyItem. A
  // value that does not deserialize fails with the reader's text.
  ipc::register_record_reader("NotifyItem", [](const json::Value& v) -> Result<std::any> {
    auto item = records::deserialize_notify_item(v);
    if (!item) return error(item.error());
    return std::any(std::move(*item));
  });
  // These three are coroutines because they may wait for the main loop; the commands below answer
  // directly.
  d.on_async("notify_center_push", notify_center_push);
  d.on_async("notify_center_ready", notify_center_ready);
  d.on_async("notify_center_open", notify_center_open);
  d.on("notify_center_hide", notify_center_hide);
  d.on("notify_center_user_close", notify_center_user_close);
  d.on("notify_center_resize", notify_center_resize);
  d.on("notify_center_activate", notify_center_activate);
  d.on("notify_center_dismiss",
       [](const ipc::CallContext& ctx) { return emit_event(ctx, "notify_center_dismiss", ctx.args.text("id")); });
  d.on("notify_center_clear",
       [](const ipc::CallContext& ctx) { return emit_event(ctx, "notify_center_clear", nullptr); });
}

}  // namespace norva::app
