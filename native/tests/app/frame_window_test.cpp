// The program under a private X display: the main window with the embedded
// page, the logs, closing without a tray, the window commands and failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "harness/desktop_session.hpp"
#include "harness/frame_driver.hpp"
#include "harness/screenshot.hpp"
#include "support/read_file.hpp"

namespace norva::app {
namespace {

using norva::testing::eventually;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

using norva::testing::read_file;

// Works from the outside in: the driver's window state first, then the page's own view of itself,
// then the pixels on the screen, and last the files that startup leaves behind.
TEST(MainWindow, OpensCentredWithTheEmbeddedPageAndLogs) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  auto state = driver.state();
  EXPECT_EQ(state["visible"], true);
  EXPECT_EQ(state["title"], "norva");
  EXPECT_EQ(state["width"], 1400);
  EXPECT_EQ(state["height"], 900);
  // Centred on the 1920 x 1080 screen (the window manager's frame aside).
  EXPECT_NEAR(state["x"].get<int>(), (1920 - 1400) / 2, 12);
  // The centred y is (1080 - 900) / 2 = 90, so 50 to 130 passes. The slack is wider than the 12
  // allowed for x because a title bar pushes the window down, not sideways.
  EXPECT_NEAR(state["y"].get<int>(), (1080 - 900) / 2, 40);

  // The page keeps its route in the fragment, so the part after '#' is cut off; the address then
  // compares equal whichever route is shown.
  auto page = driver.eval("main", "return { url: location.href.split('#')[0], scripts: document.scripts.length, "
                                  "secure: window.isSecureContext };");
  ASSERT_EQ(page["ok"], true) << page.dump();
  EXPECT_EQ(page["value"]["url"], "norva://localhost/index.html");
  EXPECT_EQ(page["value"]["secure"], true);

  // A screenshot of the display shows the window with the page.
  std::filesystem::path shot = std::filesystem::path(NORVA_SCREENSHOT_DIR) / "main_window.png";
  std::filesystem::create_directories(shot.parent_path());
  std::string display = norva::testing::desktop_session().display;
  // This captures the root window, the whole screen, so the picture also proves that the window is
  // really drawn there. It has to be cropped before it is measured.
  norva::testing::command_output({"/usr/bin/import", "-display", display, "-window", "root", shot.string()});
  ASSERT_TRUE(std::filesystem::exists(shot));
  // The mean runs from 0 for black to 1 for white. The crop starts 30 pixels below the reported y
  // to get past the title bar: a window at 260,90 gives "1400x900+260+120". An unpainted window
  // would show up as a dark area.
  std::string mean = norva::testing::command_output(
      {"/usr/bin/convert", shot.string(), "-crop",
       "1400x900+" + std::to_string(state["x"].get<int>()) + "+" + std::to_string(state["y"].get<int>() + 30),
       "-format", "%[fx:mean]", "info:"});
  EXPECT_GT(std::stod(mean), 0.5) << "the window area is dark: " << mean;

