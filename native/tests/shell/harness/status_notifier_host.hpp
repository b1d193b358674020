// A stand-in for the desktop's tray host on the private session bus: it owns
// org.kde.StatusNotifierWatcher, records the item that registers, reads the
// item's properties and activates its menu entries through dbusmenu.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace norva::testing {

class StatusNotifierHost {
 public:
  // `refusals`: how many registrations are refused before one is taken.
  explicit StatusNotifierHost(const std::string& bus_address, int refusals = 0);
  ~StatusNotifierHost();

  bool wait_for_item(std::chrono::milliseconds timeout);
  std::string item_text_property(const char* name);
  // Activates the menu entry with this label; false when there is none.
  bool click_menu_item(const std::string& label);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace norva::testing
