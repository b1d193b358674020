/*
 * Looks the main window up by its label on each use and does nothing to it when it is gone. The
 * three commands run the same lookup, and they answer null when there is no app or window. Popping
 * differs from plain showing in that a mode text decides how strongly the window asks for notice.
 */
#include "app/main_window.hpp"

#include <chrono>
#include <thread>

#include "ipc/dispatcher.hpp"

namespace norva::app {

shell::WindowOptions main_window_options() {
  shell::WindowOptions o;
  o.label = kMainWindow;
  o.page = "index.html";
  o.title = "norva";
  o.width = 1400;
  o.height = 900;
  o.center = true;
  return o;
}

void show_main_window(shell::App& app) {
  shell::Window* w = app.window(kMainWindow);
  if (!w) return;
  w->show();
  w->unminimize();
  w->set_focus();
}

namespace {

// A mode other than "attention" or "focus" just shows and unminimises the window.
void pop_main_window(shell::App& app, const std::string& mode) {
  shell::Window* w = app.window(kMainWindow);
  if (!w) return;
  // A window that is visible but not focused may be covered by others, so it still goes on.
  if (w->is_visible() && w->is_focused()) return;
  w->show();
  w->unminimize();
  if (mode == "attention") {
    w->request_attention();
  } else if (mode == "focus") {
    w->set_focus();
    w->set_always_on_top(true);
    shell::App* handle = &app;
    // The wait has its own thread so that the caller is not held for 600 ms. The window call goes
    // back to the main loop, and the window is looked up again because it may have closed
    // meanwhile. The app must outlive the wait.
    std::thread([handle] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      shell::run_on_main([handle] {
        if (shell::Window* again = handle->window(kMainWindow)) again->set_always_on_top(false);
      });
    }).detach();
  }
}

}  // namespace

void register_window_commands(ipc::Dispatcher& d) {
  d.on("window_show_and_focus", [](const ipc::CallContext& ctx) -> ipc::Reply {
    if (ctx.app) show_main_window(*ctx.app);
    return ipc::Reply::null();
  });
  d.on("window_hide", [](const ipc::CallContext& ctx) -> ipc::Reply {
    shell::Window* w = ctx.app ? ctx.app->window(kMainWindow) : nullptr;
    if (!w) return ipc::Reply::null();
    return w->hide();
  });
  d.on("window_pop", [](const ipc::CallContext& ctx) -> ipc::Reply {
    if (ctx.app) pop_main_window(*ctx.app, ctx.args.text("mode"));
    return ipc::Reply::null();
  });
}

}  // namespace norva::app
