#include "imap/cache/cache_dir.hpp"

#include "core/user_dirs.hpp"

namespace norva::imap {

std::filesystem::path imap_cache_dir() { return user_data_dir() / "norva" / "imap-cache"; }

bool account_file_allowed(std::string_view account_id) {
  if (account_id.empty() || account_id == "." || account_id == ".." || account_id == "accounts") return false;
  return account_id.find('/') == std::string_view::npos && account_id.find('\0') == std::string_view::npos;
}

}  // namespace norva::imap
