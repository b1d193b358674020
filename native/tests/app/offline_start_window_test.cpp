// The program started while its server is down, in the real window: it opens
// the mail view from the offline store of the last session and signs in with
// the password saved in the keyring once the server answers again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness/frame_driver.hpp"
#include "harness/keyring.hpp"
#include "harness/screenshot.hpp"
#include "window_session.hpp"

namespace norva::app {
namespace {

using norva::testing::FrameDriver;
using norva::testing::Process;
using norva::testing::RunDirs;

// The desktop cache's file of ann's INBOX, "" while there is none.
std::string inbox_cache_file(const RunDirs& dirs) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dirs.home(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (path.filename() == "INBOX.json" && path.parent_path().filename() == "ann_folders") {
      std::ifstream file(path);
      return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
  }
  return "";
}

const char* const kMailView = "document.querySelector('[data-view=mail]') !== null";
const char* const kOffline = "window.__NORVA_OFFLINE_GATE__?.offlineMode === true";
const char* const kOnline = "window.__NORVA_OFFLINE_GATE__?.offlineMode === false";

// A first session against the server: offline mode on, signed in, the
// mailbox tree snapshotted and the password in the keyring.
void work_online(const RunDirs& dirs, const std::string& url) {
  FrameDriver driver(dirs);
  ASSERT_TRUE(page_shows(driver, "document.querySelector('#login-form') !== null")) << driver.stderr_text();
  // An installation past the one-time folder reset, which would empty the store at the next start.
  ASSERT_EQ(driver.eval("main", R"(
    localStorage.setItem('norva-offline-config',
                         JSON.stringify({ enabled: true, writesEnabled: true, verboseLog: true }));
    localStorage.setItem('norva-offline-sync-reset-version',
                         '2026-08-23-server-upgrade-sync-reset-v2-wipe-wasm');
    window.__norvaBeforeReload = true;
    setTimeout(() => location.reload(), 0);
    return true;)")["value"],
            true);
  // The reloaded page: the mark went with the old one.
  ASSERT_TRUE(page_shows(driver, "window.__norvaBeforeReload === undefined && document.readyState === 'complete' && "
                                 "document.getElementById('login-user') !== null && " +
                                     std::string(kOnline)))
      << page_report(driver, dirs);

  // The fixture's inbox is older than the cache's default three months: ann
  // keeps all of it, as a user would choose in the cache settings.
  ASSERT_TRUE(store_server_prefs(driver, url, "ann", "ann-pass",
                                 R"(<CacheSettings>{"enabled":true,"defaultTimeframe":"all"}</CacheSettings>)"));

  ASSERT_TRUE(submit_sign_in(driver, url, "ann", "ann-pass"));
  ASSERT_TRUE(page_shows(driver, kMailView)) << page_report(driver, dirs);
  ASSERT_TRUE(page_shows(driver, "(localStorage.getItem('norva-offline-mailboxes-ann') ?? '').includes('INBOX') && "
                                 "localStorage.getItem('norva-offline-last-user') === 'ann'"))
      << page_report(driver, dirs);
  // The inbox's messages reach the desktop cache, which the offline start reads.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (inbox_cache_file(dirs).find("Quarterly report") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << page_report(driver, dirs);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Compared in the page: the password stays out of the test's output.
  ASSERT_TRUE(page_shows(driver, "await window.__norvaIpc.invoke('get_credential', { key: 'norva-password' })"
                                 " === 'ann-pass'"));
  driver.process().close_stdin();  // ends like the tray's Quit, with the web data written
  ASSERT_EQ(driver.wait_exit(std::chrono::seconds(60)), 0);
}

TEST(OfflineStartWindow, StartsIntoTheMailViewWithoutTheServerAndSignsInOnceItIsBack) {
  norva::testing::use_private_keyring();
  std::unique_ptr<Process> server;
  std::string url = start_zenro_server(server, 0);
  ASSERT_FALSE(url.empty());
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  RunDirs dirs;
  ASSERT_NO_FATAL_FAILURE(work_online(dirs, url));

  server.reset();  // the server is down before the next start
  FrameDriver driver(dirs);
  ASSERT_TRUE(page_shows(driver, std::string(kMailView) + " && " + kOffline)) << page_report(driver, dirs);
  ASSERT_TRUE(page_shows(driver, "document.querySelector('[data-path=INBOX]') !== null")) << page_report(driver, dirs);
  // The last folder's messages, from the cache of the online session.
  ASSERT_TRUE(page_shows(driver, "document.querySelectorAll('[data-view=mail] .email-row').length === 2"))
      << page_report(driver, dirs);
  EXPECT_EQ(driver.eval("main", "return document.querySelector('#login-form') === null;")["value"], true);
  EXPECT_TRUE(norva::testing::save_painted_window(
      driver.state(), std::filesystem::path(NORVA_SCREENSHOT_DIR) / "offline_start_window.png"));

  // The server comes back where it was; the reconnect probe signs in.
  ASSERT_EQ(start_zenro_server(server, port), url);
  ASSERT_TRUE(page_shows(driver, kOnline, std::chrono::seconds(180))) << page_report(driver, dirs);
  // Signed in for real: the folder's messages come from the server.
  EXPECT_TRUE(page_shows(driver, "document.querySelector('[data-view=mail] [data-uid]') !== null"))
      << page_report(driver, dirs);
  std::string log = read_console_log(dirs);
  EXPECT_NE(log.find("[offline] boot: opened offline for ann"), std::string::npos);
  EXPECT_EQ(log.find("ann-pass"), std::string::npos);  // verbose logging keeps it out too
  EXPECT_TRUE(norva::testing::save_painted_window(
      driver.state(), std::filesystem::path(NORVA_SCREENSHOT_DIR) / "offline_start_signed_in.png"));
}

}  // namespace
}  // namespace norva::app
