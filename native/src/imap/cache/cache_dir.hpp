// Where the IMAP caches and the accounts database live, and which account
// ids may name a file there.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "offline/sqlite.hpp"

namespace norva::imap {

// The user data directory ("." when none is known), then norva/imap-cache.
std::filesystem::path imap_cache_dir();

// Whether "<id>.db" names a file of the account inside the cache directory:
// a single file-name component (no slash, no NUL, not "." or "..") and not
// "accounts", which would be the accounts database itself. Ids are free
// text, so every user of an account's file asks this first.
bool account_file_allowed(std::string_view account_id);

// The account's "<id>.db" in WAL mode, the directory made when missing; none
// when the id may not name it or the directory or file cannot be had. The
// IMAP cache and the contact cache each add their own tables.
std::optional<offline::Database> open_account_file(std::string_view account_id);

}  // namespace norva::imap
