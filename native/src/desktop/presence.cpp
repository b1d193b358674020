/*
 * Asks polkit over the system bus whether this process may perform the presence action, which
 * makes the user authenticate. The process is identified by its id, start time and user id, and
 * the start time comes from /proc. The outcome has three forms: true for an authorization, false
 * for a refusal or an absent facility, and an error for other failures of the call.
 */
#include "desktop/presence.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace norva::desktop {

namespace {

// Field 22 of /proc/self/stat, which polkit uses to tell processes apart.
uint64_t process_start_time() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name in field 2 may itself hold spaces and brackets, so the search runs from the
  // end. In "12 (a) b) S 1", the last bracket is the one that closes the name.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping the bracket and the space after it makes the first word field 3, which is why the
  // count below starts at 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return std::stoull(field);
  return 0;
}

// Errors that mean the facility is not there or the user did not pass.
bool is_absence_or_refusal(GError* err) {
  if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND))
    return true;
  // polkit's own errors have no GDBus code to match, so they are told apart by their remote name.
  gchar* remote = g_dbus_error_get_remote_error(err);
  std::string name = remote ? remote : "";
  g_free(remote);
  // Cancelled by the user, or the action's policy is not installed.
  if (name == "org.freedesktop.PolicyKit1.Error.Cancelled") return true;
  return name == "org.freedesktop.PolicyKit1.Error.Failed" &&
         std::string(err->message).find("not registered") != std::string::npos;
}

}  // namespace

Result<bool> verify_user_presence(const std::string& reason) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
  if (!bus) {
    g_error_free(err);
    return false;  // no system bus: no facility
  }
  GVariantBuilder subject;
  // The value types are part of polkit's interface: uint32 for pid, uint64 for start-time and
  // int32 for uid.
  g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&subject, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(getpid())));
  g_variant_builder_add(&subject, "{sv}", "start-time", g_variant_new_uint64(process_start_time()));
  g_variant_builder_add(&subject, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(getuid())));
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&details, "{ss}", "polkit.message", reason.c_str());
  constexpr guint32 kAllowUserInteraction = 1;
  // The call blocks while the user answers, and G_MAXINT turns off the D-Bus time-out that would
  // otherwise cut a slow answer short. Building the parameters consumes both builders, so neither
  // is cleared afterwards.
  GVariant* answer =
      g_dbus_connection_call_sync(bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                  "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization",
                                  g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &subject, kPresenceAction,
                                                &details, kAllowUserInteraction, ""),
                                  G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &err);
  g_object_unref(bus);
  if (!answer) {
    // The error is classified and its text copied before it is freed.
    const bool answered_no = is_absence_or_refusal(err);
    std::string text = err->message;
    g_error_free(err);
    if (answered_no) return false;
    return error(text);
  }
  gboolean authorized = FALSE, challenge = FALSE;
  // GLib writes a full gboolean through each pointer, so these cannot be C++ bools. The null skips
  // the details dictionary.
  g_variant_get(answer, "((bb@a{ss}))", &authorized, &challenge, nullptr);
  g_variant_unref(answer);
  // A challenge left open means no agent could ask the user.
  return authorized == TRUE;
}

}  // namespace norva::desktop
