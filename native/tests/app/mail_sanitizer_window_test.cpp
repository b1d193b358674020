// The mail sanitiser's case tables in the real WebKitGTK window: its HTML
// parser, not Chromium's or jsdom's, is the one users have.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness/frame_driver.hpp"
#include "support/temp_dir.hpp"
#include "web_checks.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

TEST(MailSanitizerInWindow, CleansEveryCaseAndLeavesNothingThatRuns) {
  norva::testing::TempDir tmp;
  std::string checks = bundle_web_checks("tests/mail/reading/webkitChecks.ts", tmp.path() / "checks.js");
  ASSERT_FALSE(checks.empty()) << "bundling the checks failed";

  RunDirs dirs;
  FrameDriver driver(dirs);
  Json result = driver.eval("main", "window.__alerts = 0; window.alert = () => { window.__alerts++; };\n" + checks +
                                        "\nreturn window.__sanitizerCheck();");
  ASSERT_TRUE(result.value("ok", false)) << result.dump();
  const Json& value = result["value"];
  EXPECT_GT(value.value("cases", 0), 0);
  EXPECT_EQ(value["mismatches"], Json::array()) << value["mismatches"].dump(2);
  EXPECT_EQ(value["runnable"], Json::array()) << value["runnable"].dump(2);

  // Handlers that would fire late, such as an image's onerror, have had their turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(driver.eval("main", "return window.__alerts;")["value"], 0);
}

}  // namespace
}  // namespace norva::app
