/*
 * Reads, writes, renames, deletes and lists files below one cache directory. Each operation that
 * is given a path passes it through confined first and goes on only if it is accepted. A missing
 * file is mostly an ordinary outcome and not an error: reading gives an empty string, deleting
 * succeeds, renaming returns false and listing a missing directory gives no names. Other system
 * failures come back as error text.
 */
#include "desktop/cache_files.hpp"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/file_io.hpp"
#include "core/json/utf8.hpp"
#include "core/os_error.hpp"
#include "core/sha256.hpp"
#include "core/user_dirs.hpp"

namespace norva::desktop {

namespace fs = std::filesystem;

namespace {

// Path components without a trailing empty one ("a/b/" is "a/b").
std::vector<fs::path> components(const fs::path& p) {
  // A trailing slash yields an empty last component. Left in, it would count as one more level,
  // and the cache directory with a slash would pass as a path below itself.
  std::vector<fs::path> out(p.begin(), p.end());
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// "." and ".." are resolved in the text alone, so this works for files that do not exist yet;
// links are not resolved.
fs::path absolute_normal(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

// Confines a caller's path to the cache directory, lexically.
Result<fs::path> confined(const std::string& text, bool allow_dir_itself) {
  // Compares whole components, so "Cache2/x" does not pass for "Cache". With the base
  // /d/norva/Cache (4 components, counting the root), /d/norva/Cache/../x normalises to
  // /d/norva/x, also 4, and is refused as not longer. The path is returned as the caller wrote it,
  // not normalised.
  const fs::path path(text);
  auto base = components(absolute_normal(cache_dir()));
  auto target = components(absolute_normal(path));
  bool below = target.size() > base.size() || (allow_dir_itself && target.size() == base.size());
  for (size_t i = 0; below && i < base.size(); ++i) below = target[i] == base[i];
  if (!below) return error("path outside the cache directory: " + text);
  return path;
}

Status create_parent(const fs::path& path) {
  if (!path.has_parent_path()) return ok();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return error(os_error_text(ec));
  return ok();
}

// Letters and digits of every script are kept, not just ASCII ones.
bool is_kept_char(gunichar c) { return g_unichar_isalnum(c) || c == '-' || c == '.' || c == '@'; }

}  // namespace

fs::path cache_dir() { return user_data_dir() / "norva" / "Cache"; }

// "a_b" gives "a_b_cache.json", while "a/b" is also sanitised to "a_b" but differs from its
// original and so gets "+" and the digest. A malformed byte becomes one "_".
std::string cache_file_name(const std::string& username) {
  std::string name;
  for (size_t pos = 0; pos < username.size();) {
    uint32_t cp = 0;
    size_t len = json::decode_utf8(username, pos, cp);
    if (len > 0 && is_kept_char(cp))
      name.append(username, pos, len);
    else
      name += '_';
    pos += len ? len : 1;
  }
  // "_" in the name itself leaves it unchanged; "+" never survives, so a
  // digest-marked name cannot be anyone's plain one.
  if (name != username) name += "+" + sha256_hex(username).substr(0, 16);
  return name + "_cache.json";
}

// "u_cache.json" gives "u_cache.json.tmp". Staying in the target's directory keeps both on one
// file system, which rename needs.
fs::path temporary_sibling(const fs::path& target) {
  fs::path tmp = target;
  return tmp.replace_extension("json.tmp");
}

// Creates the directory, not the file, so the returned path can be written at once.
Result<std::string> get_cache_file_path(const std::string& username) {
  const fs::path dir = cache_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error(os_error_text(ec));
  return (dir / cache_file_name(username)).string();
}

Result<std::string> read_cache_file(const std::string& file_path) {
  auto path = confined(file_path, false);
  if (!path) return error(path.error());
  FileRead read = read_whole_file(*path);
  // Callers cannot tell a missing file from an empty one.
  if (read.err == ENOENT) return std::string();
  if (read.err != 0) return error(os_error_text(read.err));
  std::string content = std::move(read.bytes);
  if (!json::is_valid_utf8(content)) return error("stream did not contain valid UTF-8");
  return content;
}

Result<bool> write_cache_file(const std::string& file_path, const std::string& content) {
  auto path = confined(file_path, false);
  if (!path) return error(path.error());
  if (auto made = create_parent(*path); !made) return error(made.error());
  if (auto written = write_whole_file(*path, content); !written) return error(written.error());
  return true;
}

// The content goes to the sibling first and rename then replaces the target in one step, so a
// reader finds the old content or the new, never a part.
Result<bool> write_cache_file_atomic(const std::string& file_path, const std::string& content) {
  auto path = confined(file_path, false);
  if (!path) return error(path.error());
  if (auto made = create_parent(*path); !made) return error(made.error());
  const fs::path tmp = temporary_sibling(*path);
  if (auto written = write_whole_file(tmp, content); !written) return error(written.error());
  if (std::rename(tmp.c_str(), path->c_str()) != 0) {
    // Saved first because unlink may overwrite errno.
    int err = errno;
    unlink(tmp.c_str());
    return error(os_error_text(err));
  }
  return true;
}

Result<bool> rename_cache_file(const std::string& from_path, const std::string& to_path) {
  auto from = confined(from_path, false);
  if (!from) return error(from.error());
  auto to = confined(to_path, false);
  if (!to) return error(to.error());
  if (std::rename(from->c_str(), to->c_str()) == 0) return true;
  int err = errno;
  struct stat st {};
  // ENOENT can also mean that the target's directory is missing. Only when lstat confirms that the
  // source is gone is the answer false; otherwise the saved error is reported.
  if (err == ENOENT && lstat(from->c_str(), &st) != 0 && errno == ENOENT) return false;
  return error(os_error_text(err));
}

Result<bool> delete_cache_file(const std::string& file_path) {
  auto path = confined(file_path, false);
  if (!path) return error(path.error());
  if (unlink(path->c_str()) != 0 && errno != ENOENT) return error(os_error_text(errno));
  return true;
}

Result<std::vector<std::string>> list_cache_dir(const std::string& dir_path) {
  // The one operation that accepts the cache directory itself as its path.
  auto path = confined(dir_path, true);
  if (!path) return error(path.error());
  std::vector<std::string> names;
  struct stat st {};
  if (stat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path->c_str()), closedir);
  if (!dir) return error(os_error_text(errno));
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) return error(os_error_text(errno));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat entry_st {};
    // Names that are not valid UTF-8 are left out, as are entries that are not regular files.
    if (fstatat(dirfd(dir.get()), entry->d_name, &entry_st, 0) == 0 && S_ISREG(entry_st.st_mode) &&
        json::is_valid_utf8(name))
      names.push_back(std::move(name));
  }
  return names;
}

}  // namespace norva::desktop
