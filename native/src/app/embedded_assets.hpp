// The front end compiled into the executable: every file Brotli-compressed,
// keyed by its path with a leading "/".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace norva::app {

struct EmbeddedAsset {
  std::string_view key;
  const unsigned char* begin;  // compressed bytes
  const unsigned char* end;
  std::size_t size;  // uncompressed
};

std::span<const EmbeddedAsset> embedded_assets();

// "'sha256-<base64>'" for every script (".js") of the table.
std::span<const char* const> script_hashes();

}  // namespace norva::app
