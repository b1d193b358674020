/*
 * Gathers fixed values and static tables into one value; the hashes and the icon are views, so
 * copying the context does not copy their data.
 */
#include "app/context.hpp"

#include <cstdlib>

#include "app/default_icon.hpp"
#include "app/embedded_assets.hpp"
#include "app/paths.hpp"

namespace norva::app {

namespace {

SemanticVersion parse_version(const std::string& text) {
  SemanticVersion v;
  char* end = nullptr;
  v.major = std::strtoull(text.c_str(), &end, 10);
  // The previous call left the end pointer on the separator, and adding one steps over it: for
  // "1.4.2" this call starts at "4". The text must therefore hold all three numbers.
  v.minor = std::strtoull(end + 1, &end, 10);
  v.patch = std::strtoull(end + 1, &end, 10);
  return v;
}

}  // namespace

AppContext build_context() {
  AppContext c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.frontend_dist = "../web/dist";
  c.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};
  c.package = PackageInfo{kProductName, parse_version(kVersion), "", kDescription, kProductName};
  c.script_hashes = script_hashes();
  const auto& icon = default_icon_rgba();
  c.default_icon = std::span<const uint8_t>(icon.data(), icon.size());
  c.icon_width = kIconSize;
  c.icon_height = kIconSize;
  return c;
}

}  // namespace norva::app
