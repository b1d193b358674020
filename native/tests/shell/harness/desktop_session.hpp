// A private desktop for the tests of one test program: an Xvfb display with a
// window manager and a private D-Bus session bus, started on first use and
// stopped when the program ends.
#pragma once

#include <map>
#include <string>

namespace norva::testing {

struct DesktopSession {
  std::string display;      // ":N"
  std::string bus_address;  // the private session bus
};

const DesktopSession& desktop_session();

// DISPLAY and DBUS_SESSION_BUS_ADDRESS for a child of the session.
std::map<std::string, std::string> desktop_env();

}  // namespace norva::testing
