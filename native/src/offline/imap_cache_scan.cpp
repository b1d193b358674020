#include "offline/imap_cache_scan.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/json/utf8.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDbSuffix = ".db";
constexpr size_t kMinAccountIdBytes = 10;

// The account a cache file belongs to; none for files that are not caches.
std::optional<std::string> cache_account_id(const std::string& name) {
  if (!json::is_valid_utf8(name) || !name.ends_with(kDbSuffix) || name == "accounts.db") return std::nullopt;
  std::string_view id = name;
  while (id.ends_with(kDbSuffix)) id.remove_suffix(kDbSuffix.size());
  if (id.size() < kMinAccountIdBytes) return std::nullopt;
  return std::string(id);
}

// False when the file does not open as a cache. A row that does not read is
// left out and a failing step ends the rows.
bool read_cache(const fs::path& file, std::unordered_set<LiveMessage, LiveMessageHash>& live) {
  auto db = Database::open_read_only(file.string());
  if (!db) return false;
  auto rows = db->prepare("SELECT mailbox, uid FROM messages");
  if (!rows) return false;
  for (;;) {
    auto step = rows->step();
    if (!step || *step == Step::Done) break;
    if (!rows->is_text(0) || !rows->is_integer(1)) continue;
    live.insert({rows->text(0), std::to_string(rows->int64(1))});
  }
  return true;
}

}  // namespace

size_t LiveMessageHash::operator()(const LiveMessage& m) const {
  size_t h = std::hash<std::string>()(m.mailbox);
  return h ^ (std::hash<std::string>()(m.uid) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

ImapLiveSet scan_imap_caches(const fs::path& cache_dir) {
  ImapLiveSet result;
  std::error_code failure;
  fs::directory_iterator it(cache_dir, failure);
  if (failure) return result;
  for (fs::directory_iterator end; it != end; it.increment(failure)) {
    if (failure) break;
    auto account_id = cache_account_id(it->path().filename().string());
    if (!account_id) continue;
    if (read_cache(it->path(), result.accounts[*account_id])) result.accounts_scanned += 1;
  }
  return result;
}

}  // namespace norva::offline
