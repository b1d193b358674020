// The batch extraction of stored attachments, the progress counts and the
// return of unsupported attachments to the queue, on a real store with real
// documents.
#include "attachment_text/text_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "attachment_text/support/documents.hpp"
#include "core/sha256.hpp"
#include "index_fixture.hpp"

namespace norva::attachment_text::testing {
namespace {

namespace fs = std::filesystem;
using norva::testing::build_zip;
using norva::testing::docx_document_xml;
using norva::testing::draw_pdf;
using std::nullopt;

// A batch report with the counts in their order.
std::string report(int processed, int ok, int empty, int error, int encrypted, int skipped_size,
                   int skipped_unsupported, int pending) {
  // Compared as text with the command's JSON, so the order of the keys is checked along with the
  // numbers. `pending` is what still waits after the batch.
  return R"({"processed":)" + std::to_string(processed) + R"(,"ok":)" + std::to_string(ok) + R"(,"empty":)" +
         std::to_string(empty) + R"(,"error":)" + std::to_string(error) + R"(,"encrypted":)" +
         std::to_string(encrypted) + R"(,"skipped_size":)" + std::to_string(skipped_size) +
         R"(,"skipped_unsupported":)" + std::to_string(skipped_unsupported) + R"(,"pending":)" +
         std::to_string(pending) + "}";
}

using TextBatch = IndexFixture;

TEST_F(TextBatch, EachOutcomeIsStoredIndexedAndCounted) {
  const std::string pdf = draw_pdf({"Quarterly figures"});
  struct Case {
    std::string uid;
    std::optional<std::string> filename, mime;
    std::string bytes;
    std::string state;  // after the batch
  };
  // `state` is the stored status and extractor id. The .ods holds only meta.xml, so it opens but
  // yields no text; the file of 25u << 20, or 26,214,400, bytes is over the size limit.
  const Case cases[] = {
      {"1", "report.pdf", "application/pdf", pdf, "ok pdf"},
      {"2", "memo.docx", nullopt, build_zip({{"word/document.xml", docx_document_xml({"Budget", "memo"})}}),
       "ok ooxml"},
      {"3", "sheet.ods", nullopt, build_zip({{"meta.xml", "<m>x</m>"}}), "empty odf"},
      {"4", nullopt, "text/html", "<p>Harbour &amp; dock</p>", "ok html"},
      {"5", "letter.rtf", nullopt, "{\\rtf1{\\fonttbl{\\f0 Arial;}}Signed\\par\r\nletter}", "ok rtf"},
      {"6", "blank.txt", "text/plain", " \n\t ", "empty plain"},
      {"7", "photo.bin", "application/octet-stream", "\x89PNG", "skipped-unsupported none"},
      {"8", "locked.pdf", nullopt, norva::testing::encrypt_pdf(pdf, "secret"), "encrypted pdf"},
      {"9", "broken.pdf", nullopt, pdf.substr(0, pdf.size() / 3), "error pdf"},
      {"10", "huge.txt", "text/plain", std::string(25u << 20, 'a'), "skipped-size registry"},
  };
  for (const Case& c : cases) put(c.uid, c.filename, c.mime, c.bytes);
  // A waiting row whose blob file is gone.
  put("11", "gone.txt", "text/plain", "vanished words");
  // A blob lies under its SHA-256 in hex, below two directories named by the first two digits and
  // the next two. Removing the file leaves the row waiting with nothing to read.
  fs::remove(root() / "blobs" / sha256_hex("vanished words").substr(0, 2) / sha256_hex("vanished words").substr(2, 2) /
             sha256_hex("vanished words"));
  // A time that no stored attachment has, so the stamps counted below can only come from this
  // batch.
  now = 5'000;

  // The 11 split into ok 1, 2, 4, 5; empty 3, 6; error 9 and the missing blob 11; encrypted 8;
  // skipped-size 10; skipped-unsupported 7. None is left waiting, since failures leave the queue
  // too.
  EXPECT_EQ(batch(100), report(11, 4, 2, 2, 1, 1, 1, 0));
  for (const Case& c : cases) EXPECT_EQ(state(c.uid), c.state) << c.uid;
  // The unreadable blob: an error at the batch's time, the extractor untouched.
  EXPECT_EQ(state("11"), "error NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE text_extracted_at = 5000"), 11);