  std::string log = read_file(dirs.tmp() / "norva-all-shell.log");
  EXPECT_TRUE(
      std::regex_search(log, std::regex(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[SYSTEM\] norva-all Desktop starting\n)")))
      << log;
  EXPECT_NE(log.find("] [SYSTEM] Window created\n"), std::string::npos) << log;
  // The fresh directories hold no account, so no indexing or IDLE line may appear in the log.
  EXPECT_EQ(log.find("BRIDGE"), std::string::npos);

  // Setup prepared the offline store's root, and its commands are wired.
  EXPECT_TRUE(std::filesystem::is_directory(dirs.data_dir() / "offline" / "blobs"));
  EXPECT_TRUE(std::filesystem::is_directory(dirs.data_dir() / "offline" / "users"));
  EXPECT_EQ(driver.invoke("main", "offline_root_path", "{}"),
            (FrameDriver::Json{{"ok", true}, {"value", (dirs.data_dir() / "offline").string()}}));
}

// The reader prints through a blank window it writes itself; the program
// opens it as a window of its own.
TEST(MainWindow, OpensABlankWindowThePageWrites) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  // A refused window.open gives null, and the script then returns 'blocked', which fails the
  // comparison below with a readable text. The bridge's type is read before w.close(), while the
  // window still has its globals.
  auto opened = driver.eval("main", "const w = window.open('', '_blank');"
                                    "if (!w) return 'blocked';"
                                    "w.document.open();"
                                    "w.document.write('<p id=\"x\">printable</p>');"
                                    "w.document.close();"
                                    "const found = w.document.getElementById('x') !== null;"
                                    "const bridge = typeof w.__norvaIpc;"
                                    "w.close();"
                                    "return { found, bridge };");
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  // "undefined" means that the blank window was not given __norvaIpc, although the page that
  // opened it has it.
  EXPECT_EQ(opened["value"], (FrameDriver::Json{{"found", true}, {"bridge", "undefined"}})) << opened.dump();
  // The main window is still there and answers.
  auto alive = driver.eval("main", "return location.protocol;");
  EXPECT_EQ(alive["value"], "norva:") << alive.dump();
}

TEST(MainWindow, ShowsTheSignInPage) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  // A failed script counts as "not yet" instead of as an error, since the page may still be
  // loading when it is asked.
  auto form_shown = [&] {
    auto found = driver.eval("main", "return document.querySelector('#login-form') !== null;");
    return found["ok"] == true && found["value"] == true;
  };
  // The page loads the engine before it mounts: allow a slow machine three rounds.
  bool shown = false;
  for (int round = 0; round < 3 && !shown; ++round) shown = eventually(form_shown);
  ASSERT_TRUE(shown);
  // Asked after the form is there, because querySelector('h1') on an unmounted page gives null and
  // the script would throw. The hash is decoded so that "%2F" and "/" in the redirect compare
  // equal.
  auto page = driver.eval(
      "main",
      "return { hash: decodeURIComponent(location.hash), title: document.querySelector('h1').textContent.trim(), "
      "server: document.querySelector('#login-server') !== null };");
  ASSERT_EQ(page["ok"], true) << page.dump();
  EXPECT_EQ(page["value"]["hash"], "#/login?redirect=/");
  // The filter drops phases that are not listed but keeps the recorded order, so the comparison
  // fails when a wanted phase is missing, repeated or out of order.
  auto phases = driver.eval("main", R"(
    const wanted = ['boot() entered', 'WASM engine ready', 'Credentials pre-loaded', 'app.mount start',
                    'app.mount complete'];
    return window.__bootSummary().map((r) => r.name).filter((n) => wanted.includes(n));)");
  EXPECT_EQ(phases["value"], FrameDriver::Json::parse(R"(["boot() entered", "WASM engine ready",
    "Credentials pre-loaded", "app.mount start", "app.mount complete"])"))
      << phases.dump();
  EXPECT_EQ(page["value"]["title"], "Sign in to your account");
  // The desktop program asks for the server.
  EXPECT_EQ(page["value"]["server"], true);

