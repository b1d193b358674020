/*
 * Brings up the display, the bus and the window manager once per process and hands out their
 * addresses. Both public functions go through running(), whose first call starts the children;
 * later calls only read the stored session. The children live in a static object, so they are
 * stopped when the program exits normally.
 */
#include "harness/desktop_session.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "harness/process.hpp"

namespace norva::testing {

namespace {

struct Running {
  DesktopSession session;
  std::unique_ptr<Process> xvfb, window_manager, bus;
  ~Running() {
    // Children first, the display last.
    if (window_manager) window_manager->terminate();
    if (bus) bus->terminate();
    if (xvfb) xvfb->terminate();
  }
};

// The X server picks a free display number and reports it, so that line must be read before the
// window manager can be given its DISPLAY. An empty line means the server did not come up.
void start(Running& s) {
  std::string number = start_and_read_fd_line(
      {"/usr/bin/Xvfb", "-displayfd", "@FD@", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, s.xvfb);
  if (number.empty()) std::abort();
  s.session.display = ":" + number;
  s.session.bus_address =
      start_and_read_fd_line({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=@FD@"}, {}, s.bus);
  s.window_manager =
      std::make_unique<Process>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                std::map<std::string, std::string>{{"DISPLAY", s.session.display}}, false);
  usleep(300000);  // let the window manager take the screen
}

Running& running() {
  static Running r;
  // A second static makes start() run exactly once, even with several threads calling, and only
  // after r is fully built.
  static const bool started = (start(r), true);
  (void)started;
  return r;
}

}  // namespace

const DesktopSession& desktop_session() { return running().session; }

std::map<std::string, std::string> desktop_env() {
  const DesktopSession& s = desktop_session();
  // An empty WAYLAND_DISPLAY removes the variable from the child, which keeps toolkits on the X
  // display.
  return {{"DISPLAY", s.display}, {"DBUS_SESSION_BUS_ADDRESS", s.bus_address}, {"WAYLAND_DISPLAY", ""}};
}

}  // namespace norva::testing
