// Opening files and URLs: the launchers in turn, the chosen program with its
// fallback, and the viewing directory, with stub programs on PATH.
#include <sys/stat.h>

#include "desktop/open_files.hpp"
#include "desktop_fixture.hpp"
#include "harness/frame_driver.hpp"

namespace norva::desktop::testing {
namespace {

// Checks how a file or URL reaches a program, using stub scripts that record their arguments.
// Saved files are decoded, written under a cleaned name in the viewing directory and passed on by
// path. They go to the default launcher, or to a chosen program if it can be started. PATH holds
// nothing but the stub directory, so the stubs a test has added so far decide which launcher is
// found.
class OpenFiles : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    // Only the stubs: no real launcher of the test machine is reachable.
    set_env("PATH", bin().string());
  }
  fs::path view() const { return tmp() / "norva" / "ViewFiles"; }
};

TEST_F(OpenFiles, ViewingFileNames) {
  // Each forbidden or control character becomes one dash, even U+0085, which takes two bytes.
  // Blank names fall back to "attachment.bin", but spaces around other text are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c.pdf", "a-b-c.pdf"},
      {"q\"*<>?\\|.txt", "q-------.txt"},
      {"tab\there\x7f.txt", "tab-here-.txt"},
      {"   ", "attachment.bin"},
      {"", "attachment.bin"},
      {" r\u00e9sum\u00e9 .doc", " r\u00e9sum\u00e9 .doc"},
      {"c1\u0085x", "c1-x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(viewing_file_name(in), out) << in;
}

TEST_F(OpenFiles, OpenUrlTriesTheLaunchersInTurn) {
  EXPECT_EQ(call("open_url", R"({"url":"https://example.org/a b"})").rfind("err: open failed: ", 0), 0u);
  recording_stub("kde-open");
  EXPECT_EQ(call("open_url", R"({"url":"https://example.org/"})"), "ok: \"opened\"");
  // The first "--" is the stub's own marker; the second is an argument that kde-open gets ahead of
  // the URL.
  EXPECT_EQ(recorded("kde-open"), "--\n--\nhttps://example.org/\n");
  recording_stub("gio");
  // kde-open is still on PATH, so gio being called shows that it comes earlier in the order.
  EXPECT_EQ(call("open_url", R"({"url":"mailto:a@b"})"), "ok: \"opened\"");
  EXPECT_EQ(recorded("gio"), "--\nopen\nmailto:a@b\n");
  // The first launcher that starts decides, also when it fails.
  recording_stub("xdg-open", 4);
  std::string failed = call("open_url", R"({"url":"x:y"})");
  EXPECT_EQ(failed.rfind("err: open failed: xdg-open: ", 0), 0u) << failed;
  // The record of gio is unchanged: after xdg-open has started and failed, no other launcher is
  // tried.
  EXPECT_EQ(recorded("gio"), "--\nopen\nmailto:a@b\n");
}

TEST_F(OpenFiles, SaveToTempAndOpenWritesAPrivateViewingFile) {
  recording_stub("xdg-open");
  const std::string path = (view() / "re-port.txt").string();
  // An absent, empty, "system" or null program means the default launcher. All use one file name,
  // so the later rounds overwrite the file.
  for (const char* program : {"", ",\"program\":\"system\"", ",\"program\":null"}) {
    EXPECT_EQ(
        call("save_to_temp_and_open",
             std::string(R"({"base64Data":"aGVsbG8=","filename":"re/port.txt","mimeType":"x/y")") + program + "}"),
        "ok: " + quoted(path));
  }
  EXPECT_EQ(read_file(path), "hello");
  EXPECT_EQ(recorded("xdg-open"), "--\n" + path + "\n--\n" + path + "\n--\n" + path + "\n");
  struct stat st {};
  ASSERT_EQ(stat(view().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Decoding is strict here: seven symbols without padding are refused, though blob_stage takes
  // the same text. It comes before the write, so b.txt never appears.
  EXPECT_EQ(call("save_to_temp_and_open", R"({"base64Data":"aGVsbG8","filename":"b.txt","mimeType":"x/y"})"),
            "err: Invalid input length 7.");
  EXPECT_FALSE(fs::exists(view() / "b.txt"));
}

TEST_F(OpenFiles, AChosenProgramRunsAndAMissingOneFallsBackToTheDefault) {
  recording_stub("xdg-open");
  recording_stub("viewer");
  const std::string path = (view() / "a.pdf").string();
  EXPECT_EQ(call("save_to_temp_and_open", R"({"base64Data":"JVBERi0=","filename":"a.pdf","mimeType":"application/pdf",)"
                                          R"("program":"viewer"})"),
            "ok: " + quoted(path));
  EXPECT_TRUE(norva::testing::eventually([&] { return fs::exists(bin() / "viewer.args"); }));
  // The chosen program is not waited for, and its record can exist before it is fully written, so
  // the content is polled as well.
  EXPECT_TRUE(norva::testing::eventually([&] { return recorded("viewer") == "--\n" + path + "\n"; }));
  EXPECT_FALSE(fs::exists(bin() / "xdg-open.args"));
  EXPECT_EQ(call("save_to_temp_and_open", R"({"base64Data":"JVBERi0=","filename":"a.pdf","mimeType":"application/pdf",)"
                                          R"("program":"no-such-viewer"})"),
            "ok: " + quoted(path));
  // One record in all: the default launcher ran for the missing program and not for "viewer".
  EXPECT_EQ(recorded("xdg-open"), "--\n" + path + "\n");
}

TEST_F(OpenFiles, TheViewingDirectoryIsNeverReachedThroughALink) {
  recording_stub("xdg-open");
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(tmp() / "norva");
  fs::create_directory_symlink(elsewhere, view());
  EXPECT_EQ(call("save_to_temp_and_open", R"({"base64Data":"eA==","filename":"x","mimeType":"x/y"})"),
            "err: refusing " + view().string() + ": not a directory of this user");
  // The refusal has to come before the write, or the file would land in the link's target.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace norva::desktop::testing
