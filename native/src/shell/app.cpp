/*
 * Runs the shell on GTK and WebKitGTK, with run_on_main as the route by which scheme answers,
 * events and exit requests reach the main thread. App::create checks for a display, then the
 * constructor prepares private directories, builds the web context and registers the configured
 * schemes with a placeholder handler that a later registration replaces. A scheme request goes
 * from WebKit through its SchemeEntry to the handler, and the answer comes back through
 * finish_request. The App owns its windows and trays, and work queued with its pointer needs it
 * alive until that work has run.
 */
#include "shell/app.hpp"

#include <cstdlib>
#include <map>
#include <system_error>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include "core/json/value.hpp"
#include "core/user_dirs.hpp"

namespace norva::shell {

namespace {

gboolean run_function(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Makes the source one-shot; GLib then calls delete_function, which frees the heap copy made in
  // run_on_main.
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// WebKit keeps the address of an entry as callback data, so entries sit behind unique_ptr and a
// later handler is swapped in without moving them.
struct SchemeEntry {
  App* app;
  SchemeHandler handler;
};

// The bridge lives in the top frame of the application's pages, and a child
// frame of the same origin could reach it through `parent`; WebKit does not
// say which frame posted a message. So no script runs in the application's
// pages but the application's own files: a same-origin child (srcdoc or
// about:blank, which inherit this policy, or a page of ours) can run none of
// its own, and any other frame is of another origin and cannot reach the
// bridge. WebAssembly may still be compiled.
constexpr const char* kOwnPagePolicy = "script-src 'self' 'wasm-unsafe-eval'";

void finish_request(WebKitURISchemeRequest* request, const std::string& origin, bool own_page,
                    Result<SchemeResponse> result) {
  if (!result) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, result.error().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  SchemeResponse& r = *result;
  // Copies the body, so the stream stays readable after the result is gone.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, r.status, nullptr);
  if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (r.headers) {
    for (const auto& [name, value] : *r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  } else {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    if (own_page) soup_message_headers_append(headers, "Content-Security-Policy", kOwnPagePolicy);
  }
  // Takes ownership of the headers, which is why they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  SchemeRequest r;
  r.uri = webkit_uri_scheme_request_get_uri(request);
  r.path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  // The handler may answer after this function has returned, so the request is kept alive by a
  // reference. The answer's main-thread step drops it, which is why a second answer would release
  // it twice and a missing one would leak it.
  g_object_ref(request);
  std::string origin = entry->app->origin();
  bool own_page = webkit_uri_scheme_request_get_scheme(request) == entry->app->config().asset_scheme;
  entry->handler(r, [request, origin, own_page](Result<SchemeResponse> result) {
    run_on_main([request, origin, own_page, result = std::move(result)]() mutable {
      finish_request(request, origin, own_page, std::move(result));
      g_object_unref(request);
    });
  });
}

// Created 0700 (parents as the umask has it); an existing one is tightened.
void make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  // mkdir also fails when the directory exists, and chmod then brings its mode to 0700.
  if (::mkdir(dir.c_str(), 0700) != 0) ::chmod(dir.c_str(), 0700);
}

}  // namespace

void run_on_main(std::function<void()> fn) {
  // The context has an owner only while a thread is running or holding it. A call made on the main
  // thread before the loop starts is therefore queued and runs once the loop does, while one made
  // from a loop callback runs before this returns.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_function, new std::function<void()>(std::move(fn)), delete_function);
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto base = find_user_data_dir();
  if (!base) return error("unknown path");
  return *base / std::string(identifier);
}

struct App::Impl {
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool exiting = false;
  std::map<std::string, std::unique_ptr<SchemeEntry>> schemes;
};

Result<std::unique_ptr<App>> App::create(AppConfig config) {
  if (!gtk_init_check(nullptr, nullptr)) return error("failed to initialise GTK: no display");
  return std::unique_ptr<App>(new App(std::move(config)));
}

App::App(AppConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  // Website data (localStorage, IndexedDB) persists under the application
  // data directory; without one the session is ephemeral.
  WebKitWebsiteDataManager* data = nullptr;
  auto dir = app_data_dir(config_.identifier);
  if (dir) {
    // The website data holds the session ids: only the user may read it.
    for (const auto& private_dir : {*dir, *dir / "webview", *dir / "webview-cache"}) make_private_dir(private_dir);
    data = webkit_website_data_manager_new("base-data-directory", (*dir / "webview").c_str(), "base-cache-directory",
                                           (*dir / "webview-cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  impl_->context = webkit_web_context_new_with_website_data_manager(data);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(data);

  register_uri_scheme(config_.asset_scheme, {});
  for (const auto& scheme : config_.secure_schemes) register_uri_scheme(scheme, {});

  if (!config_.icon_rgba.empty()) {
    // The pixbuf uses the pixels in place without copying, so config_.icon_rgba must stay
    // unchanged while the icon is in use. Rows have no padding: a width of 32 gives a stride of
    // 128 bytes, and the buffer must hold that times the height.
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(config_.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, config_.icon_width,
                                 config_.icon_height, config_.icon_width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  impl_->loop = g_main_loop_new(nullptr, FALSE);
}

// Trays and windows go first, while the loop and web context they may depend on still exist.
App::~App() {
  trays_.clear();
  windows_.clear();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
  if (impl_->context) g_object_unref(impl_->context);
}

std::string App::origin() const { return config_.asset_scheme + "://localhost"; }

WebKitWebContext* App::web_context() { return impl_->context; }

void App::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  // A scheme seen for the first time gets an empty pointer here, so the test below separates a
  // first registration from a later one. Only the first reaches WebKit.
  auto& entry = impl_->schemes[scheme];
  if (entry) {
    // Registered as secure up front; the handler arrives later.
    if (handler) entry->handler = std::move(handler);
    return;
  }
  entry = std::make_unique<SchemeEntry>(SchemeEntry{this, std::move(handler)});
  if (!entry->handler)
    entry->handler = [](const SchemeRequest&, const SchemeResponder& respond) {
      respond(error("no handler for this scheme"));
    };
  webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), on_scheme_request, entry.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

Result<Window*> App::create_window(const WindowOptions& options) {
  // Labels must be unique because window() and emit_to() find a window by label and take the first
  // match.
  if (window(options.label)) return error("a window with label `" + options.label + "` already exists");
  windows_.push_back(std::make_unique<Window>(*this, options));
  return windows_.back().get();
}

// Does nothing for a window that is not in the list. The label is free again as soon as this
// returns, though the object still exists until the idle source ends.
void App::discard_window(Window* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != window) continue;
    gtk_widget_hide(window->widget());
    auto* closed = it->release();
    windows_.erase(it);
    // The deletion sits in the destroy notifier rather than the callback, so the window is freed
    // even if the source is removed before it runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer) { return G_SOURCE_REMOVE; }, closed,
        [](gpointer data) { delete static_cast<Window*>(data); });
    return;
  }
}

Window* App::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

Tray* App::add_tray(std::unique_ptr<Tray> tray) {
  trays_.push_back(std::move(tray));
  return trays_.back().get();
}

Tray* App::tray(std::string_view id) const {
  for (const auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

void App::emit(const std::string& event, const std::string& payload_json) {
  // The window list is read inside the queued function, so it is touched on the main thread and
  // includes windows opened since the call.
  run_on_main([this, event, payload_json] {
    for (Window* w : windows()) emit_to(w->label(), event, payload_json);
  });
}

void App::emit_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  run_on_main([this, label, event, payload_json] {
    Window* w = window(label);
    // The window may have closed between the call and this point; the event is then dropped.
    if (!w) return;
    // The name is encoded as a JSON string, but the payload goes into the script as it stands and
    // must already be valid JSON. Event "sync" with payload [1] gives dispatch("sync", [1]). The
    // check in front skips pages that have no bridge.
    std::string name = json::to_text(json::Value(event));
    std::string script = "window.__norvaIpc && window.__norvaIpc.dispatch(" + name + ", " + payload_json + ");";
    webkit_web_view_evaluate_javascript(w->view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void App::request_exit(int code) {
  run_on_main([this, code] {
    if (impl_->exiting) return;
    // Set before the handler is called, so a request made from within the handler is ignored. The
    // first request decides the exit code, and the handler runs once.
    impl_->exiting = true;
    if (exit_requested_) exit_requested_(code);
    impl_->exit_code = code;
    g_main_loop_quit(impl_->loop);
  });
}

int App::run() {
  // A desktop logout or Ctrl+C quits like an exit request, so that the exit
  // handler and the destructors clean up.
  auto on_signal = [](gpointer self) -> gboolean {
    // GLib dispatches this from the main loop, not in signal context, so ordinary code may run
    // here. Keeping the source means a repeated signal during shutdown comes here too and is
    // ignored.
    static_cast<App*>(self)->request_exit(0);
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, on_signal, this);
  guint interrupt = g_unix_signal_add(SIGINT, on_signal, this);
  g_main_loop_run(impl_->loop);
  // Both sources hold a pointer to this App, so they must not outlast the run.
  g_source_remove(term);
  g_source_remove(interrupt);
  return impl_->exit_code;
}

void App::deliver_ipc(IpcMessage message, IpcReply reply) {
  if (!ipc_handler_) {
    reply(false, "Command " + message.command + " not found");
    return;
  }
  ipc_handler_(std::move(message), std::move(reply));
}

}  // namespace norva::shell
