/*
 * Writes log lines to one descriptor that is opened on the first call and kept for the life of the
 * process. log_line formats its text before taking the lock, then writes it whole while holding
 * it. A failed open ends the process, whereas a failed write costs just that line.
 */
#include "app/native_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/own_file.hpp"
#include "core/poison_mutex.hpp"

namespace norva::app {

namespace {

constexpr const char* kLogName = "norva-all-shell.log";

// Opens the log under `dir`, emptied; "Taken" when the name there is not
// ours to use.
OwnFile try_open(const std::filesystem::path& dir) { return open_own_file(dir / kLogName, true); }

PoisonMutex<int>& log_file() {
  // Allocated and never freed, so that logging still works while static objects are being
  // destroyed at exit. The static's initialiser runs once even when threads log their first lines
  // together.
  static PoisonMutex<int>* file = [] {
    auto fd = open_log_file(system_temp_dir(), user_runtime_dir());
    if (!fd) {
      std::fprintf(stderr, "Failed to open log file: %s\n", fd.error().c_str());
      std::fflush(stderr);
      // Ends at once, without running exit handlers or static destructors.
      std::_Exit(101);
    }
    return new PoisonMutex<int>(*fd);
  }();
  return *file;
}

}  // namespace

Result<int> open_log_file(const std::filesystem::path& dir, const std::filesystem::path& fallback_dir) {
  OwnFile file = try_open(dir);
  // The second directory is tried for a taken name alone; another failure in the first is reported
  // as it is.
  if (file.outcome == OwnFile::Outcome::Taken && !fallback_dir.empty()) file = try_open(fallback_dir);
  switch (file.outcome) {
    case OwnFile::Outcome::Opened:
      return file.fd;
    case OwnFile::Outcome::Failed:
      return error(file.failure);
    case OwnFile::Outcome::Taken:
      break;
  }
  // Names the path tried last, which is the fallback's when there is one.
  return error(((fallback_dir.empty() ? dir : fallback_dir) / kLogName).string() + " belongs to another user");
}

std::string format_log_line(std::string_view time_of_day, std::string_view tag, std::string_view message) {
  std::string line = "[";
  line.append(time_of_day).append("] [");
  line.append(tag);
  line += "] ";
  line.append(message);
  line += '\n';
  return line;
}

void log_line(std::string_view tag, std::string_view message) {
  std::string line = format_log_line(local_time_of_day_text(), tag, message);

  // Held for the whole loop, so a line written in several parts is not mixed with another
  // thread's.
  auto guard = log_file().lock();
  if (!guard) return;  // poisoned: the line is dropped
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(**guard, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the line is lost; the next call tries again
    // write may take fewer bytes than asked: after 30 of 50, the next round sends the remaining
    // 20.
    at += n;
    left -= static_cast<size_t>(n);
  }
}

int64_t now_millis() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  // 1700000000 s and 123456789 ns give 1700000000123; the rest of the millisecond is cut off, not
  // rounded.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace norva::app
