// Start-at-login entries in the user's autostart directory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/autostart.hpp"
#include "support/temp_dir.hpp"

namespace norva::shell {
namespace {

TEST(Autostart, EnableWritesAnEntryThatDisableRemoves) {
  norva::testing::TempDir dir("norva-autostart");
  const std::filesystem::path& root = dir.path();
  // Set before the Autostart object is used, so the entry lands under the temporary directory and
  // not in the real configuration of whoever runs the test.
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);

  // The quotes inside the path check escaping: in the Exec line the whole path is quoted and each
  // inner quote gets a backslash.
  Autostart a("norva-offline", "/opt/my \"apps\"/norva-offline");
  EXPECT_FALSE(a.is_enabled());
  ASSERT_TRUE(a.enable().ok());
  EXPECT_TRUE(a.is_enabled());
  std::ifstream in(root / "autostart" / "norva-offline.desktop");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.str().find("Exec=\"/opt/my \\\"apps\\\"/norva-offline\"\n"), std::string::npos);
  ASSERT_TRUE(a.disable().ok());
  EXPECT_FALSE(a.is_enabled());
  EXPECT_TRUE(a.disable().ok());  // already gone

  // Later tests in this process then do not look in the directory that is removed next.
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace norva::shell
