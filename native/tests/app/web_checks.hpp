// Check scripts of the front end, bundled by its own bundler into one script
// to evaluate in the real window.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/read_file.hpp"

namespace norva::app {

// `entry` is relative to web/; the bundle's text, or "" when bundling failed.
inline std::string bundle_web_checks(const std::string& entry, const std::filesystem::path& out) {
  const std::string web = NORVA_WEB_DIR;
  std::string command = "node '" + web + "/node_modules/rolldown/bin/cli.mjs' '" + web + "/" + entry +
                        "' -f iife -p browser -o '" + out.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  return norva::testing::read_file(out);
}

}  // namespace norva::app
