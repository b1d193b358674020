/*
 * Wraps a GTK window holding one WebKit view that shows the application's pages. The constructor
 * sets up scripts, message handler and signals before it loads the start page, so the page finds
 * the bridge ready and its first navigation is already watched. Page calls arrive in
 * `WindowSignals::on_message`, are checked, go to the `App` and are answered later on the main
 * thread. Other handlers keep the view on its own origin and send outside links to the
 * `open_external` callback. They all get the `Window` as a raw pointer, so the destructor
 * disconnects them before it releases the objects.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <openssl/rand.h>

#include <cmath>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge_script.hpp"

namespace norva::shell {

namespace {

// The whole text with its length, so that nothing it holds can end it early.
std::string string_property(JSCValue* object, const char* name) {
  // A missing property reads as undefined and, like one of another type, gives an empty string.
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v) g_object_unref(v);
  return out;
}

// Tells an empty string from an absent one, which `string_property` cannot. An empty buffer from
// the page arrives as `bytes: ""` and must still count as binary input.
bool has_string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  bool is_string = v && jsc_value_is_string(v);
  if (v) g_object_unref(v);
  return is_string;
}

bool is_blank(const std::string& uri) { return uri.empty() || uri == "about:blank"; }

// Compares the start of the text only, and is case-sensitive. The application's own scheme and
// `about:` give false.
bool is_external_scheme(const std::string& uri) {
  for (const char* prefix : {"http:", "https:", "mailto:", "tel:"})
    if (uri.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

struct WindowSignals {
  // A close that nobody cancels ends the window: it leaves the application's
  // list at once, so that its label is free for a new one.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<Window*>(self);
    if (!w->handle_close_request()) w->app_.discard_window(w);
    // TRUE keeps GTK from destroying the widget itself. Either `discard_window` has dealt with the
    // window, or the close request was handled and it stays.
    return TRUE;
  }

  // A call from a page: accepted only from the main frame of the
  // application's own pages, which alone hold the bridge token.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* w = static_cast<Window*>(self);
    const char* page = webkit_web_view_get_uri(w->view_);
    bool own_page = page && w->is_own_page(page);
    // The object test comes first because the token is read as a property of the value.
    if (!jsc_value_is_object(value) || !own_page || string_property(value, "token") != Window::bridge_token()) {
      webkit_script_message_reply_return_error_message(
          reply, "IPC refused: only the application's own main frame may call native commands");
      return TRUE;
    }
    IpcMessage message;
    message.window = w->label_;
    message.command = string_property(value, "cmd");
    if (has_string_property(value, "bytes")) {
      gsize len = 0;
      guchar* data = g_base64_decode(string_property(value, "bytes").c_str(), &len);
      message.bytes.emplace(data, data + len);
      g_free(data);
    } else {
      message.json_args = string_property(value, "args");
    }
    // The answer comes after this handler has returned, so reply and context are each held by an
    // extra reference. The callback below releases both, which means `deliver_ipc` must call it
    // exactly once: without a call the page's promise stays pending, and a second call would
    // release them twice.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    w->app_.deliver_ipc(std::move(message), [reply, context](bool ok, std::string text) {
      // WebKit objects belong to the main thread, so the answer is moved there whichever thread
      // calls back.
      run_on_main([reply, context, ok, text = std::move(text)] {
        if (ok) {
          // `text` is already JSON. It goes over as a plain string, and the bridge's `invoke`
          // parses it.
          JSCValue* result = jsc_value_new_string(context, text.c_str());
          webkit_script_message_reply_return_value(reply, result);
          g_object_unref(result);
        } else {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    });
    return TRUE;
  }

  // Links to the outside world open with the desktop's programs, never in a
  // window of the program.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* w = static_cast<Window*>(self);
    // Response decisions are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // A blank window the page writes itself (the print page) may open.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && is_blank(uri)) return FALSE;
    // Mail and telephone addresses have no document to load, so they go to the desktop even
    // without a click. An `https:` navigation that no click started passes here, as it may belong
    // to an embedded frame; for the main frame `on_resource_load_started` stops it.
    bool scheme_only = uri.rfind("mailto:", 0) == 0 || uri.rfind("tel:", 0) == 0;
    // A new window with an address is refused in each case, but only an external address is handed
    // on. A link to an own page that asks for a new window therefore opens nothing.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        (is_external_scheme(uri) && (link_click || scheme_only))) {
      if (is_external_scheme(uri) && w->app_.config().open_external) w->app_.config().open_external(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // The main window never leaves the application. WebKit does not say which
  // frame a navigation decision is for, so the main frame's own loads are
  // watched instead: a document of another origin is stopped when its request
  // starts (the outside world's URLs go to the desktop), and a page that
  // commits all the same (about:blank, which loads nothing) is replaced by
  // the application's own.
  static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                       gpointer self) {
    auto* w = static_cast<Window*>(self);
    // Images, scripts and embedded frames are not the main resource and load undisturbed.
    if (resource != webkit_web_view_get_main_resource(view)) return;
    std::string uri = webkit_web_resource_get_uri(resource);
    if (w->is_own_page(uri) || is_blank(uri)) return;
    webkit_web_view_stop_loading(view);
    if (is_external_scheme(uri) && w->app_.config().open_external) w->app_.config().open_external(uri);
  }

  // The application's own pages may show desktop notifications (new mail);
  // WebKit would refuse every request nobody answers. Other kinds of
  // permission keep that default.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && static_cast<Window*>(self)->is_own_page(uri))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  // Acts at commit, when the view's address is the new document's; a null address counts as
  // foreign. The start page is an own page, so its commit does not trigger another load.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<Window*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && !w->is_own_page(uri ? uri : ""))
      webkit_web_view_load_uri(view, w->start_uri_.c_str());
  }

  // window.open("") from the application's own page: a window of its own
  // whose document the page writes (the print page). Any other address was
  // sent to the desktop by the policy above.
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    auto* w = static_cast<Window*>(self);
    const char* opener = webkit_web_view_get_uri(view);
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Returning null makes `window.open` fail in the page.
    if (!opener || !w->is_own_page(opener) || !is_blank(uri)) return nullptr;
    // It shares the page's content manager; the bridge script stays out of
    // windows with an opener.
    GtkWidget* child = webkit_web_view_new_with_related_view(view);
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(top), 860, 900);
    gtk_window_set_transient_for(GTK_WINDOW(top), GTK_WINDOW(w->window_));
    // The child's handlers also get this `Window` as `self`, so the child must not outlive it. It
    // goes when the destructor destroys the parent.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(top), TRUE);
    gtk_container_add(GTK_CONTAINER(top), child);
    // `load-changed` is left out on purpose of the print page: `on_load_changed` would replace its
    // blank document with the start page.
    g_signal_connect(child, "decide-policy", G_CALLBACK(on_decide_policy), self);
    g_signal_connect(child, "resource-load-started", G_CALLBACK(on_resource_load_started), self);
    // The top-level window appears only once WebKit reports the view ready.
    g_signal_connect(child, "ready-to-show", G_CALLBACK(on_child_ready), top);
    g_signal_connect(child, "close", G_CALLBACK(on_child_close), top);
    return child;
  }

  static void on_child_ready(WebKitWebView*, gpointer top) { gtk_widget_show_all(GTK_WIDGET(top)); }

  static void on_child_close(WebKitWebView*, gpointer top) { gtk_widget_destroy(GTK_WIDGET(top)); }

  // Ends each `evaluate` call: reports exactly once, then deletes the callback that `evaluate` put
  // on the heap. A script that throws gives no value and arrives as an error.
  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<std::function<void(Result<std::string>)>*>(data);
    GError* err = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
    if (!value) {
      (*done)(error(err ? err->message : "evaluation failed"));
      if (err) g_error_free(err);
    } else {
      // JSON has no undefined, so a script that returns nothing yields `null`, as does a value
      // that cannot be written as JSON.
      char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
      (*done)(std::string(json ? json : "null"));
      g_free(json);
      g_object_unref(value);
    }
    delete done;
  }
};

// Made once, on first use, and shared by all windows of the process. The 24 random bytes become 48
// hex digits, high half first: 0x3f gives `3f`. Hex needs no escaping in the bridge script.
const std::string& Window::bridge_token() {
  static const std::string token = [] {
    unsigned char bytes[24];
    // `g_error` ends the process, so a token is never built from bytes that were not filled.
    if (RAND_bytes(bytes, sizeof bytes) != 1) g_error("no random source for the IPC bridge token");
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
      t += hex[b >> 4];
      t += hex[b & 15];
    }
    return t;
  }();
  return token;
}

Window::Window(App& app, const WindowOptions& options) : app_(app), label_(options.label) {
  content_ = webkit_user_content_manager_new();
  auto add_script = [this](const std::string& source) {
    if (source.empty()) return;
    // Injection at document start puts the scripts ahead of the page's own. With null address
    // lists they enter the top frame of any page, which is why the bridge script tests the scheme
    // itself.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  };
  // The bridge comes first so that both init scripts can already use it.
  add_script(bridge_script(app.config().asset_scheme, bridge_token()));
  add_script(app.config().init_script);
  add_script(options.init_script);
  // This name must match the detail of the signal below and the `messageHandlers` entry the bridge
  // script looks up.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "norva", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::norva", G_CALLBACK(WindowSignals::on_message), this);

  // Context and content manager can be set only while the view is constructed, hence
  // `g_object_new`.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "user-content-manager", content_, nullptr));
  // The extra reference keeps the view valid after its window is destroyed, until the destructor
  // has disconnected its signals.
  g_object_ref_sink(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(WindowSignals::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(WindowSignals::on_load_changed), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(WindowSignals::on_permission_request), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(WindowSignals::on_resource_load_started), this);
  g_signal_connect(view_, "create", G_CALLBACK(WindowSignals::on_create), this);
  if (!app.config().cors_allowlist.empty()) {
    std::vector<const gchar*> patterns;
    for (const auto& p : app.config().cors_allowlist) patterns.push_back(p.c_str());
    // WebKit finds the end of the array by this null entry.
    patterns.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view_, patterns.data());
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  if (options.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Stored because `set_size` must later know whether to move the fixed size along.
  resizable_ = options.resizable;
  if (!resizable_) fix_size(options.width, options.height);
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), options.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), options.focus_on_show);
  if (options.always_on_top) set_always_on_top(true);
  // Transparency takes an alpha-capable visual, a window GTK does not paint and a clear view
  // background. The visual must be set before the window is realized, so before the show below.
  // Where the screen has no such visual, the default one stays.
  if (options.transparent) {
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (rgba) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::on_delete), this);

  std::string page = options.page;
  // Drops one leading slash, as the next line adds its own: `/print` and `print` both end in
  // `/print`, and an empty page gives the origin with a bare slash.
  if (!page.empty() && page[0] == '/') page.erase(0, 1);
  start_uri_ = app.origin() + "/" + page;
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  // Showing a window does not show its child, so the view is made visible now even for a hidden
  // window; `show()` then needs only the window.
  gtk_widget_show(GTK_WIDGET(view_));
  if (options.visible) gtk_widget_show(window_);
}

// Destroying the window also destroys the view inside it. The references taken in the constructor
// keep both pointers usable until each is released here, after its handlers are gone.
Window::~Window() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
}

// The added slash makes the whole origin match: one ending in `app` does not accept an address
// that continues as `apple`.
bool Window::is_own_page(const std::string& uri) const { return uri.rfind(app_.origin() + "/", 0) == 0; }

void Window::show() { gtk_widget_show(window_); }

Status Window::hide() {
  gtk_widget_hide(window_);
  return ok();
}

void Window::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }

void Window::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

// Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11.
Status Window::set_position(double x, double y) {
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  return ok();
}

Status Window::set_size(double width, double height) {
  int w = static_cast<int>(std::lround(width));
  int h = static_cast<int>(std::lround(height));
  // Tested after rounding, so 0.4 is refused as 0 while 0.5 passes as 1.
  if (w <= 0 || h <= 0) return error("invalid window size");
  // The new hints go first, since the old equal minimum and maximum would hold the window at its
  // former size.
  if (!resizable_) fix_size(w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  return ok();
}

// A GTK window that is not resizable takes its web view's natural size, so
// the size the program sets is held by equal minimum and maximum hints.
void Window::fix_size(int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// GTK counts in logical pixels: 800 by 600 at scale factor 2 is reported as 1600 by 1200.
PhysicalSize Window::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  auto scale = static_cast<uint32_t>(scale_factor());
  return PhysicalSize{static_cast<uint32_t>(w) * scale, static_cast<uint32_t>(h) * scale};
}

int Window::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

void Window::set_focus() { gtk_window_present(GTK_WINDOW(window_)); }

// Reflects show and hide only; a minimized window still counts as visible.
bool Window::is_visible() const { return gtk_widget_get_visible(window_); }

bool Window::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

// Before the window is realized there is no state to read, and the answer is false.
bool Window::is_minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void Window::request_attention() { gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE); }

void Window::set_always_on_top(bool on) {
  always_on_top_ = on;
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
}

// WebKit runs the script as the body of an async function, so it must use `return` to hand back a
// value, and a returned promise is awaited first. An empty `done` is replaced because
// `on_evaluated` calls it without a test.
void Window::evaluate(const std::string& script, std::function<void(Result<std::string>)> done) {
  if (!done) done = [](const Result<std::string>&) {};
  webkit_web_view_call_async_javascript_function(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 WindowSignals::on_evaluated,
                                                 new std::function<void(Result<std::string>)>(std::move(done)));
}

}  // namespace norva::shell
