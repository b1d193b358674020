/*
 * Tests the stored message bodies and the full-text index kept beside them in a per-user SQLite
 * database. Bodies go in through the public calls, or through raw SQL where a test needs a row
 * those calls would not write, and direct queries then check columns and index rows. The fixture's
 * clock, now, is set by hand so that fetch and read times, and the eviction order built on them,
 * are exact. The last test kills a writing process repeatedly and checks that bodies and index
 * still agree.
 */
#include "offline/bodies.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "offline/gzip.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

using std::nullopt;

class Bodies : public OfflineFixture {
 protected:
  // Fixes the account and leaves out the cid map. The ASSERT here ends only this helper, so after
  // a failed put the test itself carries on.
  void put(const std::string& uid, std::optional<std::string> html, std::optional<std::string> text,
           std::optional<std::string> headers = nullopt, const std::string& folder = "INBOX") {
    auto done = offline_body_put(store, "acc", folder, uid, html, text, nullopt, headers);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  // Matches the uid in every account and folder, so tests that use it must not reuse a uid
  // elsewhere.
  int64_t fts_rows(const std::string& uid) {
    return count("SELECT COUNT(*) FROM bodies_fts WHERE uid = '" + uid + "'");
  }
  // Gives the error text in place of the body on failure, so that a mismatch shows the reason.
  std::string text_of(const std::string& uid) {
    auto body = offline_body_get(store, "acc", "INBOX", uid);
    return body.ok() ? json::to_text(*body) : body.error();
  }
};

TEST_F(Bodies, PutAndGetRoundTrip) {
  now = 42;
  ASSERT_TRUE(offline_body_put(store, "acc", "INBOX", "1", "<p>Grüße</p>", "Grüße", R"({"c1":"x"})",
                               R"({"headers":{"Subject":"s"}})")
                  .ok());
  // The sizes are UTF-8 bytes before compression: "Grüße" has five characters, but ü and ß take
  // two bytes each, giving 7, and the seven bytes of tags bring the HTML to 14.
  EXPECT_EQ(text_of("1"), R"({"html":"<p>Grüße</p>","text":"Grüße","cid_json":"{\"c1\":\"x\"}","fetched_at":42,)"
                          R"("html_bytes":14,"text_bytes":7,"headers_json":"{\"headers\":{\"Subject\":\"s\"}}"})");
  // On a blob substr counts bytes, so this compares the whole fixed ten-byte gzip header,
  // including its zero modification time.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies WHERE substr(html_gz, 1, 10) = X'1f8b08000000000000ff'"), 1);
  EXPECT_EQ(text_of("missing"), "null");
}

TEST_F(Bodies, SecondPutReplacesTheWholeRow) {
  put("1", "<b>html</b>", nullopt);
  // The HTML is left out here and must become NULL with size 0: a put replaces the row and does
  // not merge with the earlier one.
  put("1", nullopt, "text only");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies WHERE html_gz IS NULL AND html_bytes = 0 AND text_bytes = 9"), 1);
  put("2", "", nullopt);  // an empty part is still a present body
  EXPECT_TRUE(*offline_body_has(store, "acc", "INBOX", "2"));
  EXPECT_EQ(count("SELECT html_bytes FROM bodies WHERE uid = '2'"), 0);
}

TEST_F(Bodies, ReadsStampOnlySingleBodies) {
  now = 10;
  put("1", nullopt, "one");
  now = 20;
  ASSERT_TRUE(offline_body_get_many(store, "acc", "INBOX", {"1"}).ok());
  // Storing stamped the read time as 10, and the bulk read at 20 left it alone. Only the single
  // read below moves it, which matters because eviction sorts by this column.
  EXPECT_EQ(count("SELECT last_read_at FROM bodies WHERE uid = '1'"), 10);
  ASSERT_TRUE(offline_body_get(store, "acc", "INBOX", "1").ok());
  EXPECT_EQ(count("SELECT last_read_at FROM bodies WHERE uid = '1'"), 20);
  EXPECT_EQ(count("SELECT fetched_at FROM bodies WHERE uid = '1'"), 10);
}

TEST_F(Bodies, DamagedAndNonUtf8Parts) {
  // Raw SQL is needed because a put would compress the part properly. This blob stops inside the
  // gzip header, so decompression fails.
  sql("INSERT INTO bodies (account_id, folder, uid, html_gz, text_gz, fetched_at) VALUES "
      "('acc', 'INBOX', 'bad', X'1f8b0800', NULL, 1)");
  EXPECT_FALSE(offline_body_get(store, "acc", "INBOX", "bad").ok());
  // One undecodable row fails the whole bulk read; it is not dropped from the answer.
  EXPECT_FALSE(offline_body_get_many(store, "acc", "INBOX", {"bad"}).ok());

  // The byte E9 is é in Latin-1 but an incomplete sequence in UTF-8. The data decompresses without
  // trouble, so this reaches the text check behind it.
  std::string latin1 = *gzip_compress("caf\xE9");
  auto put_raw = with_bodies_db(store, [&](Database& db) -> Status {
    auto st = db.prepare(
        "INSERT INTO bodies (account_id, folder, uid, text_gz, fetched_at) VALUES ('acc', 'INBOX', 'l1', ?1, 1)");
    st->bind_blob(1, latin1);
    return st->run();
  });
  ASSERT_TRUE(put_raw.ok());
  // Invalid UTF-8 reads back as an empty string, neither null nor an error.
  EXPECT_EQ(json::to_text((*offline_body_get(store, "acc", "INBOX", "l1"))["text"]), R"("")");
}

TEST_F(Bodies, FullTextRowFollowsEveryWrite) {
  const std::string with_names = R"({"attachments":[{"filename":"report.pdf"}]})";
  put("1", nullopt, "first words", with_names);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts WHERE bodies_fts MATCH 'report'"), 1);
  put("1", nullopt, "second words");
  // The old index row must be removed as the new one is added. Otherwise there would be two rows
  // here and the word from the first text would still match.
  EXPECT_EQ(fts_rows("1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts WHERE bodies_fts MATCH 'first'"), 0);

  // Nothing searchable: no row. Attachment names alone: a row.
  put("2", nullopt, "  ");
  EXPECT_EQ(fts_rows("2"), 0);
  put("3", nullopt, nullopt, with_names);
  EXPECT_EQ(fts_rows("3"), 1);

  // A tombstone keeps no full-text row (the old one goes) and is not present.
  put("1", nullopt, nullopt, R"({"tombstone":true})");
  EXPECT_EQ(fts_rows("1"), 0);
  EXPECT_FALSE(*offline_body_has(store, "acc", "INBOX", "1"));
  // The marker only counts with no parts.
  put("4", nullopt, "still here", R"({"tombstone":true})");
  EXPECT_EQ(fts_rows("4"), 1);
}

TEST_F(Bodies, Deletes) {
  for (const char* uid : {"1", "2", "3", "4"}) put(uid, nullopt, "body");
  put("9", nullopt, "other folder", nullopt, "Sent");
  ASSERT_TRUE(offline_attachment_put(store, "acc", "INBOX", "1", "2", "a.txt", nullopt, 1, b64("a")).ok());

  EXPECT_TRUE(*offline_body_delete(store, "acc", "INBOX", "1"));
  EXPECT_FALSE(*offline_body_delete(store, "acc", "INBOX", "1"));
  EXPECT_EQ(fts_rows("1"), 0);
  // Attachments have rows of their own, and deleting the body does not take them along.
  EXPECT_TRUE(*offline_attachment_has(store, "acc", "INBOX", "1", "2"));

  // The result counts rows removed, not uids asked for: the repeated uid counts once and the
  // unknown one not at all.
  EXPECT_EQ(*offline_body_delete_batch(store, "acc", "INBOX", {"2", "2", "missing"}), 1);
  EXPECT_EQ(fts_rows("2"), 0);
  EXPECT_EQ(*offline_body_wipe_folder(store, "acc", "INBOX"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts WHERE folder = 'INBOX'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 1);

  ASSERT_TRUE(offline_clear_current_user(store).ok());
  // An empty list is answered before the user is looked up, so it succeeds even after the user was
  // cleared.
  EXPECT_EQ(*offline_body_delete_batch(store, "acc", "INBOX", {}), 0);  // needs no user
}

TEST_F(Bodies, WipeAllKeepsFullTextRowsUntilNextSelection) {
  put("1", nullopt, "findable");
  put("2", nullopt, nullopt, R"({"tombstone":true})");
  // The count includes the tombstone, although the statistics leave tombstones out.
  EXPECT_EQ(*offline_body_wipe_all(store), 2);
  EXPECT_EQ(json::to_text(*offline_body_stats(store)), R"({"count":0,"bytes":0})");
  EXPECT_EQ(*offline_body_search_count(store, "findable", nullopt, nullopt), 1);
}

TEST_F(Bodies, StatisticsCountOnlyPresentBodies) {
  now = 5;
  put("1", "12345", "123");
  now = 9;
  put("2", nullopt, "1234567");
  put("3", nullopt, nullopt, R"({"tombstone":true})");
  put("4", nullopt, "12", nullopt, "Sent");
  // The part is not valid gzip and its size column is never set. The statistics use the stored
  // sizes without decompressing, so the body counts as one with 0 bytes.
  sql("INSERT INTO bodies (account_id, folder, uid, html_gz, fetched_at) VALUES ('b', 'X', '1', x'00', 3)");
  ASSERT_TRUE(offline_attachment_put(store, "acc", "INBOX", "1", "2", nullopt, nullopt, 1, b64("a")).ok());
  // This uid has no body, yet its attachment is in the folder's attachment_count of 2 below:
  // attachments are counted by folder, not by matching bodies.
  ASSERT_TRUE(offline_attachment_put(store, "acc", "INBOX", "9", "2", nullopt, nullopt, 1, b64("b")).ok());

  // 5 + 3 for uid 1, 7 for uid 2, 2 for uid 4 and 0 for the raw row make 17 bytes in 4 bodies; the
  // tombstone is in neither number.
  EXPECT_EQ(json::to_text(*offline_body_stats(store)), R"({"count":4,"bytes":17})");
  EXPECT_EQ(
      json::to_text(*offline_body_stats_by_folder(store)),
      R"([{"account_id":"acc","folder":"INBOX","count":2,"bytes":15,"attachment_count":2,"oldestMs":5,"newestMs":9},)"
      R"({"account_id":"acc","folder":"Sent","count":1,"bytes":2,"attachment_count":0,"oldestMs":9,"newestMs":9},)"
      R"({"account_id":"b","folder":"X","count":1,"bytes":0,"attachment_count":0,"oldestMs":3,"newestMs":3}])");
  sql("DELETE FROM bodies");
  // The attachments remain, but the folders listed come from the bodies alone.
  EXPECT_EQ(json::to_text(*offline_body_stats_by_folder(store)), "[]");
}

TEST_F(Bodies, EvictionTakesLeastRecentlyReadFirst) {
  // Read times: uid 3 was read last; uid 1 was never read after storing.
  now = 100;
  put("1", nullopt, std::string(10, 'a'));
  now = 50;
  put("2", nullopt, std::string(20, 'b'));
  now = 10;
  put("3", nullopt, std::string(30, 'c'));
  now = 200;
  ASSERT_TRUE(offline_body_get(store, "acc", "INBOX", "3").ok());
  sql("UPDATE bodies SET last_read_at = NULL WHERE uid = '1'");  // falls back to its fetch time
  put("4", nullopt, nullopt, R"({"tombstone":true})");

  EXPECT_EQ(*offline_body_evict_lru(store, 0), 0);
  EXPECT_EQ(*offline_body_evict_lru(store, -5), 0);
  // Freeing 20 bytes is short of 25, so the next body goes as well. The result is what was really
  // freed, 20 + 10, and may exceed the request.
  EXPECT_EQ(*offline_body_evict_lru(store, 25), 30);  // uid 2 (50), then uid 1 (100)
  EXPECT_FALSE(*offline_body_has(store, "acc", "INBOX", "1"));
  EXPECT_TRUE(*offline_body_has(store, "acc", "INBOX", "3"));
  // Asking for more than is stored is no error; the one remaining body with content gives its 30
  // bytes.
  EXPECT_EQ(*offline_body_evict_lru(store, 1000), 30);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 1);      // the tombstone is never a candidate
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts"), 3);  // evicted mail stays findable
}

TEST_F(Bodies, EvictionPassStopsAfter500Bodies) {
  // Builds 600 one-byte bodies with fetch times 1 to 600 and no read time, so their eviction order
  // is their number.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO bodies (account_id, folder, uid, text_gz, text_bytes, fetched_at) "
      "SELECT 'acc', 'INBOX', i, x'00', 1, i FROM n");
  EXPECT_EQ(*offline_body_evict_lru(store, 1'000'000), 500);
  // One pass removed the oldest 500, so 501 is the earliest left. A caller needing more space has
  // to call again.
  EXPECT_EQ(count("SELECT MIN(fetched_at) FROM bodies"), 501);
}

