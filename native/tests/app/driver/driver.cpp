// Test-only driver: runs the whole program and takes commands on standard
// input, one JSON object per line, answering one JSON line each on standard
// output. URLs the program would open are reported instead of launched.
//
//   {"id":1,"op":"eval","window":"main","script":"return document.title"}
//   {"id":2,"op":"state","window":"main"}
//   {"id":3,"op":"close","window":"main"} / "minimize" / "tray"
//   {"id":4,"op":"open","label":"second","page":"index.html"}
//   {"id":5,"op":"clock","advance_ms":120000}   (the notification centre's clock)
//
// The first argument may name a failure to provoke: context-thread, context,
// application, setup; or no-tray-library to run as without a tray library.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/native_log.hpp"
#include "app/notify_center.hpp"
#include "app/startup.hpp"
#include "app/tray_menu.hpp"
#include "core/json/value.hpp"
#include "shell/opener.hpp"

// Last: Xlib defines names such as Status as macros.
#include <gdk/gdkx.h>
#undef Status

namespace {

using norva::json::Value;

void emit_line(const Value& v) {
  std::string text = norva::json::to_text(v) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void handle(norva::shell::App& app, const Value& cmd) {
  Value answer;
  answer["id"] = cmd.value("id", 0);
  std::string op = cmd.value("op", "");
  norva::shell::Window* w = app.window(cmd.value("window", "main"));
  if (op == "eval") {
    if (!w) {
      answer["ok"] = false;
      answer["error"] = "no such window";
      return emit_line(answer);
    }
    w->evaluate(cmd.value("script", ""), [answer](norva::Result<std::string> r) mutable {
      answer["ok"] = r.ok();
      if (r.ok())
        answer["value"] = Value::parse(*r, nullptr, false);
      else
        answer["error"] = r.error();
      emit_line(answer);
    });
    return;
  }
  answer["ok"] = true;
  if (op == "state" && w) {
    answer["visible"] = w->is_visible();
    answer["focused"] = w->is_focused();
    answer["minimized"] = w->is_minimized();
    answer["always_on_top"] = w->is_always_on_top();
    answer["attention"] = gtk_window_get_urgency_hint(GTK_WINDOW(w->widget())) != 0;
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(w->widget()), &width, &height);
    gtk_window_get_position(GTK_WINDOW(w->widget()), &x, &y);
    answer["width"] = width;
    answer["height"] = height;
    answer["x"] = x;
    answer["y"] = y;
    answer["title"] = gtk_window_get_title(GTK_WINDOW(w->widget()));
    answer["decorated"] = gtk_window_get_decorated(GTK_WINDOW(w->widget())) != 0;
    answer["scale"] = w->scale_factor();
    GdkWindow* gdk = gtk_widget_get_window(w->widget());
    answer["xid"] = gdk ? static_cast<uint64_t>(gdk_x11_window_get_xid(gdk)) : 0;
  } else if (op == "clock") {
    // Once a test takes the clock, it stands still between its steps.
    static const int64_t base = norva::app::now_millis();
    static int64_t offset = 0;
    offset += cmd.value("advance_ms", int64_t{0});
    norva::app::set_notify_clock([] { return base + offset; });
  } else if (op == "open") {
    norva::shell::WindowOptions o;
    o.label = cmd.value("label", "");
    o.page = cmd.value("page", "index.html");
    o.title = o.label;
    auto created = app.create_window(o);
    answer["ok"] = created.ok();
  } else if (op == "close" && w) {
    gtk_window_close(GTK_WINDOW(w->widget()));
  } else if (op == "minimize" && w) {
    gtk_window_iconify(GTK_WINDOW(w->widget()));
  } else if (op == "tray") {
    norva::shell::Tray* tray = app.tray(norva::app::kTrayId);
    answer["exists"] = tray != nullptr;
    answer["tooltip"] = tray ? tray->tooltip() : "";
    answer["shown"] = tray && tray->shown();
  } else {
    answer["ok"] = false;
    answer["error"] = "unknown op or window";
  }
  emit_line(answer);
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* app = static_cast<norva::shell::App*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || (condition & (G_IO_HUP | G_IO_ERR))) {
    // The test went away: end like the tray's Quit.
    app->request_exit(0);
    return G_SOURCE_REMOVE;
  }
  if (line) {
    Value cmd = Value::parse(std::string(line, length), nullptr, false);
    g_free(line);
    if (cmd.is_object()) handle(*app, cmd);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  norva::app::StartupOptions options;
  std::string fault = argc > 1 ? argv[1] : "";
  if (fault == "context-thread") options.fault = norva::app::Fault::ContextThread;
  if (fault == "context") options.fault = norva::app::Fault::Context;
  if (fault == "application") options.fault = norva::app::Fault::Application;
  if (fault == "setup") options.fault = norva::app::Fault::Setup;
  if (fault == "no-tray-library") options.tray_library.clear();

  norva::shell::set_launcher([](const std::string& url) -> norva::Status {
    Value v;
    v["opened"] = url;
    emit_line(v);
    return norva::ok();
  });
  options.on_ready = [](norva::shell::App& app) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &app);
    Value ready;
    ready["ready"] = true;
    emit_line(ready);
  };
  int status = norva::app::run_program(options);
  std::fflush(nullptr);
  std::_Exit(status);  // as the program ends: detached tasks are not torn down
}
