// Emptying the blob cache never reaches through symbolic links.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop/blob_cache.hpp"
#include "harness/frame_driver.hpp"

namespace norva::desktop {
namespace {

// Points TMPDIR and XDG_RUNTIME_DIR into a fresh RunDirs for each test, so that blob_cache_dir()
// and clear_blob_cache() work on directories the test has laid out. One test puts a link inside
// the cache, the other puts one where the norva directory would be, and both check that the files
// behind the link survive. The environment belongs to the whole process, so the old values are
// saved before a test and put back after it.
class BlobCache : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    // Copied before setenv runs, which may invalidate the pointer getenv gave. Unset and empty
    // both become "", and TearDown unsets the variable for either.
    saved_tmpdir_ = old ? old : "";
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    saved_runtime_ = runtime ? runtime : "";
    setenv("TMPDIR", dirs_.tmp().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dirs_.runtime().c_str(), 1);
  }
  void TearDown() override {
    if (saved_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    if (saved_runtime_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", saved_runtime_.c_str(), 1);
  }
  norva::testing::RunDirs dirs_;
  std::string saved_tmpdir_, saved_runtime_;
};

TEST_F(BlobCache, ClearingRemovesTheTreeButNotWhatLinksPointTo) {
  std::filesystem::path cache = dirs_.tmp() / "norva" / "clipboard";
  EXPECT_EQ(blob_cache_dir(), cache);
  std::filesystem::create_directories(cache / "sub");
  // The temporary stream closes at the end of the statement, so the blob is on disk before the
  // cache is cleared.
  std::ofstream(cache / "sub" / "blob") << "x";
  std::filesystem::path outside = dirs_.root() / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "keep") << "keep";
  std::filesystem::create_directory_symlink(outside, cache / "link");
  clear_blob_cache();
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep"));
  clear_blob_cache();  // nothing left: no failure
}

TEST_F(BlobCache, ASymlinkInPlaceOfTheProductDirectoryMovesItToTheRuntimeDirectory) {
  std::filesystem::path outside = dirs_.root() / "outside";
  std::filesystem::create_directories(outside / "clipboard");
  std::ofstream(outside / "clipboard" / "keep") << "keep";
  std::filesystem::create_directory_symlink(outside, dirs_.tmp() / "norva");
  EXPECT_EQ(blob_cache_dir(), dirs_.runtime() / "norva" / "clipboard");
  // Created here so that the last check sees a directory removed, not one that was never there.
  std::filesystem::create_directories(dirs_.runtime() / "norva" / "clipboard");
  clear_blob_cache();
  EXPECT_TRUE(std::filesystem::exists(outside / "clipboard" / "keep"));
  EXPECT_FALSE(std::filesystem::exists(dirs_.runtime() / "norva" / "clipboard"));
}

}  // namespace
}  // namespace norva::desktop
