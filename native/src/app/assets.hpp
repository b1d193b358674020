// Serving the embedded front end: lookup with the page fallback chain,
// decompression and content types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::app {

// The uncompressed bytes of the asset with `key` ("/index.html"), if any.
std::optional<std::string> asset_bytes(std::string_view key);

struct ServedAsset {
  std::string key;
  std::string body;
  std::string content_type;
};

// Resolves a request path: "" means index.html; then the path itself, the
// path + ".html", the path + "/index.html", and finally index.html.
ServedAsset serve_asset(std::string_view path);

// Content type from the file name.
std::string content_type_for(std::string_view key);

}  // namespace norva::app
