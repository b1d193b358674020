// Reconciling the stored IMAP mail with the IMAP caches: small cache
// databases written here, the store and blob directory of the fixture.
#include <atomic>
#include <fstream>
#include <thread>
#include <tuple>

#include "core/sha256.hpp"
#include "offline/attachments.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

// Account ids of 10 bytes or more; shorter names are no caches.
const std::string kA = "account-aaa";
const std::string kB = "account-bbb";
const std::string kC = "account-ccc";

std::string imap_folder(const std::string& account, const std::string& mailbox) {
  return "__imap__/" + account + "/" + mailbox;
}

std::string counts(int scanned, int bodies, int attachments, int blobs) {
  return R"({"accounts_scanned":)" + std::to_string(scanned) + R"(,"bodies_deleted":)" + std::to_string(bodies) +
         R"(,"attachments_deleted":)" + std::to_string(attachments) + R"(,"blobs_deleted":)" + std::to_string(blobs) +
         "}";
}

class Reconcile : public OfflineFixture {
 protected:
  fs::path cache_dir() const { return temp.path() / "imap-cache"; }

  // A cache database as the IMAP bridge keeps it (the columns read here).
  void cache(const std::string& file_name, const std::vector<std::pair<std::string, int64_t>>& messages) {
    fs::create_directories(cache_dir());
    auto db = Database::open((cache_dir() / file_name).string());
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL; CREATE TABLE messages (mailbox TEXT NOT NULL, uid INTEGER NOT "
                         "NULL, subject TEXT, PRIMARY KEY (mailbox, uid))")
                    .ok());
    for (const auto& [mailbox, uid] : messages) {
      auto st = db->prepare("INSERT INTO messages (mailbox, uid) VALUES (?1, ?2)");
      ASSERT_TRUE(st->bind(1, mailbox).bind(2, uid).run().ok());
    }
  }

  // A body with its full-text row and an attachment-text row.
  void body(const std::string& account, const std::string& folder, const std::string& uid) {
    auto put = offline_body_put(store, account, folder, uid, nullopt, "text of " + uid, nullopt, nullopt);
    ASSERT_TRUE(put.ok()) << put.error();
    auto st = with_bodies_db(store, [&](Database& db) {
      auto insert = db.prepare("INSERT INTO attachment_text_fts (account_id, folder, uid, part_id, filename, text) "
                               "VALUES (?1, ?2, ?3, '2', 'a.pdf', 'words')");
      if (!insert) return Status(error(insert.error()));
      return insert->bind(1, account).bind(2, folder).bind(3, uid).run();
    });
    ASSERT_TRUE(st.ok()) << st.error();
  }
  void attach(const std::string& account, const std::string& folder, const std::string& uid, const std::string& bytes,
              const std::string& part = "2") {
    auto digest = offline_attachment_put(store, account, folder, uid, part, "a.pdf", "application/pdf",
                                         static_cast<int64_t>(bytes.size()), b64(bytes));
    ASSERT_TRUE(digest.ok()) << digest.error();
  }
  void file(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(offline_file_put(store, path, static_cast<int64_t>(bytes.size()), nullopt, b64(bytes)).ok());
  }
  fs::path blob_file(const std::string& bytes) const {
    std::string digest = sha256_hex(bytes);
    return root() / "blobs" / digest.substr(0, 2) / digest.substr(2, 2) / digest;
  }

  // The result's text, or "err: " and the error; standard error goes to `log`.
  std::string reconcile() {
    ::testing::internal::CaptureStderr();
    auto result = offline_bodies_reconcile_imap(store, cache_dir());
    log = ::testing::internal::GetCapturedStderr();
    return result.ok() ? json::to_text(*result) : "err: " + result.error();
  }
  int64_t rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }

  std::string log;
};

TEST_F(Reconcile, NothingScannedLeavesTheStoreAlone) {
  body(kA, imap_folder(kA, "INBOX"), "1");
  attach(kA, imap_folder(kA, "INBOX"), "1", "bytes");

  EXPECT_EQ(reconcile(), counts(0, 0, 0, 0));  // no cache directory at all
  EXPECT_EQ(log, "");

  // Entries that are no account caches.
  fs::create_directories(cache_dir() / "directory-entry.db");
  cache("accounts.db", {});
  cache("short-id.db", {});              // 8 bytes
  cache("nine-byte.db.db", {});          // 9 bytes once every ".db" is gone
  cache("account-ddd.sqlite", {});       // another suffix
  cache("account-\xff\xfe-eee.db", {});  // not UTF-8
  std::ofstream(cache_dir() / "not-a-database.db") << "plain text, no SQLite";
  cache("without-messages.db", {});
  ASSERT_TRUE(Database::open((cache_dir() / "without-messages.db").string())->exec("DROP TABLE messages").ok());

  EXPECT_EQ(reconcile(), counts(0, 0, 0, 0));
  EXPECT_EQ(log, "");
  EXPECT_EQ(rows("bodies"), 1);
  EXPECT_EQ(rows("bodies_fts"), 1);
  EXPECT_EQ(rows("mail_attachments"), 1);
  EXPECT_EQ(rows("attachment_text_fts"), 1);
  EXPECT_TRUE(fs::exists(blob_file("bytes")));
}

