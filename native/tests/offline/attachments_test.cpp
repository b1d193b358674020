/*
 * Exercises the attachment store, which keeps a database row per message part and the bytes in
 * files named by their SHA-256. Tests store data through the commands or plant rows with SQL, then
 * check the answers, the tables and the files on disk. Time comes from `now`, so a test sets it
 * before the call whose timestamp it wants to see. The later tests cover text search, the messages
 * that still lack stored attachments, and the readers used on an open database.
 */
#include "offline/attachments.hpp"

#include "core/sha256.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

using std::nullopt;
namespace fs = std::filesystem;

class Attachments : public OfflineFixture {
 protected:
  // Account and folder are fixed, so `uid` and `part` alone pick the row. The size is passed on as
  // given and is not taken from the bytes, so it stays 0 unless a test sets it. Returns the
  // digest, or "" after recording a failure.
  std::string put(const std::string& uid, const std::string& part, const std::string& bytes,
                  std::optional<std::string> filename = "f.bin", int64_t size = 0) {
    auto digest =
        offline_attachment_put(store, "acc", "INBOX", uid, part, filename, "application/pdf", size, b64(bytes));
    EXPECT_TRUE(digest.ok()) << digest.error();
    return digest.ok() ? *digest : "";
  }
  // Two levels of directories come from the first four digits: a digest starting "abcdef" lies in
  // blobs/ab/cd/ under its full name.
  fs::path blob_file(const std::string& digest) {
    return root() / "blobs" / digest.substr(0, 2) / digest.substr(2, 2) / digest;
  }
};

TEST_F(Attachments, PutGetAndHas) {
  now = 7;
  std::string digest = put("1", "2", "PDF bytes", "a.pdf", 9);
  EXPECT_EQ(digest, sha256_hex("PDF bytes"));
  // The clock moves between storing and reading, so a last_read_at of 8 can only come from the
  // read.
  now = 8;
  auto got = offline_attachment_get(store, "acc", "INBOX", "1", "2", true);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(json::to_text(*got), R"({"filename":"a.pdf","mime":"application/pdf","size":9,"blob_sha256":")" + digest +
                                     R"(","data_b64":")" + b64("PDF bytes") + R"("})");
  EXPECT_EQ(count("SELECT last_read_at FROM mail_attachments"), 8);

  now = 9;
  // Without the data flag the bytes are left out, yet the read still counts and updates the
  // timestamp.
  got = offline_attachment_get(store, "acc", "INBOX", "1", "2", false);
  EXPECT_TRUE((*got)["data_b64"].is_null());
  EXPECT_EQ(count("SELECT last_read_at FROM mail_attachments"), 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE text_status IS NULL"), 1);

  // An unknown part is answered with JSON null and is not an error.
  EXPECT_EQ(json::to_text(*offline_attachment_get(store, "acc", "INBOX", "1", "3", true)), "null");
  EXPECT_TRUE(*offline_attachment_has(store, "acc", "INBOX", "1", "2"));
  EXPECT_FALSE(*offline_attachment_has(store, "acc", "INBOX", "1", "3"));

  // The row outlives its blob file.
  fs::remove(blob_file(digest));
  EXPECT_TRUE(*offline_attachment_has(store, "acc", "INBOX", "1", "2"));
  // A missing file shows only as null data. The call still succeeds, and the check above looks at
  // the row alone.
  EXPECT_TRUE((*offline_attachment_get(store, "acc", "INBOX", "1", "2", true))["data_b64"].is_null());
}

