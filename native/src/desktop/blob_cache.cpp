#include "desktop/blob_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/own_file.hpp"

namespace norva::desktop {

namespace {

bool usable_as_own_dir(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return true;  // missing: it will be created as ours
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Empties the directory open as `fd` (closed here) entry by entry.
void empty_dir(int fd) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      empty_dir(child);
      unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(dir), name.c_str(), 0);
    }
  }
  closedir(dir);
}

}  // namespace

std::filesystem::path product_temp_dir() {
  std::filesystem::path fixed = system_temp_dir() / "norva";
  if (usable_as_own_dir(fixed)) return fixed;
  if (auto runtime = user_runtime_dir(); !runtime.empty()) return runtime / "norva";
  return fixed;
}

std::filesystem::path blob_cache_dir() { return product_temp_dir() / "clipboard"; }

void remove_tree_nofollow(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlink(path.c_str());  // a symlink or file in its place: only the name goes
    return;
  }
  empty_dir(fd);
  rmdir(path.c_str());
}

void clear_blob_cache() {
  std::filesystem::path base = product_temp_dir();
  if (!usable_as_own_dir(base)) return;  // never touch another user's files
  remove_tree_nofollow(blob_cache_dir());
}

}  // namespace norva::desktop
