// New-mail alerts in the real WebKitGTK window: the application's own page
// is granted notifications when it asks, and its alert is created.
#include <gtest/gtest.h>

#include <string>

#include "harness/frame_driver.hpp"
#include "support/temp_dir.hpp"
#include "web_checks.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

TEST(AlertsInWindow, TheOwnPageIsGrantedNotificationsAndAlertsNewMail) {
  norva::testing::TempDir tmp;
  std::string checks = bundle_web_checks("tests/mail/events/webkitAlert.ts", tmp.path() / "alert.js");
  ASSERT_FALSE(checks.empty()) << "bundling the check failed";

  RunDirs dirs;
  FrameDriver driver(dirs);
  Json result = driver.eval("main", checks + "\nreturn window.__alertCheck();");
  ASSERT_TRUE(result.value("ok", false)) << result.dump();
  EXPECT_EQ(result["value"]["before"], "default");
  EXPECT_EQ(result["value"]["after"], "granted");
  EXPECT_EQ(result["value"]["created"], Json::parse(R"([{"title":"Quarterly figures",
    "body":"ann@example.test — INBOX","tag":"norva-mail-INBOX"}])"));
}

}  // namespace
}  // namespace norva::app
