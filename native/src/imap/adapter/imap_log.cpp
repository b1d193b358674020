#include "imap/adapter/imap_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace norva::imap {

namespace {

constexpr const char* kLogName = "norva-all-imap.log";

// A descriptor for appending to dir/kLogName, or -1 when the name is a link,
// not a regular file, another user's, or cannot be opened.
int open_own(const std::filesystem::path& dir) {
  if (dir.empty()) return -1;
  std::filesystem::path path = dir / kLogName;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string stamped(std::string_view message) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  std::string line = stamp;
  line.append(message);
  line += '\n';
  return line;
}

}  // namespace

void imap_log_in(const std::filesystem::path& dir, const std::filesystem::path& fallback_dir,
                 std::string_view message) {
  int fd = open_own(dir);
  if (fd < 0) fd = open_own(fallback_dir);
  if (fd < 0) return;
  std::string line = stamped(message);
  ssize_t ignored = ::write(fd, line.data(), line.size());  // one write: concurrent lines stay whole
  (void)ignored;
  ::close(fd);
}

void imap_log(std::string_view message) {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path fallback = runtime && runtime[0] == '/' ? runtime : "";
  imap_log_in(tmp, fallback, message);
}

}  // namespace norva::imap
