// Test-only: runs the program's native commands without a window, for the
// browser tests. The first line on standard output is {"bridge": script},
// the page's bridge for http pages with this run's token. Then one JSON line
// per call on standard input,
//   {"id":1,"token":"…","cmd":"offline_body_get","args":"{…}"}  (or "bytes": base64)
// is answered {"id":1,"ok":true,"text":"…"} with the text the window shell
// would reply, and events sent to every window are written as
// {"event":"…","payload":…}, the accounts' IMAP events ("imap_event") too.
//
// With --desktop the commands run inside the tests' private desktop (display,
// session bus and keyring), for the secret store and the clipboard.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/ipc_router.hpp"
#include "app/main_window.hpp"
#include "app/startup.hpp"
#include "core/base64.hpp"
#include "core/json/value.hpp"
#include "harness/desktop_session.hpp"
#include "harness/keyring.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/bridge_script.hpp"
#include "shell/window.hpp"

namespace {

using norva::json::Value;

std::mutex out_mutex;

// Replies come from any thread; each line is written whole.
void write_line(const Value& v) {
  std::string text = norva::json::to_text(v) + "\n";
  std::lock_guard<std::mutex> lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

Value payload_value(const norva::ipc::Payload& payload) {
  const auto* args = std::get_if<Value>(&payload);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find("payload");
  return it == args->end() ? Value(nullptr) : *it;
}

// The shell's event commands as the shell answers them; the other shell
// commands are granted plugins that are not built here.
void plugin_call(const std::string& name, const norva::ipc::Payload& payload, const norva::shell::IpcReply& reply) {
  static uint64_t next_listener = 1;
  if (name == "plugin:event|listen") return reply(true, std::to_string(next_listener++));
  if (name == "plugin:event|unlisten") return reply(true, "null");
  if (name == "plugin:event|emit") {
    const auto* args = std::get_if<Value>(&payload);
    std::string event = args && args->is_object() && args->contains("event") && (*args)["event"].is_string()
                            ? (*args)["event"].get<std::string>()
                            : std::string();
    write_line(Value{{"event", event}, {"payload", payload_value(payload)}});
    return reply(true, "null");
  }
  reply(false, norva::ipc::not_available_text(name));
}

void handle_line(norva::ipc::Dispatcher& dispatcher, const std::string& line) {
  Value call = Value::parse(line, nullptr, false);
  if (!call.is_object()) {
    write_line(Value{{"error", "not a JSON object: " + line}});
    return;
  }
  Value id = call.value("id", Value(nullptr));
  norva::shell::IpcReply reply = [id](bool ok, std::string text) {
    write_line(Value{{"id", id}, {"ok", ok}, {"text", std::move(text)}});
  };
  if (call.value("token", "") != norva::shell::Window::bridge_token())
    return reply(false, "IPC refused: only the application's own main frame may call native commands");

  norva::shell::IpcMessage message;
  message.window = norva::app::kMainWindow;
  message.command = call.value("cmd", "");
  if (call.contains("bytes") && call["bytes"].is_string()) {
    auto bytes = norva::base64_decode(call["bytes"].get<std::string>());
    if (!bytes) return reply(false, bytes.error());
    message.bytes.emplace(bytes->begin(), bytes->end());
  } else {
    message.json_args = call.value("args", "");
  }
  auto payload = norva::app::read_call_payload(message);
  if (!payload) return reply(false, payload.error());
  if (message.command.rfind("plugin:", 0) == 0) return plugin_call(message.command, *payload, reply);

  std::string name = message.command;
  auto respond = [reply](const norva::ipc::Reply& r) { reply(r.ok(), r.text()); };
  if (!dispatcher.invoke_handler(
          norva::ipc::Call{message.command, std::move(*payload), message.window, std::move(respond)}))
    reply(false, "Command " + name + " not found");
}

}  // namespace

int main(int argc, char** argv) {
  bool desktop = argc > 1 && std::strcmp(argv[1], "--desktop") == 0;
  if (desktop) {
    for (const auto& [key, value] : norva::testing::desktop_env()) setenv(key.c_str(), value.c_str(), 1);
    norva::testing::use_private_keyring();
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "norva-native-harness: no display\n");
      return 1;
    }
  }
  norva::app::init_offline_store();

  // Never destroyed: a task may still answer while the process ends.
  auto* dispatcher = new norva::ipc::Dispatcher();
  norva::app::register_commands(*dispatcher);
  auto bridge = norva::app::make_bridge_state();
  dispatcher->manage_state(bridge);
  // The accounts' IMAP events reach the pages as the windows get them.
  norva::app::start_bridge(bridge, [](const std::string& event, const std::string& payload) {
    write_line(Value{{"event", event}, {"payload", Value::parse(payload, nullptr, false)}});
  });

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  // Ending by signal runs the destructors that stop the private desktop.
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);

  write_line(Value{{"bridge", norva::shell::bridge_script("http", norva::shell::Window::bridge_token())}});

  // Calls are read beside the loop and run on it, as the window's calls are.
  std::thread reader([dispatcher, loop] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      norva::shell::run_on_main([dispatcher, line] { handle_line(*dispatcher, line); });
    }
    norva::shell::run_on_main([loop] { g_main_loop_quit(loop); });
  });
  reader.detach();

  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
