/*
 * Keeps decoded attachment bytes as files in a directory private to the user and hands them back
 * as base64. Staging makes or checks the two nested directories, decodes the text, evicts old
 * files and then writes; reading, testing and deleting just turn the key into a path and go to the
 * file system. Nothing is remembered between calls: sizes and ages come from a fresh directory
 * scan at each staging, and the directory itself is chosen anew each time. Ownership is judged
 * with lstat, so a link does not pass for a directory.
 */
#include "desktop/blob_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "core/json/utf8.hpp"
#include "core/os_error.hpp"
#include "core/own_file.hpp"
#include "core/white_space.hpp"

namespace norva::desktop {

namespace {

// Only helps to pick a directory; make_own_dir repeats the check after creating it. A link fails
// here even when it leads to a directory of ours.
bool usable_as_own_dir(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return true;  // missing: it will be created as ours
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Empties the directory open as `fd` (closed here) entry by entry.
void empty_dir(int fd) {
  // On success the stream takes over fd, and closedir below closes both. On failure fd is still
  // ours and must be closed by hand.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Opening relative to the parent's descriptor keeps the walk inside the tree even if a
    // parent's path is swapped meanwhile. O_NOFOLLOW makes a link to a directory fail to open, so
    // it ends in the plain unlink below, which removes just the link.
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

// Makes `path` as a 0700 directory, or accepts it when it is already one of
// ours (not a link).
Status make_own_dir(const std::filesystem::path& path) {
  // EEXIST does not settle it: the name may be a link, a file or another user's directory, which
  // the lstat below finds out.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return error(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return error("refusing " + path.string() + ": not a directory of this user");
  return ok();
}

// Compacts into a buffer of the input's size, which is enough because nothing kept grows. "QU I="
// (5 bytes) leaves "QUI=" with at = 4, and the final resize cuts the unused byte.
std::string without_white_space(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t at = 0;
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // the common case, without decoding
      if (!is_white_space(byte)) out[at++] = static_cast<char>(byte);
      ++pos;
      continue;
    }
    uint32_t cp = 0;
    size_t len = json::decode_utf8(text, pos, cp);
    // A byte that does not decode counts as one kept byte: the loop still advances, and the base64
    // decoder gets to see the byte instead of having it dropped here.
    if (len == 0) len = 1;
    if (len == 1 || !is_white_space(cp)) {
      text.copy(out.data() + at, len, pos);
      at += len;
    }
    pos += len;
  }
  out.resize(at);
  return out;
}

// The first `count` characters of UTF-8 text.
std::string first_chars(const std::string& text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) {
    uint32_t cp = 0;
    size_t len = json::decode_utf8(text, pos, cp);
    // Steps over whole sequences, so the cut never splits a valid character; a malformed byte
    // counts as one.
    pos += len ? len : 1;
  }
  return text.substr(0, pos);
}

// Nanoseconds let files written within the same second still be put in order of age.
struct StagedFile {
  std::string name;
  int64_t mtime_ns = 0;
  uint64_t size = 0;
};

// "." and ".." drop out because they are not regular files. A directory that cannot be opened
// gives an empty list, and then nothing is evicted.
std::vector<StagedFile> staged_files(const std::filesystem::path& dir) {
  std::vector<StagedFile> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* entry = readdir(d)) {
    struct stat st {};
    if (fstatat(dirfd(d), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({entry->d_name, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<uint64_t>(st.st_size)});
  }
  closedir(d);
  return files;
}

// Deletes the oldest files until `incoming` more bytes fit the bound.
void evict_for(const std::filesystem::path& dir, uint64_t incoming) {
  // With files of 100000000 (older) and 90000000 bytes and 30000000 incoming, the sum 220000000
  // exceeds 209715200. Deleting the older one leaves 120000000, so the newer one stays.
  std::vector<StagedFile> files = staged_files(dir);
  uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  if (total + incoming <= kBlobCacheLimit) return;
  std::stable_sort(files.begin(), files.end(),
                   [](const StagedFile& a, const StagedFile& b) { return a.mtime_ns < b.mtime_ns; });
  for (const auto& f : files) {
    if (total + incoming <= kBlobCacheLimit) break;
    if (unlink((dir / f.name).c_str()) != 0) continue;  // its size stays counted
    total -= std::min(total, f.size);
  }
}

}  // namespace

// The outer directory is checked before the inner one is made: whoever owned the outer one could
// replace anything inside it.
Result<std::filesystem::path> create_private_temp_dir(const std::string& name) {
  const std::filesystem::path base = product_temp_dir();
  std::error_code ec;
  std::filesystem::create_directories(base.parent_path(), ec);
  if (ec) return error(os_error_text(ec));
  if (auto made = make_own_dir(base); !made) return error(made.error());
  const std::filesystem::path dir = base / name;
  if (auto made = make_own_dir(dir); !made) return error(made.error());
  return dir;
}

// "a/b.png" becomes "a_b_png": no slash or dot survives, so a key cannot name anything outside the
// directory. The name is never longer than the key, so 200 bytes stay below the usual 255-byte
// limit of a file name.
Result<std::filesystem::path> blob_cache_path(const std::string& key) {
  if (key.empty() || key.size() > 200) return error("invalid blob key");
  std::string name;
  for (size_t pos = 0; pos < key.size();) {
    uint32_t cp = 0;
    size_t len = json::decode_utf8(key, pos, cp);
    const bool kept = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-';
    name += kept ? static_cast<char>(cp) : '_';
    pos += len ? len : 1;
  }
  return blob_cache_dir() / name;
}

// Decoding comes before eviction because the room needed is the decoded size, and so that text
// that fails to decode costs no staged file.
Status blob_stage(const std::string& key, const std::string& data_base64) {
  auto dir = create_private_temp_dir("clipboard");
  if (!dir) return error(dir.error());
  const std::string cleaned = without_white_space(data_base64);
  auto bytes = base64_decode_any_form(cleaned);
  if (!bytes)
    return error("blob_stage decode: " + bytes.error() + " (len=" + std::to_string(cleaned.size()) +
                 ", first 60 chars=" + first_chars(cleaned, 60) + ")");
  evict_for(*dir, bytes->size());
  auto path = blob_cache_path(key);
  if (!path) return error(path.error());
  return write_whole_file(*path, *bytes, 0600, true);
}

Result<std::string> blob_read(const std::string& key) {
  auto path = blob_cache_path(key);
  if (!path) return error(path.error());
  FileRead read = read_whole_file(*path);
  if (read.err != 0) return error("blob_read " + key + ": " + os_error_text(read.err));
  return base64_encode(read.bytes);
}

// Only an invalid key is an error; any failure of stat reads as false.
Result<bool> blob_exists(const std::string& key) {
  auto path = blob_cache_path(key);
  if (!path) return error(path.error());
  struct stat st {};
  return stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing blob counts as deleted, so the call can be repeated. lstat also sees a dangling link,
// which unlink then removes.
Status blob_delete(const std::string& key) {
  auto path = blob_cache_path(key);
  if (!path) return error(path.error());
  struct stat st {};
  if (lstat(path->c_str(), &st) != 0) return ok();
  if (unlink(path->c_str()) != 0) return error(os_error_text(errno));
  return ok();
}

// Without a runtime directory the unusable path is still returned; make_own_dir then refuses it,
// so staging fails with a message.
std::filesystem::path product_temp_dir() {
  std::filesystem::path fixed = system_temp_dir() / "norva";
  if (usable_as_own_dir(fixed)) return fixed;
  if (auto runtime = user_runtime_dir(); !runtime.empty()) return runtime / "norva";
  return fixed;
}

// The name must stay the one blob_stage passes to create_private_temp_dir, or files would be
// written where the directory was never made.
std::filesystem::path blob_cache_dir() { return product_temp_dir() / "clipboard"; }

void remove_tree_nofollow(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlink(path.c_str());  // a symlink or file in its place: only the name goes
    return;
  }
  empty_dir(fd);
  // Succeeds only on an empty directory, so it must follow empty_dir, which has also closed fd.
  rmdir(path.c_str());
}

// The base needs its own check because O_NOFOLLOW in remove_tree_nofollow guards just the last
// component: a link at "norva" would be followed.
void clear_blob_cache() {
  std::filesystem::path base = product_temp_dir();
  if (!usable_as_own_dir(base)) return;  // never touch another user's files
  remove_tree_nofollow(blob_cache_dir());
}

}  // namespace norva::desktop
