/*
 * Each call opens the file, appends and closes it again, so callers share no descriptor and need
 * no lock; O_APPEND puts every write at the current end.
 */
#include "imap/adapter/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "imap/cache/cache_dir.hpp"

namespace norva::imap {

std::filesystem::path debug_log_path() { return imap_cache_dir() / "debug.log"; }

void write_debug_log(const std::filesystem::path& path, std::string_view entry) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string line(entry);
  line += '\n';
  ssize_t ignored = ::write(fd, line.data(), line.size());  // one write: concurrent entries stay whole
  (void)ignored;
  ::close(fd);
}

}  // namespace norva::imap
