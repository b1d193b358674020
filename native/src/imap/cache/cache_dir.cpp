/*
 * Builds the cache directory's path and opens an account's database in it, checking the id before
 * anything on disk is touched.
 */
#include "imap/cache/cache_dir.hpp"

#include <system_error>

#include "core/user_dirs.hpp"

namespace norva::imap {

std::filesystem::path imap_cache_dir() { return user_data_dir() / "norva" / "imap-cache"; }

bool account_file_allowed(std::string_view account_id) {
  if (account_id.empty() || account_id == "." || account_id == ".." || account_id == "accounts") return false;
  return account_id.find('/') == std::string_view::npos && account_id.find('\0') == std::string_view::npos;
}

std::optional<offline::Database> open_account_file(std::string_view account_id) {
  if (!account_file_allowed(account_id)) return std::nullopt;
  std::error_code ec;
  std::filesystem::path dir = imap_cache_dir();
  std::filesystem::create_directories(dir, ec);
  // An existing directory is no error for create_directories, so this stops only when none could
  // be made or the path is something else.
  if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
  auto db = offline::Database::open((dir / (std::string(account_id) + ".db")).string());
  if (!db) return std::nullopt;
  (void)db->exec("PRAGMA journal_mode=WAL;");
  return std::move(*db);
}

}  // namespace norva::imap
