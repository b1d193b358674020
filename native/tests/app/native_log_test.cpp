// The native log's line layout and its file in the shared temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/native_log.hpp"
#include "core/own_file.hpp"
#include "harness/frame_driver.hpp"
#include "harness/process.hpp"
#include "support/read_file.hpp"

namespace norva::app {
namespace {

using norva::testing::read_file;

// Each part of the time is padded with zeros to a fixed width: 9, 41, 7 and 42 become
// 09:41:07.042, so the columns line up.
TEST(NativeLog, LineLayout) {
  EXPECT_EQ(format_log_line(time_of_day_text(9, 41, 7, 42), "SYSTEM", "norva-all Desktop starting"),
            "[09:41:07.042] [SYSTEM] norva-all Desktop starting\n");
  // Nothing is escaped: a line feed in the message starts a bare line.
  EXPECT_EQ(format_log_line(time_of_day_text(23, 0, 59, 999), "BRIDGE", "a\nb"), "[23:00:59.999] [BRIDGE] a\nb\n");
}

TEST(NativeLog, ClockCountsEpochMilliseconds) {
  int64_t before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  int64_t now = now_millis();
  // The two bounds also catch a wrong unit: seconds would fall far below the first reading and
  // microseconds far above it. Five seconds leave room for a slow machine.
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 5000);
}

TEST(NativeLog, OwnFileIsEmptiedAndCreatedPrivate) {
  testing::RunDirs dirs;
  std::filesystem::path log = dirs.tmp() / "norva-all-shell.log";
  std::ofstream(log) << "old run\n";
  auto fd = open_log_file(dirs.tmp(), dirs.runtime());
  ASSERT_TRUE(fd.ok()) << fd.error();
  close(*fd);
  // The old line is gone as soon as the file is opened, before anything is written.
  EXPECT_EQ(std::filesystem::file_size(log), 0u);

  // Removed so that the next call has to create the file; the mode checked below is that of a new
  // file.
  std::filesystem::remove(log);
  fd = open_log_file(dirs.tmp(), dirs.runtime());
  ASSERT_TRUE(fd.ok());
  close(*fd);
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(NativeLog, ANameTakenByASymlinkOrAnotherUserMovesToTheRuntimeDirectory) {
  testing::RunDirs dirs;
  std::filesystem::path victim = dirs.root() / "victim";
  std::ofstream(victim) << "keep me\n";
  std::filesystem::create_symlink(victim, dirs.tmp() / "norva-all-shell.log");
  auto fd = open_log_file(dirs.tmp(), dirs.runtime());
  ASSERT_TRUE(fd.ok()) << fd.error();
  close(*fd);
  // Following the link would have emptied the victim, because opening the log truncates it.
  EXPECT_EQ(read_file(victim), "keep me\n");
  EXPECT_TRUE(std::filesystem::exists(dirs.runtime() / "norva-all-shell.log"));

  if (geteuid() == 0) {  // only root can hand a file to another user
    testing::RunDirs other;
    std::filesystem::path log = other.tmp() / "norva-all-shell.log";
    std::ofstream(log) << "theirs\n";
    // The temporary directory is shared, so another user may already own the name. Such a file
    // must be left as it is.
    ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
    fd = open_log_file(other.tmp(), other.runtime());
    ASSERT_TRUE(fd.ok());
    close(*fd);
    EXPECT_EQ(read_file(log), "theirs\n");
    EXPECT_TRUE(std::filesystem::exists(other.runtime() / "norva-all-shell.log"));
  }

  // Without a runtime directory there is nowhere else to go.
  testing::RunDirs none;
  std::filesystem::create_symlink(victim, none.tmp() / "norva-all-shell.log");
  // An empty path stands for no runtime directory. The call then reports an error and does not
  // fall back to the link.
  EXPECT_FALSE(open_log_file(none.tmp(), "").ok());
}

TEST(NativeLog, AnUnopenableLogStopsTheProgramWith101) {
  testing::RunDirs dirs;
  auto env = dirs.env();
  // The directory does not exist, so opening the log fails with ENOENT, whose system text ends the
  // message below.
  env["TMPDIR"] = (dirs.root() / "missing").string();
  testing::Process program({NORVA_PROGRAM}, env, false, (dirs.root() / "stderr").string());
  auto status = program.wait(std::chrono::seconds(20));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 101);
  // Compared as a whole: the program may print nothing else to stderr before it stops.
  EXPECT_EQ(read_file(dirs.root() / "stderr"), "Failed to open log file: No such file or directory\n");
}

}  // namespace
}  // namespace norva::app
