// A new user's first run in the real window: sign in to the ZENRO test server,
// read a message of the inbox, close the window to the tray, bring it back from the tray menu, sign out.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/desktop_session.hpp"
#include "harness/frame_driver.hpp"
#include "harness/screenshot.hpp"
#include "harness/status_notifier_host.hpp"
#include "window_session.hpp"

namespace norva::app {
namespace {

using norva::testing::eventually;
using norva::testing::FrameDriver;
using norva::testing::Process;
using norva::testing::RunDirs;
using norva::testing::StatusNotifierHost;

TEST(SignInWindow, SignsInClosesToTheTrayComesBackAndSignsOut) {
  std::unique_ptr<Process> server;
  std::string url = start_zenro_server(server);
  ASSERT_FALSE(url.empty());
  StatusNotifierHost host(norva::testing::desktop_session().bus_address);
  RunDirs dirs;
  FrameDriver driver(dirs);
  ASSERT_TRUE(host.wait_for_item(std::chrono::seconds(30))) << driver.stderr_text();
  ASSERT_TRUE(page_shows(driver, "document.querySelector('#login-form') !== null"));

  ASSERT_TRUE(submit_sign_in(driver, url, "ann", "ann-pass"));
  ASSERT_TRUE(page_shows(driver, "document.querySelector('[data-view=mail]') !== null"))
      << driver.eval("main", "return document.querySelector('#login-error')?.textContent ?? null;").dump()
      << driver.stderr_text();
  // The inbox lists the server's messages, and one opens in the reading pane.
  ASSERT_TRUE(page_shows(driver, "document.querySelector('[data-view=mail] .email-row') !== null"))
      << driver.eval("main", "return document.body.innerText.slice(0, 600);").dump();
  ASSERT_EQ(driver.eval("main", "document.querySelector('[data-view=mail] .email-row').click(); return true;")["value"],
            true);
  EXPECT_TRUE(page_shows(driver, "(document.querySelector('.viewer-subject')?.textContent ?? '').trim() !== ''",
                         std::chrono::seconds(60)))
      << driver.eval("main", "return document.body.innerText.slice(0, 600);").dump();
  // The picture is of the screen: let the view paint what the page now holds.
  driver.eval("main", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  EXPECT_TRUE(norva::testing::save_painted_window(
      driver.state(), std::filesystem::path(NORVA_SCREENSHOT_DIR) / "signed_in_window.png"));

  // Closing hides the window; the session and the page keep running.
  driver.request({{"op", "close"}, {"window", "main"}});
  ASSERT_TRUE(eventually([&] { return driver.state()["visible"] == false; }));
  EXPECT_FALSE(driver.wait_exit(std::chrono::milliseconds(200)));
  EXPECT_EQ(driver.eval("main", "return location.hash;")["value"], "#/");

  ASSERT_TRUE(host.click_menu_item("Open norva-all"));
  ASSERT_TRUE(eventually([&] { return driver.state()["visible"] == true; }));
  EXPECT_TRUE(page_shows(driver, "document.querySelector('[data-view=mail]') !== null"));

  ASSERT_EQ(driver.eval("main", "document.getElementById('sign-out').click(); return true;")["value"], true);
  EXPECT_TRUE(page_shows(driver, "document.querySelector('#login-form') !== null"));
  EXPECT_EQ(driver.eval("main", "return decodeURIComponent(location.hash).startsWith('#/login');")["value"], true);
}

}  // namespace
}  // namespace norva::app
