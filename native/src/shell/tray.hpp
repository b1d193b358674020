// A status-notifier tray icon with a menu, through libayatana-appindicator3
// loaded at run time. A missing library or tray host is never fatal: the tray
// then simply is not shown, which `shown()` reports.
//
// Ayatana has no tooltip and no left-click signal: the tooltip text goes to
// the indicator's title, and the menu is the way back to the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace norva::shell {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
};

struct TrayOptions {
  std::string id;
  std::vector<uint8_t> icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu;
  // The indicator library to load; empty runs without one.
  std::string library = "libayatana-appindicator3.so.1";
};

struct IndicatorLibrary;

class Tray {
 public:
  static Result<std::unique_ptr<Tray>> create(TrayOptions options);
  ~Tray();

  const std::string& id() const { return id_; }
  Status set_tooltip(const std::string& text);
  const std::string& tooltip() const { return tooltip_; }
  // Whether a tray host shows the icon right now.
  bool shown() const { return connected_; }

 private:
  Tray() = default;
  Status make_indicator();
  void drop_indicator();
  bool tray_host_present() const;
  std::string id_;
  std::string tooltip_;
  std::string icon_dir_;
  std::unique_ptr<IndicatorLibrary> lib_;
  void* indicator_ = nullptr;
  void* menu_ = nullptr;
  void* bus_ = nullptr;  // the session bus, held while the indicator lives
  bool connected_ = false;
  unsigned check_source_ = 0;  // the registration check's timer
  int checks_ = 0;
  std::function<void(const std::string&)> on_menu_;
  std::vector<std::unique_ptr<std::string>> item_ids_;
  friend struct TraySignals;
};

}  // namespace norva::shell
