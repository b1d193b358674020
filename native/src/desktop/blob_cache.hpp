// The blob cache directory: "clipboard" in the product's directory "norva" of
// the temporary directory, wiped at start and at exit.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace norva::desktop {

// The product's temporary directory: TMPDIR (else /tmp) joined with "norva";
// when that name is a symlink or another user's, the same name under
// XDG_RUNTIME_DIR, so that a second local user is not locked out.
std::filesystem::path product_temp_dir();

// The blob cache directory inside product_temp_dir().
std::filesystem::path blob_cache_dir();

// Removes the blob cache directory and everything in it; never follows a
// symbolic link, ignores every failure.
void clear_blob_cache();

// Removes `path` and its contents without following symbolic links: a link is
// removed itself, never what it points to.
void remove_tree_nofollow(const std::filesystem::path& path);

}  // namespace norva::desktop
