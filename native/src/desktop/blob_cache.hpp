// The blob cache: attachment bytes the front end stages under keys of its
// own, one plain file per key in "clipboard" of the product's directory
// "norva" of the temporary directory, bounded in size and wiped at start, at
// exit and on request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace norva::desktop {

// The product's temporary directory: TMPDIR (else /tmp) joined with "norva";
// when that name is a symlink or another user's, the same name under
// XDG_RUNTIME_DIR, so that a second local user is not locked out.
std::filesystem::path product_temp_dir();

// Creates `name` inside product_temp_dir() (and the product directory
// itself), both 0700 and never through a symbolic link: they hold attachment
// bytes in a directory every local user can reach.
Result<std::filesystem::path> create_private_temp_dir(const std::string& name);

// The blob cache directory inside product_temp_dir().
std::filesystem::path blob_cache_dir();

// The bound on the sum of the staged files' sizes.
inline constexpr uint64_t kBlobCacheLimit = 209715200;

// The file of a key: 1 to 200 bytes, every character other than an ASCII
// letter, digit or "-" as one "_"; "invalid blob key" otherwise.
Result<std::filesystem::path> blob_cache_path(const std::string& key);

// Decodes base64 in any of its four forms (white space ignored), evicts the
// oldest blobs until the new one fits the bound, and writes it.
Status blob_stage(const std::string& key, const std::string& data_base64);
// The blob's bytes in standard base64.
Result<std::string> blob_read(const std::string& key);
Result<bool> blob_exists(const std::string& key);
Status blob_delete(const std::string& key);

// Removes the blob cache directory and everything in it; never follows a
// symbolic link, ignores every failure.
void clear_blob_cache();

// Removes `path` and its contents without following symbolic links: a link is
// removed itself, never what it points to.
void remove_tree_nofollow(const std::filesystem::path& path);

}  // namespace norva::desktop
