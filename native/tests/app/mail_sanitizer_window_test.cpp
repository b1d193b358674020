// The mail sanitiser's case tables in the real WebKitGTK window: its HTML
// parser, not Chromium's or jsdom's, is the one users have.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness/frame_driver.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

// The front end's own bundler turns the checks into one script.
std::string bundle_checks(const std::filesystem::path& out) {
  const std::string web = NORVA_WEB_DIR;
  std::string command = "node '" + web + "/node_modules/rolldown/bin/cli.mjs' '" + web +
                        "/tests/mail/reading/webkitChecks.ts' -f iife -p browser -o '" + out.string() +
                        "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  return norva::testing::read_file(out);
}

TEST(MailSanitizerInWindow, CleansEveryCaseAndLeavesNothingThatRuns) {
  norva::testing::TempDir tmp;
  std::string checks = bundle_checks(tmp.path() / "checks.js");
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