  std::filesystem::path shot = std::filesystem::path(NORVA_SCREENSHOT_DIR) / "signin_window.png";
  EXPECT_TRUE(norva::testing::save_painted_window(driver.state(), shot)) << "the window shows no page: " << shot;
}

TEST(MainWindow, OpensEvenWhenTheOfflineRootCannotBeCreated) {
  RunDirs dirs;
  std::filesystem::create_directories(dirs.data_dir());
  // A regular file under the directory's name makes its creation fail even for root, which
  // permission bits would not. It has to exist before the driver starts, because setup runs during
  // startup.
  std::ofstream(dirs.data_dir() / "offline") << "a file in the way";
  FrameDriver driver(dirs);
  EXPECT_EQ(driver.state()["visible"], true);
  std::string err = driver.stderr_text();
  // Equal first and last positions mean that the message appears at most once. Both are npos when
  // it is absent, so the next check is needed to prove that it was printed at all.
  EXPECT_EQ(err.find("[setup] offline_init failed: "), err.rfind("[setup] offline_init failed: ")) << err;
  EXPECT_NE(err.find("[setup] offline_init failed: "), std::string::npos) << err;
  // The failure costs the offline commands but not the window: the command still answers, with an
  // error.
  EXPECT_EQ(driver.invoke("main", "offline_root_path", "{}")["ok"], false);
}

TEST(MainWindow, ClosingWithoutATrayQuitsThroughTheExitRequest) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  std::filesystem::path cache = dirs.tmp() / "norva" / "clipboard";
  // Planted while the program is already running, so its absence at the end is the work of the
  // exit path and not of startup.
  std::filesystem::create_directories(cache);
  std::ofstream(cache / "blob") << "x";
  driver.request({{"op", "close"}, {"window", "main"}});
  auto status = driver.wait_exit();
  // Stops here if the program did not exit in time, since the next line dereferences the status.
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST(MainWindow, TerminationCleansUpLikeQuit) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  std::filesystem::path icons = dirs.runtime() / ("norva-tray-" + std::to_string(driver.process().pid()));
  // Checked up front: without this, the later check that the icons are gone would also pass if
  // they had never been written.
  ASSERT_TRUE(std::filesystem::exists(icons / "main-tray.png"));
  std::filesystem::path cache = dirs.tmp() / "norva" / "clipboard";
  std::filesystem::create_directories(cache);
  std::ofstream(cache / "blob") << "x";
  // The signal goes straight to the process, past the window and its close request, yet the same
  // cleanup has to run.
  ASSERT_EQ(kill(driver.process().pid(), SIGTERM), 0);
  // A status that never came does not equal 0, so a program that hangs fails here as well.
  EXPECT_EQ(driver.wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(icons));
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST(MainWindow, WebDataIsPrivate) {
  RunDirs dirs;
  // An older start left the data directory readable by everyone.
  std::filesystem::create_directories(dirs.data_dir());
  // Set explicitly because the mode that create_directories leaves depends on the umask of the
  // test run.
  std::filesystem::permissions(dirs.data_dir(), std::filesystem::perms(0755));
  FrameDriver driver(dirs);
  ASSERT_EQ(driver.eval("main", "localStorage.setItem('norva:test', 'private'); return true;")["ok"], true);
  for (const auto& dir : {dirs.data_dir(), dirs.data_dir() / "webview", dirs.data_dir() / "webview-cache"}) {
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0) << dir;
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be exactly
    // 0700. A directory left at 0755 fails, and so does 02700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
  }
}