TEST_F(Bodies, MissingUids) {
  put("1", nullopt, "x", "{}");
  put("3", nullopt, nullopt, R"({"tombstone":true})");
  put("4", nullopt, "no headers");
  put("5", nullopt, nullopt, "{}");
  put("6", nullopt, "x", "{}", "Other");
  auto missing = offline_body_missing_uids(store, "acc", "INBOX", {"1", "2", "2", "3", "4", "5", "6"});
  ASSERT_TRUE(missing.ok()) << missing.error();
  // A uid is missing unless it has both a part and headers, or is a tombstone: 4 lacks headers, 5
  // has no part and 6 lies in another folder. Input order and repeats are kept, hence "2" twice.
  EXPECT_EQ(*missing, (std::vector<std::string>{"2", "2", "4", "5", "6"}));

  ASSERT_TRUE(offline_clear_current_user(store).ok());
  EXPECT_TRUE(offline_body_missing_uids(store, "acc", "INBOX", {})->empty());
  EXPECT_TRUE(offline_body_get_many(store, "acc", "INBOX", {})->empty());
}

TEST_F(Bodies, GetManyReadsInChunks) {
  // These rows start with no part at all; the update below gives one to the even uids only.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO bodies (account_id, folder, uid, fetched_at) SELECT 'acc', 'INBOX', i, 1 FROM n");
  std::string gz = *gzip_compress("t");
  ASSERT_TRUE(with_bodies_db(store, [&](Database& db) -> Status {
                auto st = db.prepare(
                    "UPDATE bodies SET text_gz = ?1, headers_json = '{}' WHERE CAST(uid AS INTEGER) % 2 = 0");
                st->bind_blob(1, gz);
                return st->run();
              }).ok());
  std::vector<std::string> uids;
  for (int i = 1; i <= 1200; ++i) uids.push_back(std::to_string(i));
  uids.push_back("2");  // in another chunk: answered again
  auto rows = offline_body_get_many(store, "acc", "INBOX", uids);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // 600 even uids plus the repeated "2" make 601; the odd ones have no part and are left out of
  // the answer.
  ASSERT_EQ(rows->size(), 601u);
  int twos = 0;
  for (const auto& row : *rows) {
    if (row["uid"] != "2") continue;
    ++twos;
    EXPECT_EQ(json::to_text(row), R"({"uid":"2","html":null,"text":"t","headers_json":"{}"})");
  }
  EXPECT_EQ(twos, 2);
}

