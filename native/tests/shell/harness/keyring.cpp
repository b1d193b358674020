/*
 * Runs a secret service daemon on the private session bus, with its files in a temporary
 * directory. The constructor writes the keyring files, starts the daemon and returns only once the
 * service name is on the bus. use_private_keyring() keeps that object in a static and then
 * redirects the process's own bus address.
 */
#include "harness/keyring.hpp"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "harness/desktop_session.hpp"
#include "harness/frame_driver.hpp"
#include "harness/process.hpp"

namespace norva::testing {

namespace {

// A failed call leaves owned at FALSE, so an error reads as "not there yet" and the polling goes
// on.
bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  return owned;
}

struct Keyring {
  // Declared before the daemon, so the directory is removed only after the daemon is gone.
  TempDir dir{"norva-keyring"};
  std::unique_ptr<Process> daemon;

  Keyring() {
    // Asking for the session here also completes its static before this one, so at exit the
    // keyring is destroyed first, while its bus still runs.
    const std::string address = desktop_session().bus_address;
    auto keyrings = dir.path() / "data" / "keyrings";
    std::filesystem::create_directories(keyrings);
    std::filesystem::create_directories(dir.path() / "run");
    chmod((dir.path() / "run").c_str(), 0700);
    // The plain (unencrypted) keyring format needs no password and no prompt.
    std::ofstream(keyrings / "login.keyring")
        << "[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n";
    // Names "login" as the default collection. Both files are closed at the end of their
    // statements, so they are complete before the daemon starts and reads them.
    std::ofstream(keyrings / "default") << "login";
    daemon = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address},
                                           {"HOME", dir.path().string()},
                                           {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                           {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                           {"DISPLAY", ""}},
        false);
    // Connects by address because the process's own session bus variable is changed only after
    // this constructor returns.
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    // Waits up to 30 seconds for the name; without this the first secret lookup could run before
    // the service exists.
    if (!bus || !eventually([&] { return name_has_owner(bus, "org.freedesktop.secrets"); })) std::abort();
    g_object_unref(bus);
  }
  ~Keyring() {
    if (daemon) daemon->terminate();
  }
};

}  // namespace

void use_private_keyring() {
  static Keyring keyring;
  // Call this before anything in the process opens GLib's shared session bus, since an existing
  // shared connection keeps its old address.
  setenv("DBUS_SESSION_BUS_ADDRESS", desktop_session().bus_address.c_str(), 1);
}

}  // namespace norva::testing