TEST_F(Reconcile, DeletesTheMailNoCacheListsAndLogsEachStep) {
  cache(kA + ".db", {{"INBOX", 42}, {"Sent/2026", 7}, {"INBOX", -3}});
  cache(kB + ".db.db", {});  // scanned, but holds no messages
  // Kept: live messages, and all mail outside the IMAP folders (a LIKE
  // pattern would take the underscores as wildcards).
  for (auto [folder, uid] : {std::pair{imap_folder(kA, "INBOX"), "42"},
                             {imap_folder(kA, "Sent/2026"), "7"},
                             {imap_folder(kA, "INBOX"), "-3"},
                             {std::string("INBOX"), "99"},
                             {"xximapxx/" + kA + "/INBOX", "99"},
                             {std::string("__imap__"), "99"}}) {
    body(kA, folder, uid);
    attach(kA, folder, uid, "kept " + folder + uid);
  }
  // Gone: a uid text that only means the same number, a uid or mailbox the
  // cache does not hold, another account's folder under this account, an
  // account whose cache is empty and one without a cache.
  for (auto [account, folder, uid] : {std::tuple{kA, imap_folder(kA, "INBOX"), "042"},
                                      {kA, imap_folder(kA, "INBOX"), "43"},
                                      {kA, imap_folder(kA, "Sent"), "7"},
                                      {kA, imap_folder(kB, "INBOX"), "42"},
                                      {kB, imap_folder(kB, "INBOX"), "1"},
                                      {kC, imap_folder(kC, "INBOX"), "1"}}) {
    body(account, folder, uid);
    attach(account, folder, uid, "gone " + account + folder + uid);
  }
  ASSERT_TRUE(offline_module_put(store, "contacts", kC, "item", "raw", nullopt, nullopt).ok());
  ASSERT_TRUE(offline_backfill_stamp_set(store, kC, imap_folder(kC, "INBOX"), "sync").ok());

  EXPECT_EQ(reconcile(), counts(2, 6, 6, 6));
  EXPECT_EQ(log, "[reconcile] temp live set populated: 3 rows\n"
                 "[reconcile] bodies deleted: 6\n"
                 "[reconcile] bodies_fts deleted: 6\n"
                 "[reconcile] mail_attachments deleted: 6\n"
                 "[reconcile] attachment_text_fts deleted: 6\n"
                 "[offline_bodies_reconcile_imap] scanned 2 accounts, deleted 6 bodies, 6 attachments, 6 blobs\n");
  for (const char* table : {"bodies", "bodies_fts", "mail_attachments", "attachment_text_fts"}) {
    EXPECT_EQ(rows(table), 6) << table;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies WHERE uid = '042' OR account_id <> '" + kA + "'"), 0);
  EXPECT_EQ(rows("module_items"), 1);
  EXPECT_EQ(rows("folder_backfill"), 1);
  EXPECT_TRUE(fs::exists(blob_file("kept " + imap_folder(kA, "INBOX") + "42")));
  EXPECT_FALSE(fs::exists(blob_file("gone " + kC + imap_folder(kC, "INBOX") + "1")));

  // Nothing is left to delete the second time.
  EXPECT_EQ(reconcile(), counts(2, 0, 0, 0));
  EXPECT_EQ(rows("bodies"), 6);
}

TEST_F(Reconcile, RemovesOnlyBlobsThatNothingNamesAnyMore) {
  cache(kA + ".db", {{"INBOX", 1}});
  const std::string gone = imap_folder(kA, "INBOX");
  attach(kA, gone, "2", "also kept by a live attachment");
  attach(kA, gone, "1", "also kept by a live attachment", "3");
  attach(kA, gone, "2", "also a stored file", "3");
  file("/Documents/a.pdf", "also a stored file");
  attach(kA, gone, "2", "named twice, only by gone rows", "4");
  attach(kA, gone, "3", "named twice, only by gone rows");
  attach(kA, gone, "3", "already removed", "3");
  fs::remove(blob_file("already removed"));
  file("/__imap__/" + kA + "/INBOX/9", "a stored file");

  EXPECT_EQ(reconcile(), counts(1, 0, 5, 1));
  EXPECT_TRUE(fs::exists(blob_file("also kept by a live attachment")));
  EXPECT_TRUE(fs::exists(blob_file("also a stored file")));
  EXPECT_TRUE(fs::exists(blob_file("a stored file")));
  EXPECT_EQ(rows("file_blobs"), 2);
  // The emptied fan-out directories go with the blob.
  EXPECT_FALSE(fs::exists(blob_file("named twice, only by gone rows").parent_path().parent_path()));
}

TEST_F(Reconcile, KeepsBlobsThatAnotherUsersStoreNames) {
  cache(kA + ".db", {});
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  attach(kA, "INBOX", "1", "bob's attachment");
  file("/bob.pdf", "bob's file");
  attach(kA, imap_folder(kA, "INBOX"), "1", "bob's own gone mail");
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  const std::string gone = imap_folder(kA, "INBOX");
  attach(kA, gone, "1", "bob's attachment");
  attach(kA, gone, "2", "bob's file");
  attach(kA, gone, "3", "bob's own gone mail");
  attach(kA, gone, "4", "alice's alone");
  // A user whose store was never opened has no database yet.
  fs::create_directories(root() / "users" / "carol");

  EXPECT_EQ(reconcile(), counts(1, 0, 4, 1));
  EXPECT_TRUE(fs::exists(blob_file("bob's attachment")));
  EXPECT_TRUE(fs::exists(blob_file("bob's file")));
  EXPECT_FALSE(fs::exists(blob_file("alice's alone")));
  // Only the current user's store is cleaned; bob's rows keep their blobs
  // until his own sign-in cleans them.
  EXPECT_TRUE(fs::exists(blob_file("bob's own gone mail")));
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  EXPECT_EQ(rows("mail_attachments"), 2);
}

TEST_F(Reconcile, AnotherUsersUnreadableStoreKeepsEveryBlob) {
  cache(kA + ".db", {});
  attach(kA, imap_folder(kA, "INBOX"), "1", "alice's alone");
  fs::create_directories(root() / "users" / "bob");
  std::ofstream(root() / "users" / "bob" / "bodies.db") << "not a database at all, but long enough to be read";

  std::string result = reconcile();
  EXPECT_EQ(result.rfind("err: ", 0), 0u) << result;
  EXPECT_NE(result.find("bob"), std::string::npos) << result;
  EXPECT_EQ(rows("mail_attachments"), 0);  // the rows were deleted before the test
  EXPECT_TRUE(fs::exists(blob_file("alice's alone")));
}

TEST_F(Reconcile, AFailureInTheTransactionDeletesNothing) {
  cache(kA + ".db", {});
  body(kA, imap_folder(kA, "INBOX"), "1");
  attach(kA, imap_folder(kA, "INBOX"), "1", "gone bytes");
  sql("PRAGMA busy_timeout = 50");
  auto other = Database::open((root() / "users" / "alice" / "bodies.db").string());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());

  EXPECT_EQ(reconcile(), "err: database is locked");
  EXPECT_EQ(log, "[reconcile] temp live set populated: 0 rows\n");
  EXPECT_EQ(rows("bodies"), 1);
  EXPECT_EQ(rows("mail_attachments"), 1);
  EXPECT_EQ(rows("attachment_text_fts"), 1);
  EXPECT_TRUE(fs::exists(blob_file("gone bytes")));

  ASSERT_TRUE(other->exec("ROLLBACK").ok());
  EXPECT_EQ(reconcile(), counts(1, 1, 1, 1));
}

