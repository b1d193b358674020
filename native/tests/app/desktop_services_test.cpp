// Desktop services in the running program: the clipboard as other programs
// read it, and the page's log lines in the native log.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/desktop_session.hpp"
#include "harness/frame_driver.hpp"
#include "harness/process.hpp"
#include "support/read_file.hpp"

namespace norva::app {
namespace {

using Json = norva::testing::FrameDriver::Json;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

// Drives the running program through its page: text copied with a command is read back by a
// separate xclip process, and two js_log calls are looked up in the native log file. The clipboard
// is polled, but the log is read once, so a line has to be in the file by the time its call is
// answered.
TEST(DesktopServices, CopiedTextReadsBackWithXclipAndPageLogLinesReachTheNativeLog) {
  RunDirs dirs;
  FrameDriver driver(dirs);
  // Goes into a single-quoted JavaScript string below, so it must hold no quote or backslash.
  const std::string text = "copied \u00e9 \u2603";
  EXPECT_EQ(driver.invoke("main", "copy_to_clipboard", "{text: '" + text + "'}"),
            (Json{{"ok", true}, {"value", nullptr}}));
  std::string read;
  EXPECT_TRUE(norva::testing::eventually([&] {
    // The shell empties this file on each attempt, so an earlier answer cannot pass for a new one.
    const std::filesystem::path out = dirs.root() / "xclip.out";
    norva::testing::Process xclip({"/bin/sh", "-c", "/usr/bin/xclip -o -selection clipboard > '" + out.string() + "'"},
                                  norva::testing::desktop_env(), false);
    xclip.wait(std::chrono::seconds(5));
    read = norva::testing::read_file(out);
    return read == text;
  })) << read;

  EXPECT_EQ(driver.invoke("main", "js_log", "{level: 'warn', msg: 'x'}"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("main", "js_log", "{level: '', msg: 'empty level'}"),
            (Json{{"ok", true}, {"value", nullptr}}));
  const std::string log = norva::testing::read_file(dirs.tmp() / "norva-all-shell.log");
  EXPECT_NE(log.find("] [warn] x\n"), std::string::npos) << log;
  // An empty level keeps its brackets.
  EXPECT_NE(log.find("] [] empty level\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace norva::app
