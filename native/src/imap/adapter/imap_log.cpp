#include "imap/adapter/imap_log.hpp"

#include <unistd.h>

#include <string>

#include "core/own_file.hpp"

namespace norva::imap {

namespace {

constexpr const char* kLogName = "norva-all-imap.log";

// A descriptor for appending to dir/kLogName, or -1 when the name is not ours
// to use or cannot be opened.
int open_own(const std::filesystem::path& dir) {
  if (dir.empty()) return -1;
  OwnFile file = open_own_file(dir / kLogName, false);
  return file.outcome == OwnFile::Outcome::Opened ? file.fd : -1;
}

std::string stamped(std::string_view message) {
  std::string line = "[" + local_time_of_day_text() + "] ";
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

void imap_log(std::string_view message) { imap_log_in(system_temp_dir(), user_runtime_dir(), message); }

}  // namespace norva::imap