  const std::string rows = fts_rows();
  // No line break is expected after the PDF text, because poppler may add white space of its own;
  // the other rows are matched up to their end.
  EXPECT_NE(rows.find("1:report.pdf:Quarterly figures"), std::string::npos) << rows;
  EXPECT_NE(rows.find("2:memo.docx:Budget memo\n"), std::string::npos) << rows;
  // A missing file name is indexed as empty text.
  EXPECT_NE(rows.find("4::Harbour & dock\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("5:letter.rtf:Signed letter\n"), std::string::npos) << rows;
  // Only the four ok outcomes have a full-text row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_text_fts"), 4);
  // Nothing is waiting, so another batch does nothing.
  EXPECT_EQ(batch(10), report(0, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(TextBatch, LimitIsBoundedAndNewestGoFirst) {
  // put() moves the clock on by 10 each time, so uid 105 is the newest.
  for (int i = 1; i <= 105; ++i) put(std::to_string(i), "n.txt", nullopt, "same words");
  // A limit of 0 is raised to 1, which leaves 105 - 1 = 104 waiting.
  EXPECT_EQ(batch(0), report(1, 1, 0, 0, 0, 0, 0, 104));
  EXPECT_EQ(state("105"), "ok plain");
  EXPECT_EQ(state("104"), "NULL NULL");
  // A limit of 1000 is cut to 100, which leaves 104 - 100 = 4.
  EXPECT_EQ(batch(1000), report(100, 100, 0, 0, 0, 0, 0, 4));
  // The four oldest are left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE text_status IS NULL AND CAST(uid AS INTEGER) <= 4"), 4);
}

TEST_F(TextBatch, NewOutcomeReplacesOrRemovesTheFullTextRow) {
  put("1", "a.txt", nullopt, "first words");
  ASSERT_EQ(batch(10), report(1, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(fts_rows(), "1:a.txt:first words\n");

  // New bytes under the same key, sent back to the queue.
  put("1", "b.txt", nullopt, "second words");
  // A NULL status is what puts a row in the queue, so this makes the next batch extract it again.
  sql("UPDATE mail_attachments SET text_status = NULL");
  ASSERT_EQ(batch(10), report(1, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(fts_rows(), "1:b.txt:second words\n");
  // The row is found by the id its key gives it.
  EXPECT_EQ(count("SELECT rowid FROM attachment_text_fts"), offline::fts_rowid({"acc", "INBOX", "1", "2"}));

  put("1", "b.txt", nullopt, "   ");
  sql("UPDATE mail_attachments SET text_status = NULL");
  // White space alone gives Empty, and an outcome without text has to take the earlier row away,
  // or a search would still find "second words".
  EXPECT_EQ(batch(10), report(1, 0, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(fts_rows(), "");
  EXPECT_EQ(state("1"), "empty plain");
}

TEST_F(TextBatch, ConcurrentBatchesLeaveOneRowPerAttachment) {
  for (int i = 0; i < 30; ++i) put(std::to_string(i), "n.txt", nullopt, "words number " + std::to_string(i));
  std::vector<std::string> reports(4);
  std::vector<std::thread> batches;
  // Each thread writes its own element of a vector that is not resized, so the reports need no
  // lock.
  for (auto& r : reports) batches.emplace_back([&] { r = batch(100); });
  for (auto& t : batches) t.join();
  // How the 30 attachments divide among the batches depends on timing, so the counts in the
  // reports are not compared, only that no batch failed.
  for (const auto& r : reports) EXPECT_EQ(r.find("error:"), std::string::npos) << r;
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_text_fts"), 30);
  // Together with the total of 30 this shows that no attachment is missing and none was indexed
  // twice.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT uid) FROM attachment_text_fts"), 30);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE text_status = 'ok'"), 30);
}

TEST_F(TextBatch, FailedWriteRejectsAndKeepsWhatWasDone) {
  put("1", "a.txt", nullopt, "oldest words");
  put("2", "b.txt", nullopt, "middle words");
  put("3", "c.txt", nullopt, "newest words");
  // Lets every update of text_status through except the one for uid 2. The batch takes the newest
  // first, so it stores 3, fails at 2 and never reaches 1.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF text_status ON mail_attachments WHEN NEW.uid = '2' "
      "BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END");
  EXPECT_EQ(batch(10), "error: disk refused the write");
  EXPECT_EQ(state("3"), "ok plain");
  EXPECT_EQ(state("2"), "NULL NULL");
  EXPECT_EQ(state("1"), "NULL NULL");
  // The failed attachment leaves no full-text row behind, so the index and the statuses still
  // agree.
  EXPECT_EQ(fts_rows(), "3:c.txt:newest words\n");

  sql("DROP TRIGGER refuse");
  // The two left in the queue are taken up by the next batch; nothing had to be reset by hand.
  EXPECT_EQ(batch(10), report(2, 2, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_text_fts"), 3);
}

TEST_F(TextBatch, OutcomeOfARemovedAttachmentIndexesNothing) {
  // The attachment went (reconciled away) while its text was extracted.
  ExtractedText result{"orphan words", "plain", nullopt, false, TextStatus::Ok};
  // Calls the storing step directly with a key for which no attachment was put, as if the row had
  // gone between extraction and writing. That is no error, but no full-text row may appear, as it
  // would belong to nothing.
  auto stored = with_bodies_db(store, [&](offline::Database& db) {
    return store_text_outcome(db, {"acc", "INBOX", "1", "2"}, std::string("a.txt"), result, now);
  });
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(fts_rows(), "");
}

TEST_F(TextBatch, UnreadableQueueRowsAreSkipped) {
  put("1", "a.txt", nullopt, "fine words");
  // A key column that is no text cannot be written back, so it is left out.
  sql("INSERT INTO mail_attachments (account_id, folder, uid, part_id, blob_sha256, fetched_at) "
      "VALUES ('acc', 'INBOX', X'00', '2', 'abc', 1)");
  // The row with the blob uid is not processed and stops nothing, but it is still counted as
  // pending, so pending can stay above 0 when a batch has no more to do.
  EXPECT_EQ(batch(10), report(1, 1, 0, 0, 0, 0, 0, 1));
}

using TextProgress = IndexFixture;

TEST_F(TextProgress, SevenCountsAndTheirSum) {
  // Two NULL, three "ok", one of each of the other five, and one that is not known: 11 rows, of
  // which 10 are counted.
  const char* statuses[] = {nullptr,  nullptr, "ok",        "ok",           "ok",
                            "empty",  "error", "encrypted", "skipped-size", "skipped-unsupported",
                            "unknown"};
  int uid = 0;
  for (const char* status : statuses) {
    put(std::to_string(++uid), "n.txt", nullopt, "words");
    // Rows for nullptr keep the NULL that put() left and count as pending.
    if (status)
      sql("UPDATE mail_attachments SET text_status = '" + std::string(status) + "' WHERE uid = '" +
          std::to_string(uid) + "'");
  }
  auto progress = offline_attachment_text_progress(store);
  ASSERT_TRUE(progress.ok()) << progress.error();
  // A status outside the seven is in no count, so not in the total either.
  EXPECT_EQ(json::to_text(*progress),
            R"({"pending":2,"ok":3,"empty":1,"error":1,"encrypted":1,"skipped_size":1,"skipped_unsupported":1,)"
            R"("total_with_blob":10})");

  // Counts that fail are 0.
  sql("DROP TABLE mail_attachments");
  // The command still succeeds with its table gone.
  EXPECT_EQ(json::to_text(*offline_attachment_text_progress(store)),
            R"({"pending":0,"ok":0,"empty":0,"error":0,"encrypted":0,"skipped_size":0,"skipped_unsupported":0,)"
            R"("total_with_blob":0})");
}

using ResetUnsupported = IndexFixture;

TEST_F(ResetUnsupported, OnlyClaimedRowsGoBackToTheQueue) {
  struct Case {
    std::string uid;
    std::optional<std::string> filename, mime;
    std::string status, after;
  };
  // Rows 1, 2 and 6 now have an extractor by name or type, with case ignored for "page.HTML". Row
  // 3 has none, row 4 has neither name nor type to go by, and row 5 could be extracted but is an
  // error, which this command leaves alone.
  const Case cases[] = {
      {"1", "notes.md", nullopt, "skipped-unsupported", "NULL NULL"},
      {"2", nullopt, "application/pdf", "skipped-unsupported", "NULL NULL"},
      {"3", "movie.mkv", "video/x-matroska", "skipped-unsupported", "skipped-unsupported none"},
      {"4", nullopt, nullopt, "skipped-unsupported", "skipped-unsupported none"},
      {"5", "notes.md", nullopt, "error", "error none"},
      {"6", "page.HTML", nullopt, "skipped-unsupported", "NULL NULL"},
  };
  for (const Case& c : cases) {
    put(c.uid, c.filename, c.mime, "x");
    // The extractor and the time are filled in so that the checks below can see them cleared along
    // with the status.
    sql("UPDATE mail_attachments SET text_status = '" + c.status +
        "', text_extractor = 'none', text_extracted_at = 7 WHERE uid = '" + c.uid + "'");
  }
  // An unreadable row is passed over.
  sql("INSERT INTO mail_attachments (account_id, folder, uid, part_id, filename, blob_sha256, fetched_at, "
      "text_status) VALUES ('acc', 'INBOX', X'00', '2', 'a.txt', 'abc', 1, 'skipped-unsupported')");

  auto reset = offline_attachment_text_reset_unsupported(store);
  ASSERT_TRUE(reset.ok()) << reset.error();
  EXPECT_EQ(*reset, 3);
  for (const Case& c : cases) EXPECT_EQ(state(c.uid), c.after) << c.uid;
  // The time goes back to NULL with the status; the 3 are the rows that were reset.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE text_status IS NULL AND text_extracted_at IS NULL"), 3);
  // The row with the blob uid keeps its status and is not in the returned count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mail_attachments WHERE typeof(uid) = 'blob' AND "
                  "text_status = 'skipped-unsupported'"),
            1);
}

TEST_F(ResetUnsupported, RowWhoseUpdateFailsKeepsItsStatusAndIsNotCounted) {
  put("1", "a.txt", nullopt, "x");
  put("2", "b.txt", nullopt, "x");
  sql("UPDATE mail_attachments SET text_status = 'skipped-unsupported', text_extractor = 'none'");
  // Refuses any update of the row with uid 2 and leaves the other alone.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON mail_attachments WHEN OLD.uid = '2' "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  // A failed row is passed over and the command still succeeds, unlike the batch, which stops at
  // the first write that fails.
  EXPECT_EQ(*offline_attachment_text_reset_unsupported(store), 1);
  EXPECT_EQ(state("1"), "NULL NULL");
  EXPECT_EQ(state("2"), "skipped-unsupported none");
}

}  // namespace
}  // namespace norva::attachment_text::testing