TEST_F(Bodies, SearchBackfillFillsOnlyAnEmptyIndex) {
  put("1", "<p>alpha</p>", nullopt);
  put("2", nullopt, "beta", R"({"attachments":[{"name":"gamma.doc"}]})");
  put("3", nullopt, nullopt, R"({"attachments":[{"name":"delta.doc"}]})");
  put("4", nullopt, "  ");
  // The puts already made index rows, so the backfill does nothing.
  EXPECT_EQ(*offline_body_search_backfill(store), 0);
  sql("DELETE FROM bodies_fts");
  sql("INSERT INTO bodies (account_id, folder, uid, html_gz, fetched_at) VALUES ('acc', 'INBOX', 'bad', x'00', 1)");
  // Only uids 1 and 2 are indexed. The blank text adds nothing, the undecodable row is passed over
  // without failing the run, and uid 3 has no part, so its attachment name is not picked up here
  // although a put does index it.
  EXPECT_EQ(*offline_body_search_backfill(store), 2);
  EXPECT_EQ(*offline_body_search_count(store, "alpha OR gamma", nullopt, nullopt), 2);
}

// A writer killed at any moment leaves each body and its full-text row in
// step: every stored body is found by the word its current text carries.
TEST(BodyCrash, KilledWriterLeavesBodiesAndTheirIndexInStep) {
  TempDir temp;
  // A fixed seed repeats the same sequence of delays, though where in a write the kill lands still
  // varies.
  std::mt19937 random(20261216);
  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves this branch only through _exit or the kill, so it never runs the parent's
    // checks or the test framework's exit handlers.
    if (child == 0) {
      close(ready[0]);
      OfflineStore store;
      if (!store.init_offline_root(temp.path()).ok() || !offline_set_current_user(store, "alice").ok()) _exit(1);
      for (int n = 0;; ++n) {
        // Forty uids are used in turn, so from the forty-first write on the writer replaces rows
        // and does not only add them.
        std::string uid = std::to_string(n % 40);
        // Each write gets a word of its own: round 2, write 45 goes to uid 5 with "r2n45u5".
        // Finding that word proves that the index row belongs to the very write that stored the
        // body.
        std::string word = "r" + std::to_string(round) + "n" + std::to_string(n) + "u" + uid;
        if (!offline_body_put(store, "acc", "INBOX", uid, std::nullopt, "text " + word, std::nullopt, std::nullopt)
                 .ok())
          _exit(1);
        // Sent only after the first put has returned, so the parent never kills a writer that has
        // stored nothing.
        if (n == 0 && write(ready[1], "r", 1) != 1) _exit(1);
      }
    }
    // The parent must drop its own write end, or the read below would block forever if the child
    // died before its first put; now it sees end of file.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer did not start";
    close(ready[0]);
    usleep(std::uniform_int_distribution<useconds_t>(2'000, 40'000)(random));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child is gone means the database is reopened only after its file locks and
    // descriptors are released.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    // A fresh store opens the same directory, which is kept across rounds, so later writers start
    // from the database that earlier kills left.
    OfflineStore store;
    ASSERT_TRUE(store.init_offline_root(temp.path()).ok());
    ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
    auto checked = with_bodies_db(store, [&](Database& db) -> Result<int64_t> {
      auto integrity = db.prepare("PRAGMA integrity_check");
      if (!integrity || !integrity->step() || integrity->text(0) != "ok") return error("integrity check failed");
      auto bodies = db.prepare("SELECT uid, text_gz FROM bodies");
      int64_t found = 0;
      while (*bodies->step() == Step::Row) {
        std::string uid = bodies->text(0);
        std::string text = *gzip_decompress(*bodies->opt_blob(1));
        std::string word = text.substr(text.rfind(' ') + 1);
        auto match = db.prepare("SELECT uid FROM bodies_fts WHERE bodies_fts MATCH ?1");
        // The double quotes make the word one FTS5 string, not query syntax.
        match->bind(1, "\"" + word + "\"");
        if (*match->step() != Step::Row || match->text(0) != uid) return error("not found by its text: " + word);
        ++found;
      }
      auto rows = db.prepare("SELECT COUNT(*) FROM bodies_fts");
      (void)rows->step();
      // Each body was found above, so an equal row count means that no index row is left over.
      if (rows->int64(0) != found) return error("full-text rows without a body");
      return found;
    });
    ASSERT_TRUE(checked.ok()) << "round " << round << ": " << checked.error();
    EXPECT_GT(*checked, 0);
  }
}

}  // namespace
}  // namespace norva::offline::testing
