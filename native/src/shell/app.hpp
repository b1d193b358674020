// The window shell: one GTK application with WebKitGTK windows, custom URI
// schemes, the IPC bridge from the pages, events to every window and exit
// requests. Everything here runs on the GTK main thread unless a function says
// it is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace norva::shell {

// One request of a custom URI scheme.
struct SchemeRequest {
  std::string uri;
  std::string path;  // the URI's path, percent-encoded as requested
  std::string method;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // When given, exactly these headers are sent; otherwise the shell's own
  // (access for the application's origin, and its page policy).
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;
};

// Answers one scheme request exactly once; safe from any thread.
using SchemeResponder = std::function<void(Result<SchemeResponse>)>;
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

// One call from a page. The payload is the JSON text of the arguments, or raw
// bytes when the page passed an ArrayBuffer or typed array.
struct IpcMessage {
  std::string window;
  std::string command;
  std::string json_args;
  std::optional<std::vector<uint8_t>> bytes;
};

// Answers one call exactly once: the JSON text of the result, or the plain
// error text. Safe from any thread.
using IpcReply = std::function<void(bool ok, std::string text)>;
using IpcHandler = std::function<void(IpcMessage, IpcReply)>;

struct AppConfig {
  std::string identifier;                   // names the per-user directories
  std::string asset_scheme;                 // pages load from <scheme>://localhost/
  std::vector<std::string> secure_schemes;  // further schemes treated as secure and CORS-enabled
  std::string init_script;                  // shared script run in every page after the bridge
  // Called when an http(s)/mailto/tel navigation leaves the application's
  // pages or asks for a new window; the page never opens it itself.
  std::function<void(const std::string& url)> open_external;
  // URL patterns the pages may read across origins (the user's server).
  std::vector<std::string> cors_allowlist;
  // The default icon of every window: RGBA rows from the top.
  std::vector<uint8_t> icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
};

// Runs `fn` on the GTK main thread; safe from any thread.
void run_on_main(std::function<void()> fn);

// The application data directory for an identifier: the XDG data directory
// (XDG_DATA_HOME when absolute, else ~/.local/share) joined with it.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

class App {
 public:
  // Opens the display and the web context; fails without a display.
  static Result<std::unique_ptr<App>> create(AppConfig config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const { return config_; }
  // The origin of the application's own pages, "<scheme>://localhost".
  std::string origin() const;

  // Registers a custom URI scheme (before the first window).
  void register_uri_scheme(const std::string& scheme, SchemeHandler handler);
  void set_ipc_handler(IpcHandler handler) { ipc_handler_ = std::move(handler); }
  // Called on the main thread for every exit request, before the loop ends.
  void set_exit_requested_handler(std::function<void(int code)> handler) { exit_requested_ = std::move(handler); }

  Result<Window*> create_window(const WindowOptions& options);
  // Takes a closed window out of the list at once and destroys it once the
  // current event has been handled.
  void discard_window(Window* window);
  Window* window(std::string_view label) const;
  std::vector<Window*> windows() const;

  // Trays live as long as the application; looked up by id.
  Tray* add_tray(std::unique_ptr<Tray> tray);
  Tray* tray(std::string_view id) const;

  // Sends an event with a JSON payload to every window (or one); safe from any thread.
  void emit(const std::string& event, const std::string& payload_json);
  void emit_to(const std::string& label, const std::string& event, const std::string& payload_json);

  // Asks the event loop to end with `code`; safe from any thread.
  void request_exit(int code);
  // Runs the event loop until an exit request; answers its code.
  int run();

  // Internal: a message from a page's bridge.
  void deliver_ipc(IpcMessage message, IpcReply reply);
  WebKitWebContext* web_context();

 private:
  explicit App(AppConfig config);
  AppConfig config_;
  IpcHandler ipc_handler_;
  std::function<void(int)> exit_requested_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Tray>> trays_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norva::shell
