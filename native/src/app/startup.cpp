/*
 * Brings the desktop program up and keeps it running until its event loop ends. run_program works
 * in a fixed order: shared account state, application context, shell, URI schemes, command
 * dispatcher, then the loop. The window, the tray and the background tasks come later, from
 * setup_app, which runs once as an idle callback inside that loop. One bridge state is shared by
 * the attachment scheme, the commands and the background tasks. A failure of the context, the
 * shell or the setup ends in exit status 101.
 */
#include "app/startup.hpp"

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <optional>

#include "accounts/account_commands.hpp"
#include "accounts/bridge_task.hpp"
#include "accounts/calendar_commands.hpp"
#include "accounts/contacts_commands.hpp"
#include "accounts/ephemeral_imap.hpp"
#include "accounts/mail_commands.hpp"
#include "accounts/send_commands.hpp"
#include "app/assets.hpp"
#include "app/attachment_scheme.hpp"
#include "app/console_log.hpp"
#include "app/context.hpp"
#include "app/imap_event_forwarder.hpp"
#include "app/ipc_router.hpp"
#include "app/main_window.hpp"
#include "app/native_log.hpp"
#include "app/notify_center.hpp"
#include "app/paths.hpp"
#include "app/permissions.hpp"
#include "app/plugins.hpp"
#include "app/tray_menu.hpp"
#include "attachment_text/register_commands.hpp"
#include "desktop/blob_cache.hpp"
#include "desktop/register_commands.hpp"
#include "imap/cache/cache_dir.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"
#include "net/register_commands.hpp"
#include "offline/register_commands.hpp"
#include "offline/store.hpp"
#include "shell/opener.hpp"

namespace norva::app {

namespace {

constexpr size_t kContextStack = 8388608;

// The opener's page script: links meant for a new window, or clicked with
// ctrl or shift, open with the desktop's programs.
constexpr const char* kLinkScript = R"JS((() => {
  // On the window, so that every handler of the page has had its turn.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!link) return;
    const url = new URL(link.href, location.href);
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    if (window.__norvaIpc) window.__norvaIpc.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

// Passed by pointer to the context thread and read back only after the join, so its fields need no
// lock.
struct ContextJob {
  bool fail = false;
  std::optional<AppContext> context;
};

// Thread entry point; the result travels through the job, so the thread's own return value stays
// null. With `fail` set the context is left empty, which the caller reports as a failed build.
void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  if (!job->fail) job->context = build_context();
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack; exits 101 on failure.
std::optional<AppContext> build_context_on_thread(Fault fault) {
  // Lives on this stack frame while the other thread writes to it; the join below must therefore
  // come before any return once the thread has started.
  ContextJob job;
  job.fail = fault == Fault::Context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  // pthread_create returns its error code instead of setting errno, so the injected EAGAIN takes
  // the same path as a real refusal.
  int rc = fault == Fault::ContextThread ? EAGAIN : pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.context) std::fprintf(stderr, "the generated application context failed during creation\n");
  return std::move(job.context);
}

// Unescapes the path before the lookup: "/a%20b.js" is looked up as "/a b.js". GLib answers null
// for a malformed escape such as "%zz", and then the raw path is used.
void serve_front_end(const shell::SchemeRequest& request, const shell::SchemeResponder& respond) {
  char* decoded = g_uri_unescape_string(request.path.c_str(), nullptr);
  std::string path = decoded ? decoded : request.path;
  g_free(decoded);
  ServedAsset asset = serve_asset(path);
  respond(shell::SchemeResponse{200, asset.content_type, std::move(asset.body), std::nullopt});
}

}  // namespace

void register_commands(ipc::Dispatcher& d) {
  register_window_commands(d);
  register_tray_commands(d);
  register_console_log_commands(d);
  register_notify_center_commands(d);
  desktop::register_desktop_commands(d, log_line);
  // The offline and the attachment text commands get the same process-wide store, the one
  // init_offline_store gives its root. The two directories are handed over as functions, so no
  // path is worked out by this call itself.
  offline::register_offline_commands(d, offline::process_offline_store(), application_data_dir, imap::imap_cache_dir);
  attachment_text::register_attachment_text_commands(d, offline::process_offline_store());
  net::register_net_commands(d);
  accounts::register_mail_commands(d);
  accounts::register_account_commands(d);
  accounts::register_send_commands(d);
  accounts::register_ephemeral_imap_commands(d);
  accounts::register_calendar_commands(d);
  accounts::register_contacts_commands(d);
}

void init_offline_store() {
  if (Status root = offline::process_offline_store().init_offline_root(application_data_dir()); !root) {
    std::fprintf(stderr, "[setup] offline_init failed: %s\n", root.error().c_str());
  }
}

std::shared_ptr<accounts::BridgeState> make_bridge_state() {
  auto registry = std::make_shared<accounts::AccountRegistry>();
  // The saved accounts are put into the map before the registry is shared with any command or
  // task.
  accounts::restore_accounts(registry->map, log_line);
  // No receiver yet: events sent before setup subscribes its forwarder reach nobody.
  imap::ImapEventSender events(imap::kImapEventSlots);
  return std::make_shared<accounts::BridgeState>(accounts::BridgeState{registry, events});
}

