/*
 * A request path is turned into a list of candidate keys, and the first one that can be found and
 * decompressed is served with a type chosen from its suffix. Lookup scans the embedded table, and
 * every call decompresses afresh, since nothing is cached.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

#include "app/embedded_assets.hpp"

namespace norva::app {

namespace {

const EmbeddedAsset* find_asset(std::string_view key) {
  for (const EmbeddedAsset& a : embedded_assets())
    if (a.key == key) return &a;
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedAsset& a) {
  std::string out(a.size, '\0');
  size_t out_size = out.size();
  BrotliDecoderResult r = BrotliDecoderDecompress(static_cast<size_t>(a.end - a.begin), a.begin, &out_size,
                                                  reinterpret_cast<uint8_t*>(out.data()));
  // A stream shorter than the recorded size would leave NUL padding at the end, so it counts as a
  // failure too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != a.size) return std::nullopt;
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> asset_bytes(std::string_view key) {
  const EmbeddedAsset* a = find_asset(key);
  if (!a) return std::nullopt;
  return decompress(*a);
}

std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},         {".wasm", "application/wasm"}, {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},       {".ttf", "font/ttf"},          {".txt", "text/plain"},
      {".ts", "text/plain"},        {".wovk", "text/plain"},
  };
  // Suffixes include the dot and case matters: "/a.mjs" does not match ".js", and "/A.PNG" falls
  // through to the default.
  for (const auto& [suffix, type] : types)
    if (ends_with(key, suffix)) return std::string(type);
  return "application/octet-stream";
}

ServedAsset serve_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string base = "/" + std::string(path);
  // "/docs" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html".
  std::string candidates[] = {path.empty() ? "/index.html" : base, base + ".html", base + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    // An asset that fails to decompress is passed over like a missing one.
    if (auto body = asset_bytes(key)) return ServedAsset{key, std::move(*body), content_type_for(key)};
  }
  // Reached when even the index page cannot be produced; the caller gets an empty page, not an
  // error.
  return ServedAsset{"/index.html", "", "text/html"};
}

}  // namespace norva::app
