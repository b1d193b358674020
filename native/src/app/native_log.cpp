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

#include "core/poison_mutex.hpp"

namespace norva::app {

namespace {

constexpr const char* kLogName = "norva-all-shell.log";

enum class OpenOutcome { Opened, Taken, Failed };

// Opens dir/name for writing without following a symlink; "Taken" when the
// name is a symlink, not a regular file, or another user's file.
OpenOutcome try_open(const std::filesystem::path& dir, int& fd, std::string& failure) {
  std::filesystem::path path = dir / kLogName;
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return OpenOutcome::Taken;
    failure = std::strerror(errno);
    return OpenOutcome::Failed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    ::close(fd);
    fd = -1;
    return OpenOutcome::Taken;
  }
  if (ftruncate(fd, 0) != 0) {
    failure = std::strerror(errno);
    ::close(fd);
    fd = -1;
    return OpenOutcome::Failed;
  }
  return OpenOutcome::Opened;
}

PoisonMutex<int>& log_file() {
  static PoisonMutex<int>* file = [] {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path fallback = runtime && runtime[0] == '/' ? runtime : "";
    auto fd = open_log_file(temp_dir(), fallback);
    if (!fd) {
      std::fprintf(stderr, "Failed to open log file: %s\n", fd.error().c_str());
      std::fflush(stderr);
      std::_Exit(101);
    }
    return new PoisonMutex<int>(*fd);
  }();
  return *file;
}

}  // namespace

std::filesystem::path temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

Result<int> open_log_file(const std::filesystem::path& dir, const std::filesystem::path& fallback_dir) {
  int fd = -1;
  std::string failure;
  switch (try_open(dir, fd, failure)) {
    case OpenOutcome::Opened:
      return fd;
    case OpenOutcome::Failed:
      return error(failure);
    case OpenOutcome::Taken:
      break;
  }
  if (fallback_dir.empty()) return error((dir / kLogName).string() + " belongs to another user");
  switch (try_open(fallback_dir, fd, failure)) {
    case OpenOutcome::Opened:
      return fd;
    case OpenOutcome::Failed:
      return error(failure);
    case OpenOutcome::Taken:
      break;
  }
  return error((fallback_dir / kLogName).string() + " belongs to another user");
}

std::string format_log_line(int hour, int minute, int second, int millis, std::string_view tag,
                            std::string_view message) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] [", hour, minute, second, millis);
  std::string line = stamp;
  line.append(tag);
  line += "] ";
  line.append(message);
  line += '\n';
  return line;
}

void log_line(std::string_view tag, std::string_view message) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  if (millis < 0) millis += 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  std::string line = format_log_line(local.tm_hour, local.tm_min, local.tm_sec, millis, tag, message);

  auto guard = log_file().lock();
  if (!guard) return;  // poisoned: the line is dropped
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(**guard, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the line is lost; the next call tries again
    at += n;
    left -= static_cast<size_t>(n);
  }
}

int64_t now_millis() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace norva::app
