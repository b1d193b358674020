// Per-user cache files: the engine's mail index exports and small state files
// of the front end, under "norva/Cache" in the user data directory. Every path
// a caller hands in must lie in that directory; others are refused before the
// file system is touched.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace norva::desktop {

// The user data directory joined with "norva" and "Cache".
std::filesystem::path cache_dir();

// The file name of a user's cache file. A name that sanitising leaves
// unchanged keeps "<name>_cache.json"; any other name gets "+" and 16 hex
// digits of the SHA-256 of the exact name after its sanitised form, so that
// two users never share a file ("+" is never kept by sanitising).
std::string cache_file_name(const std::string& username);

// The atomic write's temporary sibling: the last extension replaced by
// "json.tmp", or ".json.tmp" appended when the name has none.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

Result<std::string> get_cache_file_path(const std::string& username);
Result<std::string> read_cache_file(const std::string& file_path);
Result<bool> write_cache_file(const std::string& file_path, const std::string& content);
Result<bool> write_cache_file_atomic(const std::string& file_path, const std::string& content);
Result<bool> rename_cache_file(const std::string& from_path, const std::string& to_path);
Result<bool> delete_cache_file(const std::string& file_path);
Result<std::vector<std::string>> list_cache_dir(const std::string& dir_path);

}  // namespace norva::desktop
