// The application context: everything the window shell needs that is fixed
// at build time (identity, package information, embedded front end, script
// hashes, default icon; the permission table lives in permissions.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace norva::app {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;  // relative to the native project
  std::vector<std::string> packaging_icons;
  PackageInfo package;
  std::span<const char* const> script_hashes;
  std::span<const uint8_t> default_icon;  // a view of static pixels
  int icon_width = 0;
  int icon_height = 0;
};

AppContext build_context();

}  // namespace norva::app
