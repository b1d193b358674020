/*
 * Checks how the offline store keeps its files: the root directory, a directory per user and the
 * bodies database in it. The normal order is to set the root once, select a user and then run
 * commands, which work on that user's database; several tests leave out or swap a step. Selecting
 * a different user opens another file and purges full-text rows that have lost their body, while
 * selecting the current one again changes nothing. Many checks compare exact error texts, so a
 * reworded message fails here. The last tests cover the schema, older files and a damaged file.
 */
#include <sys/stat.h>

#include <cctype>
#include <thread>
#include <utility>
#include <vector>

#include "offline/bodies.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

namespace fs = std::filesystem;

TEST(OfflineRoot, InitialisesOnceWithPrivateRoot) {
  TempDir temp;
  OfflineStore store;
  EXPECT_EQ(store.offline_root().error(), "offline root not initialised — call init first");
  EXPECT_EQ(offline_root_path(store).error(), "offline root not initialised — call init first");
  // A failed lookup of the application directory comes in as an error value. It is passed on with
  // a prefix and leaves the root unset, so the next call can still succeed.
  EXPECT_EQ(store.init_offline_root(error("no home")).error(), "app_data_dir: no home");

  ASSERT_TRUE(store.init_offline_root(temp.path() / "a" / "b").ok());
  fs::path root = temp.path() / "a" / "b" / "offline";
  EXPECT_TRUE(fs::is_directory(root / "blobs"));
  EXPECT_TRUE(fs::is_directory(root / "users"));
  struct stat info;
  ASSERT_EQ(::stat(root.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. 0700 gives access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second root is created on disk but never replaces the first.
  EXPECT_EQ(store.init_offline_root(temp.path() / "other").error(), "OFFLINE_ROOT already set");
  EXPECT_EQ(*offline_root_path(store), root.string());
}

TEST(OfflineRoot, MkdirFailureNamesTheRoot) {
  TempDir temp;
  OfflineStore store;
  // A file where the application directory should be.
  {
    FILE* f = std::fopen((temp.path() / "file").c_str(), "w");
    std::fclose(f);
  }
  auto failed = store.init_offline_root(temp.path() / "file");
  ASSERT_FALSE(failed.ok());
  // Searching back from position 0 makes rfind a starts-with check. What follows the path is left
  // open and only printed on failure.
  EXPECT_EQ(failed.error().rfind("mkdir " + (temp.path() / "file" / "offline").string() + ": ", 0), 0u)
      << failed.error();
}

TEST(OfflineRoot, InitCommandSetsOnlyWhenUnset) {
  TempDir temp;
  OfflineStore store;
  EXPECT_EQ(offline_init(store, error("none")).error(), "app_data_dir: none");
  auto first = offline_init(store, temp.path());
  ASSERT_TRUE(first.ok()) << first.error();
  // With the directory removed, a second creation would be visible. The later call must return the
  // first path and leave the disk alone.
  fs::remove_all(temp.path() / "offline");
  // Start-up already set the root: later calls neither fail nor recreate it.
  EXPECT_EQ(*offline_init(store, temp.path() / "elsewhere"), *first);
  EXPECT_FALSE(fs::exists(temp.path() / "offline"));
}

TEST(UserDirName, DistinctNamesNeverShareADirectory) {
  struct Case {
    std::string name, dir;
  };
  const Case cases[] = {
      {"alice", "alice"},
      {"Bob.Smith-2@example.org", "Bob.Smith-2@example.org"},
      {"under_score", "under_score"},
  };
  for (const auto& c : cases) EXPECT_EQ(user_dir_name(c.name), c.dir) << c.name;

  // Replaced characters keep the readable form and add a digest of the name.
  std::string spaced = user_dir_name("john doe");
  // Nine readable characters, john_doe and the plus sign, are followed by 16 of digest, 25 in all.
  // Only the digest separates a space from a tab, since both turn into an underscore.
  EXPECT_EQ(spaced.substr(0, 9), "john_doe+");
  EXPECT_EQ(spaced.size(), 9u + 16u);
  EXPECT_NE(spaced, user_dir_name("john_doe"));
  EXPECT_NE(spaced, user_dir_name("john\tdoe"));
  EXPECT_EQ(user_dir_name("jürgen").substr(0, 7), "j_rgen+");  // one "_" per character, not per byte
  EXPECT_EQ(user_dir_name("a/../b").substr(0, 7), "a_.._b+");
}

TEST_F(OfflineFixture, UserDirRefusesNamesOutsideUsers) {
  // An empty name or one dot would stand for the users directory itself, and two dots for the root
  // above it, so none of them can name a user's own directory.
  for (const char* name : {"", ".", ".."}) EXPECT_EQ(store.user_dir(name).error(), "offline: empty username") << name;
  auto dir = store.user_dir("bob");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, root() / "users" / "bob");
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST_F(OfflineFixture, SelectingAUser) {
  EXPECT_EQ(offline_set_current_user(store, " \t ").error(), "offline_set_current_user: username is empty");
  // White space around the name is cut off first, so the path and the remembered name are both
  // plain bob. Selecting creates bodies.db at once but not outbox.db.
  auto dir = offline_set_current_user(store, "  bob \n");
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, (root() / "users" / "bob").string());
  EXPECT_EQ(*store.current_offline_user(), "bob");
  EXPECT_TRUE(fs::exists(root() / "users" / "bob" / "bodies.db"));
  EXPECT_FALSE(fs::exists(root() / "users" / "bob" / "outbox.db"));
}

TEST_F(OfflineFixture, SameUserTwiceKeepsConnectionAndDoesNotPurge) {
  ASSERT_TRUE(offline_body_put(store, "a", "INBOX", "1", std::nullopt, "hello world", std::nullopt, std::nullopt).ok());
  // Wiping removes the body but leaves its full-text row as a trace: a purge during the next
  // selection would bring the final count from 1 to 0 and print a message.
  ASSERT_EQ(offline_body_wipe_all(store).value(), 1);
  Connection before = *store.open_bodies_db();

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(store.open_bodies_db()->get(), before.get());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts"), 1);
}

TEST_F(OfflineFixture, SwitchingUsersPurgesOrphanFullTextRowsOnce) {
  for (const char* uid : {"1", "2", "3"}) {
    ASSERT_TRUE(offline_body_put(store, "a", "INBOX", uid, std::nullopt, "words", std::nullopt, std::nullopt).ok());
  }
  ASSERT_EQ(*offline_body_evict_lru(store, 1), 5);  // one body of 5 bytes
  // Alice must stop being the current user first, as selecting her again would do nothing. The
  // capture starts after this line, so only her return is recorded.
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[offline_set_current_user] purged 1 orphan bodies_fts rows for alice\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts"), 2);

  ::testing::internal::CaptureStderr();
  // The orphan is gone by now, so a full round trip has nothing to purge. A message about zero
  // rows would fail the check.
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(OfflineFixture, CommandInFlightFinishesOnTheOldUsersFile) {
  Connection alice = *store.open_bodies_db();
  // Holding the lock stands for a command at work on alice's database. A switch that waited for it
  // would never end, and the join below would hang.
  auto held = alice->lock();
  ASSERT_TRUE(held.ok());
  // The switch does not wait for the running command.
  std::thread switcher([&] { ASSERT_TRUE(offline_set_current_user(store, "bob").ok()); });
  switcher.join();
  BodyPut body = *prepare_body(std::nullopt, "late write", std::nullopt, std::nullopt);
  // Writes through the held connection after bob has become current. The body must land in alice's
  // file, so bob does not have it and it is found after the switch back.
  ASSERT_TRUE(put_body(**held, {"a", "INBOX", "7"}, body, 5).ok());

  EXPECT_FALSE(*offline_body_has(store, "a", "INBOX", "7"));
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_TRUE(*offline_body_has(store, "a", "INBOX", "7"));
}

TEST_F(OfflineFixture, ClearingTheUser) {
  // Clearing drops the user but not the root. Commands that need a user then share one error, and
  // clearing a second time is no failure.
  ASSERT_TRUE(offline_clear_current_user(store).ok());
  const std::string no_user = "offline: no current user — call offline_set_current_user first";
  EXPECT_EQ(offline_body_stats(store).error(), no_user);
  EXPECT_EQ(offline_attachment_has(store, "a", "f", "1", "2").error(), no_user);
  EXPECT_EQ(store.current_offline_user().error(), no_user);
  EXPECT_EQ(*offline_root_path(store), root().string());
  EXPECT_TRUE(offline_clear_current_user(store).ok());
}

TEST(OfflineUser, SelectedBeforeRootExistsOpensLater) {
  TempDir temp;
  OfflineStore store;
  // The call fails for lack of a root but still remembers the name. Once the root exists, the
  // first command opens the database without a second selection.
  EXPECT_EQ(offline_set_current_user(store, "carol").error(), "offline root not initialised — call init first");
  EXPECT_EQ(*store.current_offline_user(), "carol");
  ASSERT_TRUE(store.init_offline_root(temp.path()).ok());
  auto stats = offline_body_stats(store);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_TRUE(fs::exists(temp.path() / "offline" / "users" / "carol" / "bodies.db"));
}

// The schema as SQLite keeps it, compared word for word (white space aside)
// with the statements that make it: every table and index with its columns,
// types, defaults and keys, the partial indexes' conditions, and the
// full-text tables' columns and tokenizer. FTS5's own shadow tables and
// SQLite's automatic key indexes are left out.
TEST_F(OfflineFixture, SchemaIsCompleteInWalMode) {
  // Listed in the order of creation, because the query sorts by the rowid of sqlite_master. The
  // index on text_status therefore stands last, away from its table.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"bodies",
       "CREATE TABLE bodies (account_id TEXT NOT NULL, folder TEXT NOT NULL, uid TEXT NOT NULL, html_gz BLOB, "
       "text_gz BLOB, html_bytes INTEGER DEFAULT 0, text_bytes INTEGER DEFAULT 0, cid_json TEXT, "
       "fetched_at INTEGER NOT NULL, last_read_at INTEGER, headers_json TEXT, PRIMARY KEY (account_id, folder, uid))"},
      {"bodies_lru",
       "CREATE INDEX bodies_lru ON bodies(last_read_at) WHERE html_gz IS NOT NULL OR text_gz IS NOT NULL"},
      {"bodies_fts",
       "CREATE VIRTUAL TABLE bodies_fts USING fts5(account_id UNINDEXED, folder UNINDEXED, uid UNINDEXED, "
       "body_text, attachment_names, tokenize = 'unicode61 remove_diacritics 2')"},
      {"mail_attachments",
       "CREATE TABLE mail_attachments (account_id TEXT NOT NULL, folder TEXT NOT NULL, uid TEXT NOT NULL, "
       "part_id TEXT NOT NULL, filename TEXT, mime TEXT, size INTEGER, blob_sha256 TEXT NOT NULL, "
       "fetched_at INTEGER NOT NULL, last_read_at INTEGER, text_status TEXT, text_extractor TEXT, "
       "text_extracted_at INTEGER, PRIMARY KEY (account_id, folder, uid, part_id))"},
      {"mail_attachments_lru", "CREATE INDEX mail_attachments_lru ON mail_attachments(last_read_at)"},
      {"mail_attachments_blob", "CREATE INDEX mail_attachments_blob ON mail_attachments(blob_sha256)"},
      {"attachment_text_fts",
       "CREATE VIRTUAL TABLE attachment_text_fts USING fts5(account_id UNINDEXED, folder UNINDEXED, "
       "uid UNINDEXED, part_id UNINDEXED, filename UNINDEXED, text, tokenize = 'unicode61 remove_diacritics 2')"},
      {"file_blobs",
       "CREATE TABLE file_blobs (path TEXT PRIMARY KEY, blob_sha256 TEXT NOT NULL, size INTEGER, mtime INTEGER, "
       "fetched_at INTEGER NOT NULL, last_read_at INTEGER)"},
      {"file_blobs_lru", "CREATE INDEX file_blobs_lru ON file_blobs(last_read_at)"},
      {"module_items",
       "CREATE TABLE module_items (module TEXT NOT NULL, account_id TEXT NOT NULL, item_id TEXT NOT NULL, "
       "raw TEXT NOT NULL, parsed_json TEXT, server_mtime INTEGER, local_mtime INTEGER, dirty INTEGER DEFAULT 0, "
       "PRIMARY KEY (module, account_id, item_id))"},
      {"module_items_dirty", "CREATE INDEX module_items_dirty ON module_items(dirty) WHERE dirty = 1"},
      {"folder_backfill",
       "CREATE TABLE folder_backfill (account_id TEXT NOT NULL, folder TEXT NOT NULL, sync_id TEXT NOT NULL, "
       "updated INTEGER NOT NULL, PRIMARY KEY (account_id, folder))"},
      {"mail_attachments_text_status", "CREATE INDEX mail_attachments_text_status ON mail_attachments(text_status)"},
  };
  // One space between words, none next to brackets and commas.
  auto normal = [](const std::string& sql) {
    // Applied to both sides before they are compared. "bodies (account_id TEXT, folder" becomes
    // "bodies(account_id TEXT,folder": the space before the bracket is taken back when the bracket
    // arrives, and the one after the comma is not added.
    std::string out;
    for (char c : sql) {
      bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
      if (space && (out.empty() || out.back() == ' ' || out.back() == '(' || out.back() == ',')) continue;
      if (!space && (c == '(' || c == ')' || c == ',') && !out.empty() && out.back() == ' ') out.pop_back();
      out += space ? ' ' : c;
    }
    return out;
  };
  auto actual = with_bodies_db(store, [&](Database& db) -> Result<std::vector<std::pair<std::string, std::string>>> {
    // In GLOB the underscore is an ordinary character, so bodies_fts stays while a name such as
    // bodies_fts_data drops out. Automatic key indexes have no sql text and fail the first
    // condition.
    auto st = db.prepare(
        "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT GLOB '*_fts_*' ORDER BY rowid");
    if (!st) return error(st.error());
    std::vector<std::pair<std::string, std::string>> rows;
    while (*st->step() == Step::Row) rows.emplace_back(st->text(0), normal(st->text(1)));
    return rows;
  });
  ASSERT_TRUE(actual.ok()) << actual.error();
  ASSERT_EQ(actual->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*actual)[i].first, expected[i].first);
    EXPECT_EQ((*actual)[i].second, normal(expected[i].second));
  }
  auto mode = with_bodies_db(store, [](Database& db) -> Result<std::string> {
    auto st = db.prepare("PRAGMA journal_mode");
    (void)st->step();
    return st->text(0);
  });
  EXPECT_EQ(*mode, "wal");
}

