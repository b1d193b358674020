// Saving where the user picks: the save dialog (a stub zenity; no portal on
// the test's bus), its starting directory, and cancelling.
#include "desktop_fixture.hpp"

namespace norva::desktop::testing {
namespace {

class SaveFiles : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());
  }
  // zenity answers `path` (or cancels when it is empty) and records its arguments.
  void chooser(const fs::path& path) {
    stub("zenity", "echo \"$@\" > '" + (bin() / "zenity.args").string() + "'\n" +
                       (path.empty() ? "exit 1" : "echo '" + path.string() + "'"));
  }
  fs::path home() const { return temp.path() / "home"; }
};

TEST_F(SaveFiles, SavesTheDecodedBytesWhereTheUserChose) {
  const fs::path chosen = temp.path() / "chosen.txt";
  chooser(chosen);
  EXPECT_EQ(call("save_bytes_to_disk", R"({"base64Data":"aGVsbG8=","suggestedFilename":"report.txt"})"),
            "ok: " + quoted(chosen.string()));
  EXPECT_EQ(read_file(chosen), "hello");
  // No download directory configured: the dialog starts in the home directory.
  EXPECT_EQ(read_file(bin() / "zenity.args"),
            "--file-selection --save --confirm-overwrite --filename=" + (home() / "report.txt").string() + "\n");
  fs::create_directories(temp.path() / "config");
  std::ofstream(temp.path() / "config" / "user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  EXPECT_EQ(call("save_bytes_to_disk", R"({"base64Data":"","suggestedFilename":"a b.pdf"})"),
            "ok: " + quoted(chosen.string()));
  EXPECT_EQ(read_file(chosen), "");
  EXPECT_EQ(read_file(bin() / "zenity.args"), "--file-selection --save --confirm-overwrite --filename=" +
                                                  (home() / "Downloads" / "a b.pdf").string() + "\n");
}

TEST_F(SaveFiles, CancellingOrBadDataWritesNothing) {
  chooser("");
  EXPECT_EQ(call("save_bytes_to_disk", R"({"base64Data":"not base64!","suggestedFilename":"x"})"), "ok: \"\"");
  const fs::path chosen = temp.path() / "chosen.bin";
  chooser(chosen);
  EXPECT_EQ(call("save_bytes_to_disk", R"({"base64Data":"not base64!","suggestedFilename":"x"})"),
            "err: base64 decode failed: Invalid input length 11.");
  EXPECT_FALSE(fs::exists(chosen));
  chooser(temp.path() / "no-dir" / "x.bin");
  EXPECT_EQ(call("save_bytes_to_disk", R"({"base64Data":"eA==","suggestedFilename":"x"})"),
            "err: write failed: No such file or directory (os error 2)");
  // No chooser at all: as cancelled.
  fs::remove(bin() / "zenity");
  EXPECT_EQ(call("save_bytes_to_disk", R"({"base64Data":"eA==","suggestedFilename":"x"})"), "ok: \"\"");
}

}  // namespace
}  // namespace norva::desktop::testing
