/*
 * Reads or writes a whole file through plain POSIX calls, retrying when a signal interrupts a
 * transfer. Failures carry the system's own error: a number from the reader, a text from the
 * writer.
 */
#include "core/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"

namespace norva {

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.err = errno;
    return out;
  }
  // Read straight into the string, grown as the file turns out longer.
  struct stat st {};
  size_t size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  // The spare room lets a file of the expected size reach its end without growing. It also keeps
  // the buffer from being empty, since doubling zero stays zero and a zero-length read looks like
  // the end.
  out.bytes.resize(size + 65536);
  size_t used = 0;
  for (;;) {
    if (used == out.bytes.size()) out.bytes.resize(out.bytes.size() * 2);
    ssize_t n = read(fd, out.bytes.data() + used, out.bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A partly read file is not returned: the bytes are emptied and only the error remains.
      out.err = errno;
      used = 0;
      break;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.bytes.resize(used);
  close(fd);
  return out;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode, bool nofollow) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0), mode);
  if (fd < 0) return error(os_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      close(fd);
      return error(os_error_text(err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts.
  if (close(fd) != 0) return error(os_error_text(errno));
  return ok();
}

}  // namespace norva