TEST_F(OfflineFixture, ReopeningKeepsDataAndUpgradesOlderFiles) {
  ASSERT_TRUE(offline_body_put(store, "a", "INBOX", "1", std::nullopt, "kept", std::nullopt, std::nullopt).ok());
  // An older file: the attachment table without the extraction columns.
  sql("DROP INDEX mail_attachments_text_status; DROP TABLE mail_attachments; "
      "CREATE TABLE mail_attachments (account_id TEXT NOT NULL, folder TEXT NOT NULL, uid TEXT NOT NULL, "
      "part_id TEXT NOT NULL, filename TEXT, mime TEXT, size INTEGER, blob_sha256 TEXT NOT NULL, "
      "fetched_at INTEGER NOT NULL, last_read_at INTEGER, PRIMARY KEY (account_id, folder, uid, part_id))");
  // The first round adds the three text columns and their index to the old table. The second opens
  // a file that already has them, which must neither fail nor add them twice. Bob comes in between
  // because selecting alice while she is current would not reopen her file.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
    ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
    EXPECT_TRUE(*offline_body_has(store, "a", "INBOX", "1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('mail_attachments') WHERE name LIKE 'text_%'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'mail_attachments_text_status'"), 1);
  }
}

TEST_F(OfflineFixture, DamagedFileFailsTheOpenAndIsRetried) {
  // Asking for the directory creates it, so the bad file can be in place before dave is selected.
  fs::path dir = *store.user_dir("dave");
  {
    FILE* f = std::fopen((dir / "bodies.db").c_str(), "w");
    std::fputs("this is not a database, just some text long enough to fill a header block ...........", f);
    std::fclose(f);
  }
  auto selected = offline_set_current_user(store, "dave");
  ASSERT_FALSE(selected.ok());
  EXPECT_EQ(selected.error(), "file is not a database");
  fs::remove(dir / "bodies.db");
  // Dave stayed selected although his database could not be opened. With the bad file gone, this
  // command tries again and succeeds.
  EXPECT_TRUE(offline_body_stats(store).ok());
}

}  // namespace
}  // namespace norva::offline::testing
