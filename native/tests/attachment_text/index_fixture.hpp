// A real offline store whose attachments are stored through the store's own
// command, with helpers to run the index commands and read rows back.
#pragma once

#include <optional>
#include <string>

#include "attachment_text/commands.hpp"
#include "offline/offline_fixture.hpp"

namespace norva::attachment_text::testing {

using norva::offline::testing::b64;

class IndexFixture : public offline::testing::OfflineFixture {
 protected:
  // Stores an attachment of uid `uid` (part "2") in `folder`, fetched at the
  // fixture's clock, which then moves on so later attachments are newer.
  void put(const std::string& uid, const std::optional<std::string>& filename, const std::optional<std::string>& mime,
           const std::string& bytes, const std::string& folder = "INBOX", const std::string& part = "2") {
    auto stored = offline::offline_attachment_put(store, "acc", folder, uid, part, filename, mime,
                                                  static_cast<int64_t>(bytes.size()), b64(bytes));
    ASSERT_TRUE(stored.ok()) << stored.error();
    now += 10;
  }

  // The batch report as JSON text, or "error: ..." when the command fails.
  std::string batch(int64_t limit) {
    auto report = offline_attachment_text_process_batch(store, limit);
    return report ? json::to_text(*report) : "error: " + report.error();
  }

  // "status extractor" of one attachment, "NULL" for a missing value.
  std::string state(const std::string& uid, const std::string& folder = "INBOX") {
    auto got = with_bodies_db(store, [&](offline::Database& db) -> Result<std::string> {
      auto st = db.prepare("SELECT text_status, text_extractor FROM mail_attachments WHERE uid = ?1 AND folder = ?2");
      if (!st) return error(st.error());
      st->bind(1, uid).bind(2, folder);
      auto row = st->step();
      if (!row) return error(row.error());
      if (*row == offline::Step::Done) return std::string("no row");
      return st->opt_text(0).value_or("NULL") + " " + st->opt_text(1).value_or("NULL");
    });
    return got ? *got : got.error();
  }

  // The full-text rows as "uid:filename:text" lines in uid order.
  std::string fts_rows() {
    auto got = with_bodies_db(store, [&](offline::Database& db) -> Result<std::string> {
      auto st = db.prepare("SELECT uid, filename, text FROM attachment_text_fts ORDER BY uid");
      if (!st) return error(st.error());
      std::string out;
      for (;;) {
        auto row = st->step();
        if (!row) return error(row.error());
        if (*row == offline::Step::Done) return out;
        out += st->text(0) + ":" + st->text(1) + ":" + st->text(2) + "\n";
      }
    });
    return got ? *got : got.error();
  }
};

}  // namespace norva::attachment_text::testing
