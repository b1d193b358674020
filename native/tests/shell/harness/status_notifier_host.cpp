/*
 * Plays the desktop's side of the tray protocol on a given bus, so a test can see the program's
 * tray item and click its menu. A background thread runs a main loop that answers registrations
 * and records the item's bus name and path. The test's thread waits for that record, then makes
 * blocking calls to the item over the same connection. What both threads touch is guarded by the
 * mutex in State.
 */
#include "harness/status_notifier_host.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace norva::testing {

namespace {

// The program answers from its GTK main loop, which a loaded machine can keep
// busy for seconds.
constexpr int kCallTimeoutMs = 30000;

// GDBus checks incoming calls against this description, so on_call sees only the methods and
// argument types declared here.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// The bus, context and loop are set before the thread starts and released after it ends, so they
// are read without the mutex. The members from started down are guarded by m. The handlers receive
// the object's address as their data, so it must outlive the thread.
struct StatusNotifierHost::State {
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  int refusals = 0;
  std::string item_name, item_path;

  static void on_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      // The text is borrowed from params, so it may be used only until the invocation is answered;
      // the signal below is therefore sent before the final reply.
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard<std::mutex> hold(s->m);
      // With refusals at 2, the first two registrations get an error and the third is accepted,
      // which lets a test see whether the program tries again.
      if (s->refusals > 0) {
        --s->refusals;
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
        return;
      }
      // An item may register with an object path or with a bus name. "/org/example/item" sent by
      // ":1.42" is stored as that sender and that path; "org.example.Item" is stored as the name,
      // with the usual path "/StatusNotifierItem".
      if (service[0] == '/') {
        s->item_name = sender;
        s->item_path = service;
      } else {
        s->item_name = service;
        s->item_path = "/StatusNotifierItem";
      }
      g_dbus_connection_emit_signal(c, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
      s->cv.notify_all();
    }
    // Reached for an accepted item and also for RegisterStatusNotifierHost, which is acknowledged
    // without being recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* s = static_cast<State*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::lock_guard<std::mutex> hold(s->m);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    // The list holds at most one entry, the latest registered item, with name and path joined:
    // ":1.42/StatusNotifierItem". Before any registration it is empty.
    if (!s->item_name.empty()) g_variant_builder_add(&b, "s", (s->item_name + s->item_path).c_str());
    return g_variant_builder_end(&b);
  }
};

StatusNotifierHost::StatusNotifierHost(const std::string& bus_address, int refusals)
    : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->refusals = refusals;
  s->bus = g_dbus_connection_new_for_address_sync(bus_address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
  // A private context keeps the handlers on the background thread, so they still answer while the
  // test's thread is blocked in a call.
  s->context = g_main_context_new();
  s->loop = g_main_loop_new(s->context, FALSE);
  s->thread = std::thread([s] {
    // Must come before the registration below: GDBus runs an object's handlers in the context that
    // was the thread's default when the object was registered.
    g_main_context_push_thread_default(s->context);
    static const GDBusInterfaceVTable vtable = {State::on_call, State::on_get, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The object is exported before the name is requested, so a program that reacts to the name
    // appearing finds the watcher ready.
    g_dbus_connection_register_object(s->bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, s, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    GVariant* r =
        g_dbus_connection_call_sync(s->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    {
      std::lock_guard<std::mutex> hold(s->m);
      s->started = true;
    }
    s->cv.notify_all();
    g_main_loop_run(s->loop);
    g_main_context_pop_thread_default(s->context);
  });
  std::unique_lock<std::mutex> lock(s->m);
  // Holds the constructor until the object is exported and the name request has been answered. The
  // flag covers a notification sent before this wait begins.
  s->cv.wait(lock, [s] { return s->started; });
}

// The quit is handed to the loop's own context. The join must come before the releases, because
// the thread uses the bus, the loop and the context until it returns.
StatusNotifierHost::~StatusNotifierHost() {
  State* s = state_.get();
  g_main_context_invoke(
      s->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      s->loop);
  s->thread.join();
  g_dbus_connection_close_sync(s->bus, nullptr, nullptr);
  g_object_unref(s->bus);
  g_main_loop_unref(s->loop);
  g_main_context_unref(s->context);
}

bool StatusNotifierHost::wait_for_item(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->m);
  // Returns at once if an item registered before the call, since the condition is tested first.
  return state_->cv.wait_for(lock, timeout, [this] { return !state_->item_name.empty(); });
}

namespace {

// Returns the value taken out of its variant wrapper, for the caller to release, or null when the
// call fails or times out.
GVariant* item_property(StatusNotifierHost::State* s, const std::string& name, const std::string& path,
                        const char* property) {
  GVariant* r =
      g_dbus_connection_call_sync(s->bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!r) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(r, "(v)", &value);
  g_variant_unref(r);
  return value;
}

// Finds the id of the entry labelled `label` in a dbusmenu layout.
int find_entry(GVariant* layout, const std::string& label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // A layout node is an id, a property dictionary and a list of children. The "@" forms hand over
  // both containers as references, which are released at the end.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
  int found = -1;
  const gchar* text = nullptr;
  // The node itself is tested before its children, and the search stops at the first match. With a
  // root 0 over "Open" 1 and "Quit" 2, looking for "Quit" gives 2; no match gives -1.
  if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
  for (gsize i = 0, n = g_variant_n_children(children); found < 0 && i < n; ++i) {
    // Each child is wrapped in a variant and must be unwrapped first, because the recursive call
    // expects the bare node.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_entry(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

}  // namespace

std::string StatusNotifierHost::item_text_property(const char* name) {
  std::string item_name, item_path;
  {
    // Copies the address and lets go of the mutex before the blocking call. Held for its duration,
    // the mutex would stall a registration arriving meanwhile, and the program might be waiting
    // for that reply.
    std::lock_guard<std::mutex> hold(state_->m);
    item_name = state_->item_name;
    item_path = state_->item_path;
  }
  GVariant* v = item_property(state_.get(), item_name, item_path, name);
  // A marker of its own separates a failed read from a property that is empty or not text, both of
  // which give "".
  if (!v) return "<unreadable>";
  std::string out =
      g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
          ? g_variant_get_string(v, nullptr)
          : "";
  g_variant_unref(v);
  return out;
}

// Works as a tray would: it reads the menu's path from the item, fetches the layout, looks up the
// label's id and sends a click for that id. The answer is false when the layout cannot be read or
// no entry has the label.
bool StatusNotifierHost::click_menu_item(const std::string& label) {
  std::string item_name;
  {
    std::lock_guard<std::mutex> hold(state_->m);
    item_name = state_->item_name;
  }
  std::string menu_path = item_text_property("Menu");
  GVariant* r =
      g_dbus_connection_call_sync(state_->bus, item_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                  "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!r) return false;
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
  int id = find_entry(layout, label);
  g_variant_unref(layout);
  g_variant_unref(r);
  if (id < 0) return false;
  // This call keeps its error, unlike the others, because the kind of failure decides the answer.
  GError* failure = nullptr;
  GVariant* done =
      g_dbus_connection_call_sync(state_->bus, item_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure);
  if (done) {
    g_variant_unref(done);
    return true;
  }
  // An entry that quits the program may take it off the bus before its reply
  // is flushed; the bus then answers NoReply for it, which still means the
  // click arrived.
  bool gone = g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  g_error_free(failure);
  return gone;
}

}  // namespace norva::testing
