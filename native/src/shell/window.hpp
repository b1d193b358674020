// A top-level window holding one web view with the application's pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace norva::shell {

class App;

struct PhysicalSize {
  uint32_t width = 0, height = 0;
};

struct WindowOptions {
  std::string label;
  std::string page;  // path of the page under the asset scheme, may carry a #fragment
  std::string title;
  int width = 800;  // inner size in logical pixels
  int height = 600;
  bool center = true;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool focus_on_show = true;
  // An RGBA visual with the window and the web view cleared to transparent.
  bool transparent = false;
  std::string init_script;  // this window's own script, after the shared ones
};

class Window {
 public:
  Window(App& app, const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  void show();
  Status hide();
  void unminimize();
  void minimize();
  void set_focus();
  bool is_visible() const;
  bool is_focused() const;
  bool is_minimized() const;
  void request_attention();
  void set_always_on_top(bool on);
  bool is_always_on_top() const { return always_on_top_; }

  // Position and inner size in logical pixels. GTK 3 places and sizes in
  // whole logical pixels, so fractions are rounded to the nearest.
  Status set_position(double x, double y);
  Status set_size(double width, double height);
  // The inner size in physical pixels, and the factor between the two.
  PhysicalSize inner_size() const;
  int scale_factor() const;

  // Evaluates script in the page's main frame; `done` receives the JSON text
  // of the value (or the exception's text). A promise is awaited.
  void evaluate(const std::string& script, std::function<void(Result<std::string>)> done = {});

  // Called for each close request; answer true to cancel the close.
  void on_close_requested(std::function<bool()> handler) { close_handler_ = std::move(handler); }
  bool handle_close_request() { return close_handler_ && close_handler_(); }

  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  App& app() const { return app_; }

  // The bridge's per-process secret; calls without it are refused.
  static const std::string& bridge_token();

 private:
  bool is_own_page(const std::string& uri) const;
  void fix_size(int width, int height);
  App& app_;
  std::string label_;
  std::string start_uri_;  // the page the window opened with
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::function<bool()> close_handler_;
  bool always_on_top_ = false;
  bool resizable_ = true;
  friend struct WindowSignals;
};

}  // namespace norva::shell