TEST(MainWindow, RunsWithoutATrayLibrary) {
  RunDirs dirs;
  FrameDriver driver(dirs, {"no-tray-library"});
  auto tray = driver.request({{"op", "tray"}});
  // Without the library the tray still exists as state but is not shown. The unread count
  // therefore succeeds and changes the tooltip, which can be read back though nobody sees it.
  EXPECT_EQ(tray["exists"], true);
  EXPECT_EQ(tray["shown"], false);
  EXPECT_EQ(driver.invoke("main", "tray_set_unread_count", "{count: 2}"),
            (FrameDriver::Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.request({{"op", "tray"}})["tooltip"], "norva-all \u2014 2 unread");
  // With no tray shown there is nothing to bring a hidden window back, so closing has to end the
  // program.
  driver.request({{"op", "close"}, {"window", "main"}});
  EXPECT_EQ(driver.wait_exit(), 0);
}

TEST(MainWindow, LocalStorageSurvivesARestart) {
  RunDirs dirs;
  {
    FrameDriver first(dirs);
    // Stored in a scope of its own: the first driver is gone before the second one starts on the
    // same directories, so two programs never share them.
    ASSERT_EQ(first.eval("main", "localStorage.setItem('norva:test', 'kept'); return true;")["ok"], true);
    first.process().close_stdin();  // the driver then exits like the tray's Quit
    // The orderly exit must be complete before the restart, or the value might not be on disk yet.
    ASSERT_EQ(first.wait_exit(), 0);
  }
  FrameDriver second(dirs);
  EXPECT_EQ(second.eval("main", "return localStorage.getItem('norva:test');")["value"], "kept");
  // The second start emptied the native log before its first line.
  std::string log = read_file(dirs.tmp() / "norva-all-shell.log");
  // A log that kept the first run would hold the start line twice, and its first and last
  // positions would differ.
  EXPECT_EQ(log.find("norva-all Desktop starting"), log.rfind("norva-all Desktop starting")) << log;
}

TEST(MainWindowCommands, ShowHideAndPop) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  auto invoke = [&](const char* cmd, const char* args) { return driver.invoke("main", cmd, args); };

  EXPECT_EQ(invoke("window_hide", "{}"), (FrameDriver::Json{{"ok", true}, {"value", nullptr}}));
  // Confirms the starting point, as the pop below has to act on a hidden window.
  EXPECT_EQ(driver.state()["visible"], false);

  // "attention" on a hidden window: shown, attention requested, no focus taken.
  EXPECT_EQ(invoke("window_pop", "{mode: 'attention'}")["ok"], true);
  auto s = driver.state();
  EXPECT_EQ(s["visible"], true);
  EXPECT_EQ(s["attention"], true);
  EXPECT_EQ(s["always_on_top"], false);

  // Any other mode: shown and unminimised only.
  driver.request({{"op", "minimize"}, {"window", "main"}});
  // The window manager minimises in its own time, so the state is polled; popping too early would
  // test a window that is not minimised yet.
  ASSERT_TRUE(eventually([&] { return driver.state()["minimized"] == true; }));
  // Mode names are case-sensitive: 'Focus' is not 'focus' and falls under the other modes, so the
  // window must not go on top.
  EXPECT_EQ(invoke("window_pop", "{mode: 'Focus'}")["ok"], true);
  EXPECT_TRUE(eventually([&] { return driver.state()["minimized"] == false; }));
  s = driver.state();
  EXPECT_EQ(s["visible"], true);
  EXPECT_EQ(s["always_on_top"], false);

  // "focus": always on top for 600 ms, then normal again.
  EXPECT_EQ(invoke("window_hide", "{}")["ok"], true);
  // Taken before the command is sent, so the measured time is never shorter than the time on top.
  // If under 500 ms have passed once the state is read, the 600 ms cannot have run out, and the
  // window must still be on top.
  const auto popped = std::chrono::steady_clock::now();
  EXPECT_EQ(invoke("window_pop", "{mode: 'focus'}")["ok"], true);
  const bool on_top = driver.state()["always_on_top"] == true;
  // A loaded machine may answer after the 600 ms have passed.
  if (std::chrono::steady_clock::now() - popped < std::chrono::milliseconds(500)) EXPECT_TRUE(on_top);
  // Polled because the return to normal comes from a timer, not from a command.
  EXPECT_TRUE(eventually([&] { return driver.state()["always_on_top"] == false; }));

  EXPECT_EQ(invoke("window_hide", "{}")["ok"], true);
  EXPECT_EQ(invoke("window_show_and_focus", "{}")["ok"], true);
  EXPECT_EQ(driver.state()["visible"], true);
  // Visible and focused: popping changes nothing, whatever the mode.
  ASSERT_TRUE(eventually([&] { return driver.state()["focused"] == true; }));
  EXPECT_EQ(invoke("window_pop", "{mode: 'focus'}")["ok"], true);
  EXPECT_EQ(driver.state()["always_on_top"], false);

  // A missing mode is refused before anything happens.
  EXPECT_EQ(invoke("window_hide", "{}")["ok"], true);
  auto refused = invoke("window_pop", "{}");
  EXPECT_EQ(refused["error"],
            "invalid args `mode` for command `window_pop`: command window_pop missing required key mode");
  // Still hidden, so the arguments were checked before the window was touched.
  EXPECT_EQ(driver.state()["visible"], false);
}

// Each case injects one fault into startup and expects the same exit status with a text of its
// own.
TEST(StartupFailures, ExitWith101AndTheirTexts) {
  struct Case {
    const char* fault;
    const char* stderr_start;
  } cases[] = {
      {"context-thread", "unable to create thread with 8MiB stack\n"},
      {"context", "the generated application context failed during creation\n"},
      {"application", "error while building norva-all application: injected failure\n"},
      {"setup", "Failed to setup app: injected failure\n"},
  };
  for (const auto& c : cases) {
    // New directories for each case, so nothing one failed start leaves behind can affect the
    // next.
    RunDirs dirs;
    // These programs die during startup and never answer the driver, so the exit status and stderr
    // are all there is to check.
    FrameDriver driver(dirs, {c.fault}, false);
    auto status = driver.wait_exit(std::chrono::seconds(20));
    // ASSERT leaves the whole test, so a program that hangs also skips the remaining cases; a
    // wrong status or text does not.
    ASSERT_TRUE(status) << c.fault;
    EXPECT_EQ(*status, 101) << c.fault;
    // Searched for anywhere in stderr, so other output may come before the text.
    EXPECT_NE(driver.stderr_text().find(c.stderr_start), std::string::npos) << c.fault << ": " << driver.stderr_text();
  }
}

}  // namespace
}  // namespace norva::app