// Puts of the same bytes race the removals: a put that found the blob in
// place must never end with a row that names a removed file.
TEST_F(Reconcile, ConcurrentPutsNeverNameARemovedBlob) {
  cache(kA + ".db", {});
  constexpr int kBlobs = 60;
  auto bytes = [](int i) { return "shared bytes " + std::to_string(i); };
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < kBlobs; ++i) attach(kA, imap_folder(kA, "INBOX"), std::to_string(i), bytes(i));
    // The puts keep going over the same bytes until the reconcile is done.
    std::atomic<bool> done{false};
    std::vector<std::thread> putters;
    for (int t = 0; t < 3; ++t) {
      putters.emplace_back([&, t] {
        for (int i = t; !done; i = (i + 3) % kBlobs) {
          auto put = offline_attachment_put(store, kA, "INBOX", std::to_string(round), std::to_string(i), nullopt,
                                            nullopt, 1, b64(bytes(i)));
          EXPECT_TRUE(put.ok()) << put.error();
        }
      });
    }
    std::string result = reconcile();
    done = true;
    for (auto& p : putters) p.join();
    EXPECT_EQ(result.rfind(R"({"accounts_scanned":1,)", 0), 0u) << result;

    auto digests = with_bodies_db(store, [](Database& db) -> Result<std::vector<std::string>> {
      auto st = db.prepare("SELECT blob_sha256 FROM mail_attachments");
      if (!st) return error(st.error());
      return collect_blob_digests(*st);
    });
    ASSERT_TRUE(digests.ok());
    for (const std::string& digest : *digests) {
      EXPECT_TRUE(fs::exists(root() / "blobs" / digest.substr(0, 2) / digest.substr(2, 2) / digest))
          << "round " << round << ": a row names the removed blob " << digest;
    }
  }
}

}  // namespace
}  // namespace norva::offline::testing
