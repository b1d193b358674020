// Per-user cache files through the IPC dispatch: the file names, confinement
// to the cache directory, atomic writes and the answers for missing files.
#include "desktop/cache_files.hpp"

#include "core/sha256.hpp"
#include "desktop_fixture.hpp"

namespace norva::desktop::testing {
namespace {

// Calls the cache commands with full paths, which the tests build from the fixture's cache
// directory and quote as JSON, then checks the answers against the file system. A path is judged
// first, and only one inside the cache directory reaches the file operation. Atomic writes go
// through a temporary sibling that is renamed over the target, so the tests look at the target and
// at the sibling. Naming rules and the directory lookup are also checked by direct calls to the
// functions.
class CacheFiles : public DesktopFixture {
 protected:
  std::string path_arg(const fs::path& p) { return quoted(p.string()); }
};

TEST_F(CacheFiles, UserFileNamesKeepPlainNamesAndSeparateTheOthers) {
  EXPECT_EQ(call("get_cache_file_path", R"({"username":"ann.lee-2@example.org"})"),
            "ok: " + path_arg(cache() / "ann.lee-2@example.org_cache.json"));
  // SetUp makes the data home but not this directory; asking for a path is enough to have it
  // created.
  EXPECT_TRUE(fs::is_directory(cache()));
  EXPECT_EQ(call("get_cache_file_path", R"({"username":""})"), "ok: " + path_arg(cache() / "_cache.json"));
  EXPECT_EQ(cache_file_name("Jürgen"), "Jürgen_cache.json");
  // Names that sanitising changes carry a digest of the exact name, so that
  // "a/b c", "a_b c" and "a_b_c" are three files.
  EXPECT_EQ(cache_file_name("a/b c"), "a_b_c+" + sha256_hex("a/b c").substr(0, 16) + "_cache.json");
  // Both names sanitise to "a_b_c"? Only the first does by change of two characters, the second by
  // one; the digest of the exact name keeps them apart.
  EXPECT_NE(cache_file_name("a/b c"), cache_file_name("a_b c"));
  EXPECT_EQ(cache_file_name("a_b_c"), "a_b_c_cache.json");
  EXPECT_EQ(cache_file_name("日本"), "日本_cache.json");
  EXPECT_EQ(cache_file_name("a b"), "a_b+" + sha256_hex("a b").substr(0, 16) + "_cache.json");
}

TEST_F(CacheFiles, ARelativeDataHomeIsIgnored) {
  // set_env remembers just the first value it replaced, so this second change of the variable is
  // still undone to the real one in TearDown.
  set_env("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(cache_dir(), temp.path() / "home" / ".local/share" / "norva" / "Cache");
}

TEST_F(CacheFiles, ReadWriteRenameDeleteAndList) {
  const fs::path file = cache() / "u_folders" / "INBOX.json";
  // A missing file reads as empty text, not as an error, so a caller cannot tell it from an empty
  // file.
  EXPECT_EQ(call("read_cache_file", "{\"filePath\":" + path_arg(file) + "}"), "ok: \"\"");
  // The folder "u_folders" does not exist yet: a write creates the parents of its file.
  EXPECT_EQ(call("write_cache_file_atomic", "{\"filePath\":" + path_arg(file) + ",\"content\":\"{\\\"a\\\":1}\"}"),
            "ok: true");
  EXPECT_EQ(read_file(file), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(cache() / "u_folders" / "INBOX.json.tmp"));
  EXPECT_EQ(call("read_cache_file", "{\"filePath\":" + path_arg(file) + "}"), "ok: \"{\\\"a\\\":1}\"");

  const fs::path plain = cache() / "state" / "seen.txt";
  EXPECT_EQ(call("write_cache_file", "{\"filePath\":" + path_arg(plain) + ",\"content\":\"x\"}"), "ok: true");
  EXPECT_EQ(read_file(plain), "x");
  fs::create_directories(cache() / "u_folders" / "sub");
  // The listing gives bare file names and leaves out the directory "sub".
  EXPECT_EQ(call("list_cache_dir", "{\"dirPath\":" + path_arg(cache() / "u_folders") + "}"), R"(ok: ["INBOX.json"])");
  EXPECT_EQ(call("list_cache_dir", "{\"dirPath\":" + path_arg(cache() / "missing") + "}"), "ok: []");
  // The cache directory itself may be listed, though the file commands refuse it as a path. It
  // holds only directories here, hence the empty list.
  EXPECT_EQ(call("list_cache_dir", "{\"dirPath\":" + path_arg(cache()) + "}"), "ok: []");

  const fs::path moved = cache() / "u_folders" / "Sent.json";
  EXPECT_EQ(call("rename_cache_file", "{\"fromPath\":" + path_arg(file) + ",\"toPath\":" + path_arg(moved) + "}"),
            "ok: true");
  EXPECT_EQ(read_file(moved), "{\"a\":1}");
  // The source was moved away just before, so the rename answers false and must leave the existing
  // target alone.
  EXPECT_EQ(call("rename_cache_file", "{\"fromPath\":" + path_arg(file) + ",\"toPath\":" + path_arg(plain) + "}"),
            "ok: false");
  EXPECT_EQ(read_file(plain), "x");
  // The second round deletes a file that is already gone and still gets true.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(call("delete_cache_file", "{\"filePath\":" + path_arg(moved) + "}"), "ok: true");
  EXPECT_FALSE(fs::exists(moved));
}

TEST_F(CacheFiles, FileErrorsAreTheSystemsTextsWithTheirNumber) {
  fs::create_directories(cache() / "dir");
  EXPECT_EQ(call("read_cache_file", "{\"filePath\":" + path_arg(cache() / "dir") + "}"),
            "err: Is a directory (os error 21)");
  EXPECT_EQ(call("delete_cache_file", "{\"filePath\":" + path_arg(cache() / "dir") + "}"),
            "err: Is a directory (os error 21)");
  // In UTF-8 the byte E9 opens a three-byte sequence, which ends here after one byte, so the text
  // is refused instead of being altered.
  std::ofstream(cache() / "latin1.json") << "caf\xe9";
  EXPECT_EQ(call("read_cache_file", "{\"filePath\":" + path_arg(cache() / "latin1.json") + "}"),
            "err: stream did not contain valid UTF-8");
}

TEST_F(CacheFiles, AFailedAtomicWriteKeepsTheOldContent) {
  const fs::path file = cache() / "meta.json";
  ASSERT_EQ(call("write_cache_file_atomic", "{\"filePath\":" + path_arg(file) + ",\"content\":\"old\"}"), "ok: true");
  // The temporary sibling cannot be written: a directory holds its name.
  fs::create_directories(cache() / "meta.json.tmp");
  // Opening the sibling fails before the target is touched, which is why the old content survives.
  EXPECT_EQ(call("write_cache_file_atomic", "{\"filePath\":" + path_arg(file) + ",\"content\":\"new\"}"),
            "err: Is a directory (os error 21)");
  EXPECT_EQ(read_file(file), "old");
  // The rename fails (a directory in the target's place): the sibling goes.
  const fs::path target = cache() / "folder.dat";
  fs::create_directories(target / "child");
  EXPECT_EQ(call("write_cache_file_atomic", "{\"filePath\":" + path_arg(target) + ",\"content\":\"new\"}"),
            "err: Is a directory (os error 21)");
  // The sibling's name replaces the extension, so "folder.dat" is written through
  // "folder.json.tmp".
  EXPECT_FALSE(fs::exists(cache() / "folder.json.tmp"));
  EXPECT_EQ(temporary_sibling("a/b.txt"), fs::path("a/b.json.tmp"));
  EXPECT_EQ(temporary_sibling("a/noext"), fs::path("a/noext.json.tmp"));
  // A leading dot does not start an extension: the whole name stays and the suffix is appended.
  EXPECT_EQ(temporary_sibling("a/.hidden"), fs::path("a/.hidden.json.tmp"));
}

TEST_F(CacheFiles, PathsOutsideTheCacheDirectoryAreRefusedUntouched) {
  const fs::path outside = temp.path() / "outside.json";
  std::ofstream(outside) << "keep";
  fs::create_directories(cache());
  // The cache directory lies three levels below the temporary one, so three ".." steps reach
  // outside.json. "Cache2" begins with the same letters as "Cache", so a plain string prefix test
  // would let it through; the comparison has to go by path component.
  const std::string escapes[] = {outside.string(), (cache() / ".." / ".." / ".." / "outside.json").string(),
                                 (cache() / "." / ".." / "Cache2" / "x").string(), cache().string(), "relative.json"};
  for (const auto& p : escapes) {
    const std::string arg = quoted(p);
    // The message repeats the path exactly as it was passed, dots included, not a normalised form.
    const std::string refused = "err: path outside the cache directory: " + p;
    EXPECT_EQ(call("read_cache_file", "{\"filePath\":" + arg + "}"), refused);
    EXPECT_EQ(call("write_cache_file", "{\"filePath\":" + arg + ",\"content\":\"x\"}"), refused);
    EXPECT_EQ(call("write_cache_file_atomic", "{\"filePath\":" + arg + ",\"content\":\"x\"}"), refused);
    EXPECT_EQ(call("delete_cache_file", "{\"filePath\":" + arg + "}"), refused);
    EXPECT_EQ(call("rename_cache_file", "{\"fromPath\":" + arg + ",\"toPath\":" + path_arg(cache() / "in") + "}"),
              refused);
    // The source "in" does not exist, which alone would answer false; getting the refusal shows
    // that both paths are checked before the rename is tried.
    EXPECT_EQ(call("rename_cache_file", "{\"fromPath\":" + path_arg(cache() / "in") + ",\"toPath\":" + arg + "}"),
              refused);
  }
  EXPECT_EQ(call("list_cache_dir", "{\"dirPath\":" + path_arg(temp.path()) + "}"),
            "err: path outside the cache directory: " + temp.path().string());
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_FALSE(fs::exists(temp.path() / "Cache2"));
}

}  // namespace
}  // namespace norva::desktop::testing
