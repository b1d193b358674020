/*
 * Holds one process-wide directory setting behind a mutex and writes trace entries to a file in
 * that directory. An entry works on a copy of the setting, so the lock is free again before any
 * file work starts.
 */
#include "dav/dav_trace.hpp"

#include <unistd.h>

#include <mutex>

#include "core/own_file.hpp"

namespace norva::dav {

namespace {

std::mutex setting_mutex;
std::optional<std::filesystem::path> setting;

}  // namespace

void set_dav_trace_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard<std::mutex> hold(setting_mutex);
  setting = std::move(dir);
}

std::optional<std::filesystem::path> dav_trace_dir() {
  std::lock_guard<std::mutex> hold(setting_mutex);
  return setting;
}

void caldav_debug_log(std::string_view entry) {
  auto dir = dav_trace_dir();
  if (!dir) return;
  OwnFile file = open_own_file(*dir / kDavTraceFile, false);
  if (file.outcome != OwnFile::Outcome::Opened) return;
  ssize_t ignored = ::write(file.fd, entry.data(), entry.size());  // one write: concurrent entries stay whole
  (void)ignored;
  ::close(file.fd);
}

}  // namespace norva::dav