// Stops at the first failure of the window or the tray and returns it, and run_program turns that
// into exit status 101. The background tasks start last, so a failed setup never starts them.
Status setup_app(shell::App& app, const std::string& tray_library,
                 const std::shared_ptr<accounts::BridgeState>& bridge) {
  // Without a root the offline store refuses its commands; the window still opens.
  init_offline_store();
  auto window = app.create_window(main_window_options());
  if (!window) return error(window.error());
  log_line("SYSTEM", "Window created");
  shell::App* handle = &app;
  (*window)->on_close_requested([handle, w = *window] {
    // Closing only hides while a tray can bring the window back; without
    // one, a hidden window could never return, so closing quits.
    shell::Tray* tray = handle->tray(kTrayId);
    // The tray is looked up at each close rather than captured, because create_tray runs only
    // after this handler is set.
    if (tray && tray->shown()) {
      (void)w->hide();
    } else {
      handle->request_exit(0);
    }
    // The page hears of it too; whatever it does, the decision stands.
    handle->emit_to(w->label(), kCloseRequestedEvent, "null");
    return true;
  });
  if (Status tray = create_tray(app, tray_library); !tray) return tray;
  // Also cleared on an exit request; doing it here as well removes what a run that ended without
  // one left behind.
  desktop::clear_blob_cache();
  start_bridge(bridge,
               [handle](const std::string& event, const std::string& payload) { handle->emit(event, payload); });
  return ok();
}

void start_bridge(const std::shared_ptr<accounts::BridgeState>& bridge, EmitEvent emit) {
  auto executor = ipc::Runtime::instance().executor();
  // Both coroutines are detached: nothing waits for them, and their results are dropped.
  // subscribe() runs here, while the forwarder's arguments are built, not when the forwarder first
  // gets its turn.
  asio::co_spawn(executor, accounts::bridge_task(bridge, bridge->event_sender, log_line), asio::detached);
  asio::co_spawn(executor, imap_event_forwarder(bridge->event_sender.subscribe(), std::move(emit)), asio::detached);
}

int run_program(const StartupOptions& options) {
  log_line("SYSTEM", "norva-all Desktop starting");

  std::shared_ptr<accounts::BridgeState> bridge = make_bridge_state();

  std::optional<AppContext> context = build_context_on_thread(options.fault);
  // The cause has already been printed by build_context_on_thread; here it only becomes the exit
  // status.
  if (!context) return 101;

  shell::AppConfig config;
  config.identifier = context->identifier;
  config.asset_scheme = kAssetScheme;
  config.secure_schemes = {"attachment"};
  config.init_script = kLinkScript;
  // The user's server is chosen at sign-in, so any http(s) origin may answer.
  config.cors_allowlist = {"http://*/*", "https://*/*"};
  // A URL that check_opener_url refuses is dropped silently, and so is a failure to launch the
  // desktop's program.
  config.open_external = [](const std::string& url) {
    if (check_opener_url(url)) (void)shell::open_with_desktop(url);
  };
  config.icon_rgba.assign(context->default_icon.begin(), context->default_icon.end());
  config.icon_width = context->icon_width;
  config.icon_height = context->icon_height;

  auto built = options.fault == Fault::Application ? Result<std::unique_ptr<shell::App>>(error("injected failure"))
                                                   : shell::App::create(std::move(config));
  if (!built) {
    std::fprintf(stderr, "error while building norva-all application: %s\n", built.error().c_str());
    return 101;
  }
  // Refers into `built`, which owns the shell until this function returns, so `built` must not be
  // moved or reset below.
  shell::App& app = **built;
  app.register_uri_scheme(kAssetScheme, serve_front_end);
  app.register_uri_scheme("attachment", on_attachment_request(bridge));

  char exe[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. An error
  // or an empty answer falls back to the bare product name.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : kProductName;
  PluginCommands plugins(app, shell::Autostart(kProductName, program));

  ipc::Dispatcher dispatcher;
  dispatcher.set_app(&app);
  register_commands(dispatcher);
  // Gives the commands the same state that the attachment scheme above and the background tasks
  // use.
  dispatcher.manage_state(bridge);
  // The dispatcher and the plugin commands are locals of this function, which stays in app.run()
  // for as long as calls can arrive from the loop.
  app.set_ipc_handler(make_ipc_router(dispatcher, plugins));
  app.set_exit_requested_handler([](int) { desktop::clear_blob_cache(); });

  // Set inside the loop and read after it, so that a failed setup yields 101 whatever status
  // app.run() returns.
  bool failed_setup = false;
  // Only queues the setup; it runs once app.run() turns the loop. The closure captures locals by
  // reference, which holds because this function does not return before the loop has ended.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<std::function<void()>*>(data);
        (*step)();
        // Removes the source after its single run; GLib then calls the destroy function below,
        // which deletes the heap-allocated closure.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([&] {
        Status setup = options.fault == Fault::Setup ? Status(error("injected failure"))
                                                     : setup_app(app, options.tray_library, bridge);
        if (!setup) {
          std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
          failed_setup = true;
          // Leaves the loop from within; the return that follows keeps on_ready from being called
          // after a failed setup.
          app.request_exit(101);
          return;
        }
        if (options.on_ready) options.on_ready(app);
      }),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  int code = app.run();
  return failed_setup ? 101 : code;
}

}  // namespace norva::app
