/*
 * Passes URLs to one process-wide launcher, which a mutex guards and `set_launcher` can swap.
 */
#include "shell/opener.hpp"

#include <mutex>

#include <gio/gio.h>

namespace norva::shell {

namespace {

std::mutex& launcher_mutex() {
  static std::mutex m;
  return m;
}

Launcher& launcher() {
  static Launcher l = [](const std::string& url) -> Status {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return ok();
    std::string text = err ? err->message : "cannot open " + url;
    if (err) g_error_free(err);
    return error(text);
  };
  return l;
}

}  // namespace

Status open_with_desktop(const std::string& url) {
  Launcher l;
  {
    // Only the copy is made under the lock. The call runs outside it, so a slow launch blocks
    // nobody and a launcher may itself call `set_launcher`.
    std::lock_guard<std::mutex> hold(launcher_mutex());
    l = launcher();
  }
  return l(url);
}

void set_launcher(Launcher l) {
  std::lock_guard<std::mutex> hold(launcher_mutex());
  launcher() = std::move(l);
}

}  // namespace norva::shell
