/*
 * Asks the user for a file to open or a place to save, first through the desktop portal on the
 * session bus and, when no portal answers, through the zenity program. Both choosers build the
 * portal's options and pass them to portal_choose, which blocks in a main loop of its own until
 * on_response stores the path and ends the loop. The nested optional keeps "no portal" apart from
 * "cancelled", so a cancelled dialog does not bring up a second one.
 */
#include "desktop/file_chooser.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "core/user_dirs.hpp"

namespace norva::desktop {

namespace fs = std::filesystem;

namespace {

using Choice = std::optional<std::string>;

// Lives on the stack of portal_choose, and the signal handler holds its address, so the
// subscription must end before it goes out of scope.
struct PortalWait {
  GMainLoop* loop = nullptr;
  Choice choice;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* wait = static_cast<PortalWait*>(data);
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  const gchar** uris = nullptr;
  // Code 0 is the portal's success; any other leaves the choice empty. "^a&s" allocates just the
  // array while the strings stay inside results, hence g_free for the array, and results released
  // only after the path is taken. Only the first URI is used, and one that is no local file gives
  // no choice.
  if (response == 0 && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
    if (gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr)) {
      wait->choice = path;
      g_free(path);
    }
  }
  g_free(uris);
  if (results) g_variant_unref(results);
  // Must run on every outcome, cancelling included, or portal_choose would wait forever.
  g_main_loop_quit(wait->loop);
}

// The request object's path the portal will answer on, from our own token.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // The portal builds this path from the caller's bus name without its colon and with dots as
  // underscores: ":1.42" and token "norva7_0" give ".../request/1_42/norva7_0".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Asks the portal; none when no portal answers the call (then another
// chooser is tried), else the user's choice.
std::optional<Choice> portal_choose(const char* method, const std::string& title, GVariantBuilder* options) {
  // Together with the process id it gives each request its own token, also when threads ask at the
  // same time.
  static std::atomic<unsigned> counter{0};
  // Signals are delivered to the context that is the thread's default at subscription, so the push
  // must come before it. With a private context, the wait does not run the caller's other event
  // sources.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::optional<Choice> out;
  GError* err = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err)) {
    const std::string token = "norva" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    PortalWait wait;
    wait.loop = g_main_loop_new(context, FALSE);
    std::string path = request_path(bus, token);
    // Subscribed before the call, since the response could otherwise be sent before anyone
    // listens. It is handled only once the loop below runs.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
    // Building the arguments uses up the options builder, so it must not be cleared on this path.
    // The default timeout covers just the reply with the request's handle, not the time the user
    // spends in the dialog.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
        method, g_variant_new("(ssa{sv})", "", title.c_str(), options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &err);
    if (reply) {
      const gchar* handle = nullptr;
      g_variant_get(reply, "(&o)", &handle);
      if (path != handle) {  // a portal older than the handle token
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        subscription = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop",
                                                          "org.freedesktop.portal.Request", "Response", handle, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
      }
      // handle points into the reply, so the reply is released only after its last use.
      g_variant_unref(reply);
      g_main_loop_run(wait.loop);
      // Sets the outer optional even when the choice is empty, which tells the caller that the
      // portal did answer.
      out = wait.choice;
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_loop_unref(wait.loop);
    g_object_unref(bus);
  } else {
    // Without a bus nothing has consumed the builder, so its memory is freed here.
    g_variant_builder_clear(options);
  }
  if (err) g_error_free(err);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return out;
}

// The arguments are complete before their pointers are collected, because a later insertion could
// move the strings. No shell is involved, so spaces and quotes in names need no escaping.
Choice run_zenity(std::vector<std::string> args) {
  args.insert(args.begin(), {"zenity", "--file-selection"});
  std::vector<gchar*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  const bool ran =
      g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, nullptr);
  Choice choice;
  // A non-zero exit, as after a cancel, gives no choice, the same as a program that could not be
  // started.
  if (ran && g_spawn_check_wait_status(status, nullptr) && out) {
    std::string path = out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) choice = path;
  }
  g_free(out);
  return choice;
}

}  // namespace

// Takes the first usable download entry of user-dirs.dirs, else the home directory. With home
// /home/u, the line XDG_DOWNLOAD_DIR="$HOME/Downloads" gives /home/u/Downloads. A relative
// XDG_CONFIG_HOME is ignored in favour of ".config".
std::optional<fs::path> save_start_dir() {
  std::optional<fs::path> home = home_dir();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::optional<fs::path> config_dir;
  if (config && config[0] == '/')
    config_dir = config;
  else if (home)
    config_dir = *home / ".config";
  if (config_dir) {
    std::ifstream in(*config_dir / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
      const std::string key = "XDG_DOWNLOAD_DIR=\"";
      // The key ends in the opening quote and has 18 characters, so a line needs at least 19 to
      // have a closing quote as well. With 18, the one quote would serve as both and the length
      // below would wrap around.
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME", 0) == 0 && home) return fs::path(home->string() + value.substr(5));
      if (!value.empty() && value[0] == '/') return fs::path(value);
    }
  }
  return home;
}

Choice choose_save_path(const std::string& suggested_name, const std::optional<fs::path>& start_dir) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(suggested_name.c_str()));
  // Sent as bytes and not as a string, because a directory name need not be valid UTF-8.
  if (start_dir)
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(start_dir->c_str()));
  if (auto answered = portal_choose("SaveFile", "", &options)) return *answered;
  // zenity takes the folder and the suggested name as one path, where the portal has two options.
  std::string initial = start_dir ? (*start_dir / suggested_name).string() : suggested_name;
  return run_zenity({"--save", "--confirm-overwrite", "--filename=" + initial});
}

// Builds the filters for both choosers in one pass: "Images" with "*.png" and "*.jpg" becomes a
// portal entry with two globs and zenity's "Images | *.png *.jpg".
Choice choose_open_path(const std::string& title, const std::vector<FileFilter>& filters) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
  std::vector<std::string> zenity_args = {"--title=" + title};
  for (const auto& [name, patterns] : filters) {
    GVariantBuilder globs;
    g_variant_builder_init(&globs, G_VARIANT_TYPE("a(us)"));
    std::string zenity_filter = name + " |";
    for (const auto& p : patterns) {
      // The 0 marks the entry as a glob pattern; the portal uses 1 for a MIME type.
      g_variant_builder_add(&globs, "(us)", 0u, p.c_str());
      zenity_filter += " " + p;
    }
    // Adding the entry consumes globs, which is why each filter starts a new builder.
    g_variant_builder_add(&list, "(sa(us))", name.c_str(), &globs);
    zenity_args.push_back("--file-filter=" + zenity_filter);
  }
  g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&list));
  if (auto answered = portal_choose("OpenFile", title, &options)) return *answered;
  return run_zenity(zenity_args);
}

}  // namespace norva::desktop