TEST_F(Attachments, SameBytesShareOneBlobAndReplacingKeepsTheOld) {
  std::string a = put("1", "2", "same");
  EXPECT_EQ(put("5", "2", "same"), a);
  // Replaces the row of uid 1, part 2. The old file has to stay, because the row of uid 5 still
  // points to the same digest.
  std::string b = put("1", "2", "different");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(blob_file(a)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE blob_sha256 = '" + b + "'"), 1);
  // Zero bytes are valid content and get a digest like any other.
  EXPECT_EQ(put("9", "1", ""), sha256_hex(""));
}

TEST_F(Attachments, BadDataWritesNoRow) {
  auto put_bad = offline_attachment_put(store, "acc", "INBOX", "1", "2", nullopt, nullopt, 1, "not base64!");
  ASSERT_FALSE(put_bad.ok());
  EXPECT_EQ(put_bad.error().rfind("base64: ", 0), 0u);
  // A row here would point to a blob that was never written, so decoding has to succeed before the
  // insert.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments"), 0);
}

TEST_F(Attachments, Statistics) {
  put("1", "2", "same", "a", 10);
  put("2", "2", "same", "b", 5);
  put("3", "2", "other", "c", 1);
  // A row without a size still counts as an attachment but adds nothing to the bytes: 10 + 5 = 15.
  // Shared content is summed once per row, while the two distinct digests give `unique_blobs`.
  sql("UPDATE mail_attachments SET size = NULL WHERE uid = '3'");
  EXPECT_EQ(json::to_text(*offline_attachment_stats(store)), R"({"count":3,"bytes":15,"unique_blobs":2})");
}

TEST_F(Attachments, TextSearch) {
  sql("INSERT INTO attachment_text_fts (account_id, folder, uid, part_id, filename, text) VALUES "
      "('acc', 'INBOX', '1', '2', 'q.pdf', 'quarterly numbers are up'), "
      "('acc', 'INBOX', '3', '2', NULL, 'quarterly report without a name'), "
      "('acc', 'INBOX', '4', '2', 'r.pdf', 'quarterly quarterly quarterly')");
  auto hits = offline_attachment_text_search(store, "quarterly", nullopt);
  ASSERT_TRUE(hits.ok()) << hits.error();
  ASSERT_EQ(hits->size(), 2u);  // the row without a file name is skipped
  // Uid 4 was inserted last but has the word three times, so it ranks first: hits are ordered by
  // relevance.
  EXPECT_EQ((*hits)[0]["uid"], "4");
  EXPECT_EQ(
      json::to_text((*hits)[1]),
      R"({"account_id":"acc","folder":"INBOX","uid":"1","part_id":"2","filename":"q.pdf","snippet":"‹quarterly› numbers are up"})");
  EXPECT_EQ(offline_attachment_text_search(store, "quarterly", 1)->size(), 1u);
  // An unclosed quote is a syntax error in the full-text query language and comes back as an
  // error, not as an empty result.
  EXPECT_FALSE(offline_attachment_text_search(store, "\"open", nullopt).ok());
}

TEST_F(Attachments, BackfillCandidates) {
  struct Case {
    std::string uid, headers;
    bool candidate;
  };
  // Headers are judged as text, not as parsed JSON: case 3 differs from case 1 only by a space and
  // is passed over. An empty list and a list of plain strings do not count. Case 4 has three
  // attachments but is one candidate.
  const Case cases[] = {
      {"1", R"({"attachments":[{"filename":"a"}]})", true},
      {"2", R"({"attachments":[]})", false},
      {"3", R"({"attachments": [{"filename":"a"}]})", false},  // written with a space
      {"4", R"({"x":1,"attachments":[{"name":"a"},{"name":"b"},{"name":"c"}]})", true},
      {"5", R"({"attachments":["a"]})", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(offline_body_put(store, "acc", "INBOX", c.uid, nullopt, "t", nullopt, c.headers).ok());
  }
  // A body stored without headers must be passed over without an error.
  ASSERT_TRUE(offline_body_put(store, "acc", "INBOX", "6", nullopt, "t", nullopt, nullopt).ok());

  auto found = offline_find_bodies_needing_attachment_backfill(store, nullopt);
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<std::string> uids;
  for (const auto& row : *found) uids.push_back(row["uid"]);
  // Sorted first, so the test does not depend on the order of the result.
  std::sort(uids.begin(), uids.end());
  EXPECT_EQ(uids, (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(*offline_count_bodies_needing_attachment_backfill(store), 2);
  EXPECT_EQ(offline_find_bodies_needing_attachment_backfill(store, 1)->size(), 1u);

  // One stored attachment of three takes the message off the list.
  put("4", "2", "first of three");
  auto rest = offline_find_bodies_needing_attachment_backfill(store, nullopt);
  // The headers come back as a string holding JSON, hence the escaped quotes.
  EXPECT_EQ(
      json::to_text(*rest),
      R"([{"account_id":"acc","folder":"INBOX","uid":"1","headers_json":"{\"attachments\":[{\"filename\":\"a\"}]}"}])");
  EXPECT_EQ(*offline_count_bodies_needing_attachment_backfill(store), 1);
}

TEST_F(Attachments, StatusCountsAndRowReaders) {
  put("1", "1", "a");
  put("2", "1", "b", nullopt);
  put("3", "1", "c");
  sql("UPDATE mail_attachments SET text_status = 'ok' WHERE uid = '1'");
  sql("UPDATE mail_attachments SET text_status = 'skipped-unsupported' WHERE uid = '2'");
  auto counts = with_bodies_db(store, [](Database& db) -> Result<std::vector<int64_t>> {
    std::vector<int64_t> out;
    for (auto status : {TextStatusFilter::NotTried, TextStatusFilter::Ok, TextStatusFilter::SkippedUnsupported,
                        TextStatusFilter::Error})
      out.push_back(count_attachments_with_status(db, status));
    return out;
  });
  // Uid 3 was never given a status and counts as not tried, uids 1 and 2 have one each, and no row
  // has an error.
  EXPECT_EQ(*counts, (std::vector<int64_t>{1, 1, 1, 0}));

  auto pending = with_bodies_db(store, [](Database& db) -> Result<std::vector<PendingAttachment>> {
    // The UNION adds a row with a NULL uid without storing it. Column 3 is the uid, and SQLite
    // sorts NULL first, so the skipped row leads and the rest follow as uids 1, 2 and 3. Index 1
    // below is thus the row without a file name, and index 2 the one holding "c".
    auto st = db.prepare("SELECT account_id, folder, uid, part_id, filename, mime, blob_sha256 FROM mail_attachments "
                         "UNION ALL SELECT 'x', 'y', NULL, 'p', NULL, NULL, 'd' ORDER BY 3");
    if (!st) return error(st.error());
    return collect_pending_attachments(*st);
  });
  ASSERT_TRUE(pending.ok()) << pending.error();
  ASSERT_EQ(pending->size(), 3u);  // the row with a NULL uid is skipped
  EXPECT_FALSE((*pending)[1].filename.has_value());
  EXPECT_EQ((*pending)[2].blob_sha256, sha256_hex("c"));
}

TEST_F(Attachments, FileHas) {
  // No blob file exists for the digest 'x', so the answer rests on the row for that path alone.
  sql("INSERT INTO file_blobs (path, blob_sha256, fetched_at) VALUES ('/docs/a.odt', 'x', 1)");
  EXPECT_TRUE(*offline_file_has(store, "/docs/a.odt"));
  EXPECT_FALSE(*offline_file_has(store, "/docs/b.odt"));
}

}  // namespace
}  // namespace norva::offline::testing
