// The blob cache's commands through the IPC dispatch: the four base64 forms,
// keys and file names, the size bound, and the private directory.
#include <sys/stat.h>
#include <sys/time.h>

#include "core/base64.hpp"
#include "desktop/blob_cache.hpp"
#include "desktop_fixture.hpp"

namespace norva::desktop::testing {
namespace {

// Runs the blob commands by name with JSON arguments and checks both the answer text and the files
// they leave under the temporary directory. Staging turns base64 text into one file per key, and
// reading encodes that file again, so each round trip can be compared with the bytes on disk. Keys
// pass a length check and are then rewritten into file names. The size and link tests prepare the
// directory themselves before staging, because the state found there decides the outcome.
class BlobCommands : public DesktopFixture {
 protected:
  fs::path blobs() const { return tmp() / "norva" / "clipboard"; }
  std::string stage(const std::string& key, const std::string& data) {
    return call("blob_stage", "{\"key\":" + quoted(key) + ",\"dataBase64\":" + quoted(data) + "}");
  }
};

TEST_F(BlobCommands, StagesEveryBase64FormAndReadsBackStandard) {
  const std::string bytes("\xfb\xff\x01", 3);  // standard form "+/8B"
  const std::pair<std::string, std::string> forms[] = {
      {"aGVsbG8=", "hello"}, {"aGVsbG8", "hello"}, {"aGVs\r\nbG8=\n", "hello"},  {" aGVs\u3000bG8", "hello"},
      {"+/8B", bytes},       {"-_8B", bytes},      {"-_8=", bytes.substr(0, 2)}, {"", ""},
  };
  // One key serves for all eight forms, so each pass also shows that staging replaces the earlier
  // content, down to an empty file at the end.
  for (const auto& [data, expected] : forms) {
    ASSERT_EQ(stage("clip_1700000000000_1", data), "ok: null") << data;
    EXPECT_EQ(read_file(blobs() / "clip_1700000000000_1"), expected) << data;
    EXPECT_EQ(call("blob_read", R"({"key":"clip_1700000000000_1"})"), "ok: " + quoted(base64_encode(expected)));
  }
  // Seven symbols leave two spare bits in the last one, and they must be zero: "8" is 60 (111100)
  // and passes, "9" is 61 (111101) and does not. The message gives the character code, 57, and a
  // zero-based offset.
  EXPECT_EQ(stage("k", "aGVsbG9"),
            "err: blob_stage decode: Invalid last symbol 57, offset 6. (len=7, first 60 chars=aGVsbG9)");
  const std::string long_bad = std::string(70, 'A') + "!";
  EXPECT_EQ(stage("k", long_bad), "err: blob_stage decode: Invalid symbol 33, offset 70. (len=71, first 60 chars=" +
                                      std::string(60, 'A') + ")");
  // The directories hold attachment bytes: private to the user.
  struct stat st {};
  ASSERT_EQ(stat(blobs().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((tmp() / "norva").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BlobCommands, KeysAndTheirFiles) {
  EXPECT_EQ(stage(std::string(200, 'k'), "eA=="), "ok: null");
  EXPECT_EQ(stage(std::string(201, 'k'), "eA=="), "err: invalid blob key");
  // 67 characters make 201 bytes, so the bound of 200 counts bytes, not characters.
  std::string wide;
  for (int i = 0; i < 67; ++i) wide += "\u20ac";  // three bytes each
  EXPECT_EQ(stage(wide, "eA=="), "err: invalid blob key");
  EXPECT_EQ(stage("", "eA=="), "err: invalid blob key");
  EXPECT_EQ(stage("a b/c\u00e9", "eA=="), "ok: null");
  // Space, slash and the two-byte "é" each become one underscore: replacement goes by character,
  // not by byte.
  EXPECT_TRUE(fs::is_regular_file(blobs() / "a_b_c_"));
  for (const char* cmd : {"blob_read", "blob_exists", "blob_delete"})
    EXPECT_EQ(call(cmd, R"({"key":""})"), "err: invalid blob key") << cmd;

  // The message carries the key as given, with its space, not the file name made from it.
  EXPECT_EQ(call("blob_read", R"({"key":"never staged"})"),
            "err: blob_read never staged: No such file or directory (os error 2)");
  EXPECT_EQ(call("blob_exists", R"({"key":"a b/c\u00e9"})"), "ok: true");
  EXPECT_EQ(call("blob_delete", R"({"key":"a b/c\u00e9"})"), "ok: null");
  EXPECT_EQ(call("blob_exists", R"({"key":"a b/c\u00e9"})"), "ok: false");
  // Deleting an absent blob succeeds, so callers may repeat a delete.
  EXPECT_EQ(call("blob_delete", R"({"key":"a b/c\u00e9"})"), "ok: null");
  EXPECT_EQ(call("blob_clear_all", "{}"), "ok: null");
  EXPECT_FALSE(fs::exists(blobs()));
  EXPECT_EQ(call("blob_clear_all", "{}"), "ok: null");
}

TEST_F(BlobCommands, StagingEvictsTheOldestUntilTheNewBlobFits) {
  constexpr uint64_t MiB = 1048576;
  fs::create_directories(blobs());
  // 19 old blobs of 10 MiB, oldest first by modification time.
  for (int i = 0; i < 19; ++i) {
    fs::path f = blobs() / ("old" + std::to_string(i));
    std::ofstream(f).close();
    fs::resize_file(f, 10 * MiB);
    // Explicit times one second apart fix the eviction order; files created in a quick loop could
    // otherwise tie.
    timeval times[2] = {{1000 + i, 0}, {1000 + i, 0}};
    utimes(f.c_str(), times);
  }
  const std::string twenty = base64_encode(std::string(20 * MiB, 'x'));
  ASSERT_EQ(stage("new", twenty), "ok: null");
  // 190 + 20 > 200: the oldest goes, and 180 + 20 fits.
  uint64_t old_bytes = 0;
  for (int i = 0; i < 19; ++i) {
    fs::path f = blobs() / ("old" + std::to_string(i));
    EXPECT_EQ(fs::exists(f), i >= 1) << i;
    if (fs::exists(f)) old_bytes += fs::file_size(f);
  }
  EXPECT_EQ(old_bytes, 180 * MiB);
  EXPECT_EQ(fs::file_size(blobs() / "new"), 20 * MiB);
}

TEST_F(BlobCommands, TheDirectoryIsNeverCreatedThroughALink) {
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(tmp() / "norva");
  fs::create_directory_symlink(elsewhere, tmp() / "norva" / "clipboard");
  // The link's target belongs to the same user, so a type and owner check that followed the link
  // would accept it.
  EXPECT_EQ(stage("k", "eA=="), "err: refusing " + blobs().string() + ": not a directory of this user");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace norva::desktop::testing
