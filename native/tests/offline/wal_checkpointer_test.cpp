// The log is copied into the database file while the connection writes on,
// a reader's snapshot is never cut short, and everything is in the file after
// the connection closes with the copying thread.
#include "offline/wal_checkpointer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.hpp"

namespace norva::offline::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int64_t count_rows(Database& db) {
  auto st = db.prepare("SELECT COUNT(*) FROM t");
  if (!st || !st->step()) return -1;
  return st->int64(0);
}

TEST(WalCheckpointer, CopiesTheLogInTheBackgroundWhileCommitsGoOn) {
  norva::testing::TempDir temp;
  const std::string path = (temp.path() / "bodies.db").string();
  constexpr int kCommits = 300;
  {
    auto db = Database::open(path);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v BLOB)").ok());
    checkpoint_in_background(*db);

    // A reader's snapshot taken early stays whole while the log is copied.
    auto reader = Database::open_read_only(path);
    ASSERT_TRUE(reader.ok()) << reader.error();
    ASSERT_TRUE(reader->exec("BEGIN").ok());
    EXPECT_EQ(count_rows(*reader), 0);

    // 300 commits of 16 KB: about 1,200 log pages, past the threshold.
    auto insert = db->prepare("INSERT INTO t (v) VALUES (zeroblob(16384))");
    ASSERT_TRUE(insert.ok()) << insert.error();
    for (int i = 0; i < kCommits; ++i) {
      ASSERT_TRUE(insert->run().ok());
      insert->reset();
    }
    EXPECT_EQ(count_rows(*reader), 0);
    ASSERT_TRUE(reader->exec("COMMIT").ok());

    // Once the reader is gone, a later commit lets the thread copy it all.
    bool copied = false;
    for (int i = 0; i < 100 && !copied; ++i) {
      ASSERT_TRUE(insert->run().ok());
      insert->reset();
      std::this_thread::sleep_for(50ms);
      copied = fs::file_size(path) > kCommits * 16384u;
    }
    EXPECT_TRUE(copied) << fs::file_size(path);
    EXPECT_GE(count_rows(*db), kCommits);
  }
  // Closed: the last connection folds the rest of the log in and removes it.
  EXPECT_FALSE(fs::exists(path + "-wal"));
  auto again = Database::open_read_only(path);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_GT(count_rows(*again), kCommits);
}

TEST(WalCheckpointer, LeavesADatabaseWithoutAFileAlone) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db.ok()) << db.error();
  checkpoint_in_background(*db);
  ASSERT_TRUE(db->exec("CREATE TABLE t (v); INSERT INTO t VALUES (1)").ok());
  EXPECT_EQ(count_rows(*db), 1);
}

}  // namespace
}  // namespace norva::offline::testing
