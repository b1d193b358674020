// The console log's append and rotation, with a small limit in place of 50 MiB.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/console_log.hpp"
#include "harness/frame_driver.hpp"
#include "support/read_file.hpp"

namespace norva::app {
namespace {

using norva::testing::read_file;

// Runs the log's path and append functions on real files in fresh directories. The table case
// writes the starting log and rotated copy with write_file, appends one line under a limit of 10
// bytes, then reads both files back. Files are written in binary mode, so sizes near the limit are
// exactly those of the strings.
void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(ConsoleLog, PathCreatesItsDirectoryButNotTheFile) {
  testing::RunDirs dirs;
  auto file = console_log_file(dirs.data_dir());
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(*file, dirs.data_dir() / "imap-cache" / "console.log");
  EXPECT_TRUE(std::filesystem::is_directory(dirs.data_dir() / "imap-cache"));
  EXPECT_FALSE(std::filesystem::exists(*file));
}

TEST(ConsoleLog, AppendsAndRotatesStrictlyAboveTheLimit) {
  struct Case {
    const char* name;
    std::string existing;  // empty: no file yet
    std::string old;       // an earlier rotated copy
    std::string line;
    std::string expect_log;
    std::string expect_old;  // empty: no rotated copy
  } cases[] = {
      {"new file", "", "", "first", "first\n", ""},
      {"empty line adds a line feed", "a\n", "", "", "a\n\n", ""},
      {"exactly at the limit is appended to", std::string(10, 'x'), "", "y", std::string(10, 'x') + "y\n", ""},
      {"one byte over rotates", std::string(11, 'x'), "", "y", "y\n", std::string(11, 'x')},
      {"rotation replaces the old copy", std::string(11, 'x'), "previous", "y", "y\n", std::string(11, 'x')},
  };
  for (const auto& c : cases) {
    // New directories for each case: a rotated copy left by one case would otherwise break the
    // next one that expects none.
    testing::RunDirs dirs;
    auto file = console_log_file(dirs.data_dir());
    ASSERT_TRUE(file.ok());
    std::filesystem::path old = file->string() + ".old";
    if (!c.existing.empty()) write_file(*file, c.existing);
    if (!c.old.empty()) write_file(old, c.old);
    // The size before the append decides. With 10 bytes present, 10 is not above 10, so "y" and
    // its line feed make the file 12 bytes long. With 11 present, the file becomes the .old copy
    // and the new log holds only "y\n".
    Status s = console_log_append(*file, c.line, 10);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
    EXPECT_EQ(read_file(*file), c.expect_log) << c.name;
    if (c.expect_old.empty())
      EXPECT_FALSE(std::filesystem::exists(old)) << c.name;
    else
      EXPECT_EQ(read_file(old), c.expect_old) << c.name;
  }
}

TEST(ConsoleLog, AFileThatCannotBeOpenedIsRefusedWithTheSystemText) {
  testing::RunDirs dirs;
  std::filesystem::path file = dirs.root() / "console.log";
  // Opening a directory for writing fails for every user, root included, which a file without
  // write permission would not ensure.
  std::filesystem::create_directory(file);  // a directory in the file's place
  Status s = console_log_append(file, "x");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Is a directory");
}

}  // namespace
}  // namespace norva::app
