#include "offline/blobs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/base64.hpp"
#include "core/sha256.hpp"

namespace norva::offline {

namespace fs = std::filesystem;

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A name no other writer in this or another process uses at the same time,
// so a reader never sees a partial blob and writers never collide.
fs::path unique_temp_path(const fs::path& blob) {
  static std::atomic<uint64_t> counter{0};
  return blob.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

Status write_whole_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return error(system_text(errno));
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return error(system_text(err));
    }
    done += static_cast<size_t>(n);
  }
  // On disk before the rename makes it visible under its digest: otherwise a
  // power loss can leave a short file that later writes take as whole.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return error(system_text(err));
  }
  if (::close(fd) != 0) return error(system_text(errno));
  return ok();
}

// Makes a rename in `dir` survive a power loss.
Status sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error(system_text(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return error(system_text(err));
  return ok();
}

// The same digest means the same bytes, so a file of the right size is the
// blob; one of another size was cut short and is replaced.
bool whole_blob_exists(const fs::path& path, size_t size) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) == size;
}

// At most `max_bytes` of the file.
Result<std::string> read_file_start(const fs::path& path, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error(system_text(errno));
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() < max_bytes) {
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, max_bytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return error(system_text(err));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

template <class OnError>
bool walk_files(const fs::path& dir, FileTally& tally, OnError&& on_error) {
  std::error_code failure;
  fs::directory_iterator it(dir, failure);
  if (failure) return on_error(failure);
  for (fs::directory_iterator end; it != end; it.increment(failure)) {
    if (failure) return on_error(failure);
    fs::file_status status = it->symlink_status(failure);
    if (failure) {
      if (!on_error(failure)) return false;
      continue;
    }
    if (fs::is_regular_file(status)) {
      tally.count += 1;
      tally.bytes += file_size_or_zero(it->path());
    } else if (fs::is_directory(status)) {
      if (!walk_files(it->path(), tally, on_error)) return false;
    }
  }
  if (failure) return on_error(failure);
  return true;
}

}  // namespace

Result<fs::path> blob_path(const OfflineStore& store, std::string_view digest) {
  bool valid = digest.size() == 64;
  for (char c : digest) valid = valid && is_hex_digit(c);
  if (!valid) return error("invalid sha256: " + std::string(digest));
  auto dir = store.blobs_dir();
  if (!dir) return dir;
  return *dir / digest.substr(0, 2) / digest.substr(2, 2) / digest;
}

bool blob_exists(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

Result<std::string> write_blob_file(const OfflineStore& store, std::string_view data_b64) {
  auto bytes = base64_decode(data_b64);
  if (!bytes) return error("base64: " + bytes.error());
  std::string digest = sha256_hex(*bytes);
  auto path = blob_path(store, digest);
  if (!path) return error(path.error());
  if (whole_blob_exists(*path, bytes->size())) return digest;

  std::error_code failure;
  fs::create_directories(path->parent_path(), failure);
  if (failure) return error("mkdir: " + failure.message());
  fs::path temp = unique_temp_path(*path);
  if (auto written = write_whole_file(temp, *bytes); !written) {
    fs::remove(temp, failure);
    return error("write: " + written.error());
  }
  // A concurrent writer of the same bytes may win the rename; either way the
  // blob in place is whole.
  if (::rename(temp.c_str(), path->c_str()) != 0) {
    std::string text = system_text(errno);
    fs::remove(temp, failure);
    return error("rename: " + text);
  }
  if (auto synced = sync_dir(path->parent_path()); !synced) return error("rename: " + synced.error());
  return digest;
}

Result<std::optional<std::string>> read_blob_file(const OfflineStore& store, std::string_view digest) {
  auto path = blob_path(store, digest);
  if (!path) return error(path.error());
  struct stat info;
  if (::stat(path->c_str(), &info) != 0) return std::optional<std::string>();
  auto bytes = read_file_start(*path, SIZE_MAX);
  if (!bytes) return error("read: " + bytes.error());
  return std::optional<std::string>(base64_encode(*bytes));
}

Result<std::string> read_blob_start(const OfflineStore& store, std::string_view digest, size_t max_bytes) {
  auto path = blob_path(store, digest);
  if (!path) return error(path.error());
  auto bytes = read_file_start(*path, max_bytes);
  if (!bytes) return error("read: " + bytes.error());
  return bytes;
}

Result<bool> unlink_blob(const OfflineStore& store, std::string_view digest) {
  auto path = blob_path(store, digest);
  if (!path) return error(path.error());
  if (!blob_exists(*path)) return false;
  if (::unlink(path->c_str()) != 0) return error("unlink: " + system_text(errno));
  // rmdir refuses a directory that is not empty, which is the test wanted.
  fs::path level = path->parent_path();
  if (::rmdir(level.c_str()) == 0) (void)::rmdir(level.parent_path().c_str());
  return true;
}

Status sum_blob_files(const fs::path& dir, FileTally& tally) {
  std::string failure_text;
  walk_files(dir, tally, [&](const std::error_code& failure) {
    failure_text = failure.message();
    return false;
  });
  if (!failure_text.empty()) return error(failure_text);
  return ok();
}

void dir_size(const fs::path& dir, FileTally& tally) {
  walk_files(dir, tally, [](const std::error_code&) { return true; });
}

int64_t file_size_or_zero(const fs::path& path) {
  std::error_code failure;
  auto size = fs::file_size(path, failure);
  return failure ? 0 : static_cast<int64_t>(size);
}

}  // namespace norva::offline
