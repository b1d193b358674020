/*
 * Finds the temporary and runtime directories, opens files that must belong to the current user,
 * and formats time stamps. open_own_file judges the opened descriptor, not the path, and answers
 * through OwnFile; when the outcome is Opened, the caller owns fd and must close it.
 */
#include "core/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace norva {

std::filesystem::path system_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::filesystem::path user_runtime_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && runtime[0] == '/' ? runtime : "";
}

OwnFile open_own_file(const std::filesystem::path& path, bool truncate) {
  OwnFile out;
  // O_TRUNC is left out because it would empty the file before the owner check below; ftruncate
  // does that afterwards. O_NOFOLLOW makes a link as the last path component fail with ELOOP.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? 0 : O_APPEND);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    if (errno == ELOOP) {
      out.outcome = OwnFile::Outcome::Taken;
    } else {
      out.failure = std::strerror(errno);
    }
    return out;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    ::close(fd);
    out.outcome = OwnFile::Outcome::Taken;
    return out;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    // The text is taken before close, which may change errno.
    out.failure = std::strerror(errno);
    ::close(fd);
    return out;
  }
  out.outcome = OwnFile::Outcome::Opened;
  out.fd = fd;
  return out;
}

std::string time_of_day_text(int hour, int minute, int second, int millis) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", hour, minute, second, millis);
  return stamp;
}

std::string local_time_of_day_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int millis =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // The remainder is negative for a clock set before 1970: -250 becomes 750.
  if (millis < 0) millis += 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return time_of_day_text(local.tm_hour, local.tm_min, local.tm_sec, millis);
}

}  // namespace norva
