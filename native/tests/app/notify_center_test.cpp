// The notification centre under a private X display with a window manager:
// its window, the queue before the page is ready, the suppression after the
// user's close, placement, and the commands of both pages. The notification
// page is not built yet, so the tests stand in for it through the bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/notify_placement.hpp"
#include "harness/desktop_session.hpp"
#include "harness/frame_driver.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::eventually;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

constexpr const char* kNotify = "notify_center";

std::string run_text(const std::string& command) { return norva::testing::command_output({"/bin/sh", "-c", command}); }

std::string x_tool(const std::string& tool, const Json& state, const std::string& extra = "") {
  return run_text(tool + " -display " + norva::testing::desktop_session().display + " -id " +
                  std::to_string(state["xid"].get<uint64_t>()) + " " + extra + " 2>&1");
}

Json nulls(size_t n) {
  Json out = Json::array();
  for (size_t i = 0; i < n; ++i) out.push_back(nullptr);
  return out;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class NotifyCenter : public ::testing::Test {
 protected:
  void start(const std::map<std::string, std::string>& env = {}) {
    driver_ = std::make_unique<FrameDriver>(dirs_, std::vector<std::string>{}, true, env);
  }
  Json state(const std::string& window = kNotify) { return driver_->state(window); }
  bool exists(const std::string& window = kNotify) { return state(window)["ok"] == true; }
  Json invoke(const std::string& window, const std::string& command, const std::string& args = "{}") {
    return driver_->invoke(window, command, args);
  }
  // Pushes test items [from, to) one after the other; the answers.
  Json push(const std::string& window, int from, int to) {
    auto r = driver_->eval(window, "const answers = []; for (let i = " + std::to_string(from) + "; i < " +
                                       std::to_string(to) +
                                       "; i++) answers.push(await window.__norvaIpc.invoke('notify_center_push', "
                                       "{item: {id: 't' + i, kind: 'test', title: 'item ' + i}})); return answers;");
    return r["value"];
  }
  // Waits for the window's page and records the given events in `got`.
  void listen(const std::string& window, const std::vector<std::string>& events) {
    ASSERT_TRUE(eventually([&] {
      return driver_->eval(window, "return location.protocol === 'norva:' && document.readyState === 'complete' "
                                   "&& !!window.__norvaIpc;")["value"] == true;
    })) << window;
    auto r = driver_->eval(window, "window.got = []; for (const name of " + Json(events).dump() +
                                       ") window.__norvaIpc.addListener(name, (e) => window.got.push([name, "
                                       "e.payload])); return true;");
    ASSERT_EQ(r["value"], true) << r.dump();
  }
  Json got(const std::string& window) { return driver_->eval(window, "return window.got;")["value"]; }
  // The test items that reached the window's page, by id.
  std::vector<std::string> pushed_ids(const std::string& window) {
    std::vector<std::string> ids;
    for (const auto& e : got(window))
      if (e[0] == "notify_center_push" && e[1]["kind"] == "test") ids.push_back(e[1]["id"]);
    return ids;
  }
  bool visible() { return state()["visible"] == true; }

  RunDirs dirs_;
  std::unique_ptr<FrameDriver> driver_;
};

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

TEST_F(NotifyCenter, QueueReadyWindowAndCommands) {
  start();
  ASSERT_FALSE(exists());
  EXPECT_EQ(push("main", 0, 1), Json::array({nullptr}));
  auto created = state();
  ASSERT_EQ(created["ok"], true) << created.dump();
  EXPECT_EQ(created["visible"], false);
  EXPECT_EQ(created["title"], "norva-all notifications");
  EXPECT_EQ(created["decorated"], false);
  EXPECT_EQ(created["width"], 380);
  EXPECT_EQ(created["height"], 90);

  // Only the window's own main frame is the notification centre.
  listen(kNotify, {"notify_center_push", "notify_center_dismiss", "notify_center_clear"});
  auto kind = driver_->eval(kNotify, R"(
    const frame = document.createElement('iframe');
    await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
    return [window.__norvaWindowKind, typeof frame.contentWindow.__norvaWindowKind];)");
  EXPECT_EQ(kind["value"], Json::parse(R"(["notify_center","undefined"])")) << kind.dump();
  EXPECT_EQ(driver_->eval("main", "return typeof window.__norvaWindowKind;")["value"], "undefined");

  // The page is not ready: 31 more wait, the 33rd is dropped with a line.
  EXPECT_EQ(push("main", 1, 33), nulls(32));
  EXPECT_EQ(count(driver_->stderr_text(), "[notify_center] pending queue full (32); dropping push\n"), 1u);
  EXPECT_TRUE(pushed_ids(kNotify).empty());
  EXPECT_FALSE(visible());

  EXPECT_EQ(invoke(kNotify, "notify_center_ready"), (Json{{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(eventually([&] { return pushed_ids(kNotify).size() >= 32; }));
  EXPECT_EQ(pushed_ids(kNotify), ids(0, 32));
  ASSERT_TRUE(eventually([&] { return visible(); }));
  auto shown = state();
  EXPECT_EQ(shown["x"], 1920 - 380 - 16);
  EXPECT_EQ(shown["y"], 1080 - 90 - 16 - 40);
  EXPECT_EQ(shown["focused"], false);
  std::string wm_state = x_tool("xprop", shown, "_NET_WM_STATE");
  EXPECT_NE(wm_state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << wm_state;
  EXPECT_NE(wm_state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << wm_state;
  std::string info = x_tool("xwininfo", shown);
  EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;

  // A second ready sends nothing; later pushes go at once, in the full form.
  EXPECT_EQ(invoke(kNotify, "notify_center_ready")["ok"], true);
  EXPECT_EQ(push("main", 40, 41), Json::array({nullptr}));
  ASSERT_TRUE(eventually([&] { return pushed_ids(kNotify).size() == 33; }));
  EXPECT_EQ(pushed_ids(kNotify).back(), "t40");
  EXPECT_EQ(got(kNotify).back()[1], Json::parse(R"({"id":"t40","kind":"test","title":"item 40","body":null,)"
                                                R"("meta":null,"avatar_id":null,"persistent":false,)"
                                                R"("auto_dismiss_ms":null,"actions":[],"route":null,)"
                                                R"("join_url":null,"starts_at":null,"accent":null})"));
  auto bad = invoke("main", "notify_center_push", "{item: {kind: 'test', title: 'x'}}");
  EXPECT_EQ(bad["error"], "invalid args `item` for command `notify_center_push`: missing field `id`");

  // The page's height is limited to 60..600 and the window placed again.
  const struct {
    std::string height;
    int expected;
  } heights[] = {{"30", 60}, {"1000", 600}, {"250.5", 251}};
  for (const auto& [height, expected] : heights) {
    EXPECT_EQ(invoke(kNotify, "notify_center_resize", "{height: " + height + "}")["ok"], true);
    ASSERT_TRUE(eventually([&] { return state()["height"] == expected; })) << height << state().dump();
    EXPECT_EQ(state()["width"], 380);
    EXPECT_NEAR(state()["y"].get<int>(), 1080 - expected - 56, 1) << height;
  }

  // Dismiss and clear reach both pages; activate brings the main window back.
  listen("main", {"notify_center_dismiss", "notify_center_clear", "notify_navigate"});
  EXPECT_EQ(invoke("main", "window_hide")["ok"], true);
  EXPECT_EQ(invoke(kNotify, "notify_center_dismiss", "{id: 'nobody knows'}")["ok"], true);
  EXPECT_EQ(invoke(kNotify, "notify_center_clear")["ok"], true);
  EXPECT_EQ(invoke(kNotify, "notify_center_activate", "{route: '/mail/inbox'}")["ok"], true);
  Json main_events = Json::parse(
      R"([["notify_center_dismiss","nobody knows"],["notify_center_clear",null],["notify_navigate","/mail/inbox"]])");
  ASSERT_TRUE(eventually([&] { return got("main") == main_events; })) << got("main").dump();
  EXPECT_EQ(state("main")["visible"], true);
  EXPECT_EQ(state("main")["minimized"], false);
  Json page_events = got(kNotify);
  Json last_two(page_events.end() - 2, page_events.end());
  EXPECT_EQ(last_two, Json::parse(R"([["notify_center_dismiss","nobody knows"],["notify_center_clear",null]])"));
  EXPECT_TRUE(visible()) << "activate leaves the notification window alone";

  // Hide: hidden and minimised with its line; a ready with nothing queued
  // shows nothing.
  EXPECT_EQ(invoke(kNotify, "notify_center_hide")["ok"], true);
  EXPECT_FALSE(visible());
  EXPECT_EQ(count(driver_->stderr_text(), "[notify_center] hide invoked (hide + offscreen + minimize)\n"), 1u);
  EXPECT_EQ(invoke(kNotify, "notify_center_ready")["ok"], true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(visible());

  // Closed by the window manager: the next push creates it again and sends
  // its item at once, before the new page listens; later pushes arrive.
  EXPECT_EQ(driver_->request({{"op", "close"}, {"window", kNotify}})["ok"], true);
  ASSERT_TRUE(eventually([&] { return !exists(); }));
  EXPECT_EQ(push("main", 50, 51), Json::array({nullptr}));
  ASSERT_TRUE(exists());
  ASSERT_TRUE(eventually([&] { return visible(); }));
  listen(kNotify, {"notify_center_push"});
  EXPECT_EQ(push("main", 51, 52), Json::array({nullptr}));
  ASSERT_TRUE(eventually([&] { return !pushed_ids(kNotify).empty(); }));
  EXPECT_EQ(pushed_ids(kNotify), ids(51, 52));
}

TEST_F(NotifyCenter, SuppressionAfterTheUsersClose) {
  start();
  // Without a window these create nothing; user close arms the suppression.
  EXPECT_EQ(invoke("main", "notify_center_resize", "{height: 200}"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("main", "notify_center_hide"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("main", "notify_center_user_close"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(exists());
  EXPECT_EQ(driver_->stderr_text().find("[notify_center]"), std::string::npos) << driver_->stderr_text();

  // Concurrent pushes from two windows make one window.
  ASSERT_EQ(driver_->request({{"op", "open"}, {"label", "second"}, {"page", "index.html"}})["ok"], true);
  listen("second", {});
  const char* burst = "return Promise.all([0, 1, 2, 3, 4].map((i) => window.__norvaIpc.invoke("
                      "'notify_center_push', {item: {id: 'c' + i, kind: 'test', title: 'c'}})));";
  driver_->eval("main", std::string("window.burst = (() => { ") + burst + " })(); return true;");
  EXPECT_EQ(driver_->eval("second", burst)["value"], nulls(5));
  EXPECT_EQ(driver_->eval("main", "return await window.burst;")["value"], nulls(5));
  ASSERT_TRUE(exists());

  // Ready sends the ten but the suppression keeps the window hidden.
  listen(kNotify, {"notify_center_push"});
  EXPECT_EQ(invoke(kNotify, "notify_center_ready")["ok"], true);
  ASSERT_TRUE(eventually([&] { return pushed_ids(kNotify).size() == 10; }));
  EXPECT_FALSE(visible());

  // Two minutes later a push shows it again.
  driver_->request({{"op", "clock"}, {"advance_ms", 120000}});
  push("main", 0, 1);
  ASSERT_TRUE(eventually([&] { return visible(); }));

  EXPECT_EQ(invoke(kNotify, "notify_center_user_close")["ok"], true);
  EXPECT_FALSE(visible());
  EXPECT_EQ(count(driver_->stderr_text(), "[notify_center] user_close: hide + suppression armed for 120000ms\n"), 1u);
  driver_->request({{"op", "clock"}, {"advance_ms", 119999}});
  push("main", 1, 2);
  ASSERT_TRUE(eventually([&] { return pushed_ids(kNotify).size() == 12; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(visible()) << "the event is sent, the window stays hidden";
  driver_->request({{"op", "clock"}, {"advance_ms", 1}});
  push("main", 2, 3);
  ASSERT_TRUE(eventually([&] { return visible(); }));

  // Open shows it at once and ends the suppression.
  EXPECT_EQ(invoke(kNotify, "notify_center_user_close")["ok"], true);
  EXPECT_EQ(invoke("main", "notify_center_open"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(visible());
  EXPECT_EQ(invoke(kNotify, "notify_center_hide")["ok"], true);
  push("main", 3, 4);
  ASSERT_TRUE(eventually([&] { return visible(); }));
}

TEST_F(NotifyCenter, LandsWherePlacementSaysOnADoubleScaleDisplay) {
  start({{"GDK_SCALE", "2"}});
  EXPECT_EQ(invoke("main", "notify_center_open")["ok"], true);
  auto s = state();
  ASSERT_EQ(s["visible"], true) << s.dump();
  ASSERT_EQ(s["scale"], 2);
  Placement expected = place_notify_center({PhysicalMonitor{0, 0, 1920, 1080, 2}, std::nullopt, {}}, 90);
  EXPECT_EQ(s["x"], expected.x);
  EXPECT_EQ(s["y"], expected.y);
  // The X server sees the physical position: twice the logical one.
  ASSERT_TRUE(eventually([&] {
    std::string info = x_tool("xwininfo", state());
    return info.find("Absolute upper-left X:  " + std::to_string(static_cast<int>(expected.x) * 2)) !=
               std::string::npos &&
           info.find("Absolute upper-left Y:  " + std::to_string(static_cast<int>(expected.y) * 2)) !=
               std::string::npos;
  })) << x_tool("xwininfo", state());
}

}  // namespace
}  // namespace norva::app
