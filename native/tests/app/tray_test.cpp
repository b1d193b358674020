// The tray over a private session bus: a stand-in tray host records the
// indicator and activates its menu entries through dbusmenu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness/desktop_session.hpp"
#include "harness/frame_driver.hpp"
#include "harness/status_notifier_host.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::eventually;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;
using norva::testing::StatusNotifierHost;

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<StatusNotifierHost>(norva::testing::desktop_session().bus_address);
    driver_ = std::make_unique<FrameDriver>(dirs_);
    ASSERT_TRUE(host_->wait_for_item(std::chrono::seconds(30))) << driver_->stderr_text();
    ASSERT_TRUE(eventually([&] { return driver_->request({{"op", "tray"}})["shown"] == true; }));
  }
  RunDirs dirs_;
  std::unique_ptr<StatusNotifierHost> host_;
  std::unique_ptr<FrameDriver> driver_;
};

// An indicator that did not get registered while a tray host is on the bus
// is made again, and the host then shows it.
TEST(TrayRegistration, AnIndicatorTheHostDidNotTakeIsMadeAgain) {
  StatusNotifierHost host(norva::testing::desktop_session().bus_address, 1);
  RunDirs dirs;
  FrameDriver driver(dirs);
  ASSERT_TRUE(host.wait_for_item(std::chrono::seconds(30))) << driver.stderr_text();
  EXPECT_TRUE(eventually([&] { return driver.request({{"op", "tray"}})["shown"] == true; }));
  EXPECT_EQ(host.item_text_property("Title"), "norva-all");
}

TEST_F(Tray, TooltipCommandsSetTheIndicatorTitle) {
  EXPECT_EQ(host_->item_text_property("Title"), "norva-all");
  struct Case {
    const char* command;
    const char* args;
    const char* title;
  } cases[] = {
      {"tray_set_unread_count", "{count: 1}", "norva-all \u2014 1 unread"},
      {"tray_set_unread_count", "{count: 4294967295}", "norva-all \u2014 4294967295 unread"},
      {"tray_set_unread_count", "{count: 0}", "norva-all"},
      {"tray_set_tooltip", "{text: ''}", ""},
      {"tray_set_tooltip", "{text: '  spaced  '}", "  spaced  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver_->invoke("main", c.command, c.args), (Json{{"ok", true}, {"value", nullptr}})) << c.args;
    EXPECT_EQ(driver_->request({{"op", "tray"}})["tooltip"], c.title) << c.args;
    // The indicator shows the program's name in place of an empty title.
    if (*c.title) {
      EXPECT_TRUE(eventually([&] { return host_->item_text_property("Title") == c.title; }))
          << c.args << ": " << host_->item_text_property("Title");
    }
  }
  // Refused counts leave the title as it was.
  for (const char* bad : {"{count: 2.5}", "{count: 4294967296}", "{count: -1}"})
    EXPECT_EQ(driver_->invoke("main", "tray_set_unread_count", bad)["ok"], false) << bad;
  EXPECT_EQ(host_->item_text_property("Title"), "  spaced  ");
  EXPECT_EQ(driver_->request({{"op", "tray"}})["tooltip"], "  spaced  ");
}

TEST_F(Tray, ClosingHidesAndTheMenuBringsTheWindowBack) {
  const char* listen = R"(
    window.trayEvents = [];
    for (const name of ['tray_compose', 'tray_settings'])
      window.__norvaIpc.addListener(name, (e) => window.trayEvents.push([e.event, e.payload]));
    return true;)";
  ASSERT_EQ(driver_->eval("main", listen)["value"], true);

  driver_->request({{"op", "close"}, {"window", "main"}});
  EXPECT_TRUE(eventually([&] { return driver_->state()["visible"] == false; }));
  EXPECT_FALSE(driver_->wait_exit(std::chrono::milliseconds(200)));

  ASSERT_TRUE(host_->click_menu_item("Open norva-all"));
  EXPECT_TRUE(eventually([&] { return driver_->state()["visible"] == true; }));

  driver_->request({{"op", "close"}, {"window", "main"}});
  ASSERT_TRUE(eventually([&] { return driver_->state()["visible"] == false; }));
  // The page hides the window too when it hears of the close; a round trip
  // through the page lets that hide arrive before the tray shows the window.
  ASSERT_EQ(driver_->eval("main", "return true;")["ok"], true);
  ASSERT_TRUE(host_->click_menu_item("Compose new mail"));
  EXPECT_TRUE(eventually([&] { return driver_->state()["visible"] == true; }));
  ASSERT_TRUE(host_->click_menu_item("Settings"));
  EXPECT_TRUE(eventually([&] {
    return driver_->eval("main", "return window.trayEvents;")["value"] ==
           Json::parse(R"([["tray_compose",null],["tray_settings",null]])");
  })) << driver_->eval("main", "return window.trayEvents;").dump();
}

TEST_F(Tray, ClosingTellsThePageWhichKeepsRunningHidden) {
  // The page registers its close listener once it has mounted.
  ASSERT_TRUE(eventually([&] {
    return driver_->eval("main", "return document.querySelector('#login-form') !== null;")["value"] == true;
  }));
  const char* listen = R"(
    window.closeEvents = 0;
    window.__norvaIpc.addListener('norva://close-requested', () => window.closeEvents++);
    window.ticks = 0;
    setInterval(() => window.ticks++, 50);
    return true;)";
  ASSERT_EQ(driver_->eval("main", listen)["value"], true);

  driver_->request({{"op", "close"}, {"window", "main"}});
  EXPECT_TRUE(eventually([&] { return driver_->state()["visible"] == false; }));
  EXPECT_TRUE(eventually([&] { return driver_->eval("main", "return window.closeEvents;")["value"] == 1; }));
  // Hidden, the page goes on running and the program stays.
  auto ticks = driver_->eval("main", "return window.ticks;")["value"].get<int>();
  EXPECT_TRUE(eventually([&] { return driver_->eval("main", "return window.ticks;")["value"].get<int>() > ticks; }));
  EXPECT_FALSE(driver_->wait_exit(std::chrono::milliseconds(200)));

  EXPECT_EQ(driver_->invoke("main", "window_show_and_focus", "{}")["ok"], true);
  EXPECT_TRUE(eventually([&] { return driver_->state()["visible"] == true; }));
}

TEST_F(Tray, QuitExitsWithZeroAndRemovesTheBlobCache) {
  std::filesystem::path cache = dirs_.tmp() / "norva" / "clipboard";
  std::filesystem::create_directories(cache);
  std::ofstream(cache / "blob") << "x";
  ASSERT_TRUE(host_->click_menu_item("Quit"));
  auto status = driver_->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

}  // namespace
}  // namespace norva::app
