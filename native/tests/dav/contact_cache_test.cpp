// The contact cache in the account's IMAP cache file: its tables beside the
// IMAP ones, the state row, and the change, replace, token and read jobs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dav/contact_cache.hpp"
#include "imap/cache/cache_dir.hpp"
#include "imap/cache/mail_cache.hpp"
#include "support/temp_dir.hpp"

namespace norva::dav {
namespace {

const std::string kAccount = "acct-1";
const std::string kBook = "https://dav.example.org/alice/book/";
const std::string kOther = "https://dav.example.org/alice/other/";

// The etag and the card text follow from the uid alone, so a test can rebuild the expected row
// from a loaded one. row("a", "a.vcf") has the href kBook + "a.vcf" and the etag "e-a" with its
// quotes. The href lies under kBook even when a test files the row under kOther.
CachedContact row(const std::string& uid, const std::string& href) {
  return {uid, kBook + href, "\"e-" + uid + "\"", "BEGIN:VCARD\r\nUID:" + uid + "\r\nEND:VCARD\r\n"};
}

// Gives the first column of the result as text, with NULL as <null> so that it differs from an
// empty string. A statement that cannot be prepared fails the test; a failing step ends the list
// with the rows read so far.
std::vector<std::string> column(Database& db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  if (!stmt) return out;
  while (true) {
    auto step = stmt->step();
    if (!step || *step == offline::Step::Done) break;
    out.push_back(stmt->is_null(0) ? "<null>" : stmt->text(0));
  }
  return out;
}

// Each test gets its own data directory. The helpers open the cache file anew on each call, so
// they see what a job has committed and not the state of an older connection.
class ContactCache : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  Database open() {
    auto db = open_contacts_cache(kAccount);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }
  std::vector<std::string> uids(const std::string& book = kBook) {
    auto db = open();
    return column(db, "SELECT uid FROM carddav_contacts WHERE addressbook_id = '" + book + "' ORDER BY uid");
  }
  std::string token(const std::string& book = kBook) {
    auto db = open();
    return read_sync_token(db, book);
  }

  testing::TempDir data_;
};

TEST_F(ContactCache, TablesJoinTheImapCacheFileWithoutTouchingIt) {
  // Automatic indexes have a NULL sql column, and joining NULL with || would make the whole entry
  // NULL, hence the COALESCE.
  const std::string schema_sql =
      "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name";
  std::vector<std::string> imap_schema;
  {
    auto mail = imap::open_mail_cache(kAccount);
    ASSERT_TRUE(mail.has_value());
    records::MessageSummary m;
    m.uid = "7";
    m.subject = "kept";
    imap::upsert_cached_messages(*mail, "INBOX", {m});
    imap_schema = column(*mail, schema_sql);
  }
  auto db = open();
  EXPECT_EQ(db.file_name(), (imap::imap_cache_dir() / (kAccount + ".db")).string());
  std::vector<std::string> after = column(db, schema_sql);
  std::vector<std::string> imap_after, added;
  // An automatic index carries its table's name in its own, so it lands in the added list together
  // with the table.
  for (const auto& entry : after) (entry.find("carddav") == std::string::npos ? imap_after : added).push_back(entry);
  EXPECT_EQ(imap_after, imap_schema);
  ASSERT_EQ(added.size(), 5u);  // two tables, their two automatic key indexes and the href index
  // name type notnull default pk, as the tables are declared
  auto columns = [&](const std::string& table) {
    // notnull is also an SQLite keyword and has to be quoted. pk is the column's place in the
    // primary key counted from 1, or 0 outside it: "uid TEXT 1 - 2" is NOT NULL, without a
    // default, and second in the key.
    return column(db, "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || COALESCE(dflt_value, '-') || ' ' || "
                      "pk FROM pragma_table_info('" +
                          table + "') ORDER BY cid");
  };
  // SQLite does not imply NOT NULL for a TEXT primary key, so addressbook_id shows 0 here.
  EXPECT_EQ(columns("carddav_addressbook_state"),
            (std::vector<std::string>{"addressbook_id TEXT 0 - 1", "sync_token TEXT 1 '' 0", "ctag TEXT 1 '' 0",
                                      "last_sync TEXT 0 - 0"}));
  EXPECT_EQ(columns("carddav_contacts"),
            (std::vector<std::string>{"addressbook_id TEXT 1 - 1", "uid TEXT 1 - 2", "href TEXT 1 - 0",
                                      "etag TEXT 1 '' 0", "vcard TEXT 1 - 0"}));
  EXPECT_EQ(column(db, "SELECT tbl_name FROM sqlite_master WHERE name = 'idx_carddav_href'"),
            std::vector<std::string>{"carddav_contacts"});
  // The book comes first, so the index serves a search for one href within one book.
  EXPECT_EQ(column(db, "SELECT name FROM pragma_index_info('idx_carddav_href') ORDER BY seqno"),
            (std::vector<std::string>{"addressbook_id", "href"}));
  EXPECT_EQ(column(db, "SELECT subject FROM messages"), std::vector<std::string>{"kept"});
  EXPECT_EQ(column(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});

  // Opening again changes nothing.
  Database again = open();
  EXPECT_EQ(column(again, schema_sql), after);
}

TEST_F(ContactCache, StateRowHoldsTheTokenAnEmptyCtagAndUtcTime) {
  // A book without a state row reads as an empty token, not as an error.
  EXPECT_EQ(token(), "");
  ASSERT_TRUE(store_sync_token(kAccount, kBook, "http://radicale.org/ns/sync/1"));
  auto db = open();
  auto stmt = db.prepare("SELECT sync_token, ctag, last_sync FROM carddav_addressbook_state WHERE addressbook_id = ?1");
  ASSERT_TRUE(stmt.ok());
  stmt->bind(1, kBook);
  ASSERT_EQ(*stmt->step(), offline::Step::Row);
  EXPECT_EQ(stmt->text(0), "http://radicale.org/ns/sync/1");
  EXPECT_EQ(stmt->text(1), "");
  // This checks the shape of the whole text: date, one space, time, and neither a "T" nor a zone
  // suffix.
  EXPECT_TRUE(std::regex_match(stmt->text(2), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stmt->text(2);
  EXPECT_EQ(read_sync_token(db, kOther), "");
}

TEST_F(ContactCache, ChangeJob) {
  ASSERT_TRUE(replace_cached_contacts(kAccount, kBook, {row("a", "a.vcf"), row("b", "b.vcf"), row("c", "c.vcf")}));
  // This row has the same uid and the same href as the first one in kBook. Deleting kBook +
  // "a.vcf" below must therefore match the book as well, or this row would go too.
  ASSERT_TRUE(replace_cached_contacts(kAccount, kOther, {row("a", "a.vcf")}));

  // Two deletions and no changed rows: the rows go, the token is stored.
  ASSERT_TRUE(apply_contact_changes(kAccount, kBook, {kBook + "a.vcf", kBook + "b.vcf"}, {}, "t2"));
  EXPECT_EQ(uids(), std::vector<std::string>{"c"});
  EXPECT_EQ(uids(kOther), std::vector<std::string>{"a"});
  EXPECT_EQ(token(), "t2");

  // A card whose UID changed replaces its resource's row instead of standing beside it.
  ASSERT_TRUE(apply_contact_changes(kAccount, kBook, {}, {row("c2", "c.vcf"), row("d", "d.vcf")}, "t3"));
  EXPECT_EQ(uids(), (std::vector<std::string>{"c2", "d"}));
  auto loaded = load_cached_contacts(kAccount, kBook);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->size(), 2u);
  // Comparing with a rebuilt row covers the etag and the card text as well as the uid and href.
  for (const auto& cached : *loaded) EXPECT_EQ(cached, row(cached.uid, cached.href.substr(kBook.size())));

  // A failing write keeps the deletions and the token back as well.
  {
    auto db = open();
    // The trigger is part of the file's schema, so it also fires on the connection the job opens
    // for itself. ABORT undoes just the failing statement; the earlier ones stay undone only if
    // the job rolls back its transaction.
    ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON carddav_contacts WHEN NEW.uid = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .ok());
  }
  // The good row e stands before the bad one, so the job has work behind it when it fails. Neither
  // the loss of d nor the arrival of e may show afterwards.
  EXPECT_FALSE(
      apply_contact_changes(kAccount, kBook, {kBook + "d.vcf"}, {row("e", "e.vcf"), row("bad", "x.vcf")}, "t4"));
  EXPECT_EQ(uids(), (std::vector<std::string>{"c2", "d"}));
  EXPECT_EQ(token(), "t3");
}

TEST_F(ContactCache, ReplaceJob) {
  ASSERT_TRUE(replace_cached_contacts(kAccount, kBook, {row("a", "a.vcf"), row("b", "b.vcf")}));
  ASSERT_TRUE(store_sync_token(kAccount, kBook, "t1"));
  ASSERT_TRUE(replace_cached_contacts(kAccount, kOther, {row("z", "z.vcf")}));

  // A replacement drops the stored token along with the old rows. A caller who has a new token
  // must store it after the replacement, not before.
  ASSERT_TRUE(replace_cached_contacts(kAccount, kBook, {row("c", "c.vcf")}));
  EXPECT_EQ(uids(), std::vector<std::string>{"c"});
  EXPECT_EQ(token(), "");

  // No rows: the book is emptied and its state row is gone.
  ASSERT_TRUE(store_sync_token(kAccount, kBook, "t2"));
  ASSERT_TRUE(replace_cached_contacts(kAccount, kBook, {}));
  EXPECT_TRUE(uids().empty());
  auto db = open();
  // token() gives an empty string for a missing row and for an empty token alike, so the table is
  // asked directly.
  EXPECT_TRUE(column(db, "SELECT addressbook_id FROM carddav_addressbook_state WHERE addressbook_id = '" + kBook + "'")
                  .empty());
  EXPECT_EQ(uids(kOther), std::vector<std::string>{"z"});

  // Two resources with one UID share a row: the later one wins.
  ASSERT_TRUE(replace_cached_contacts(kAccount, kBook, {row("a", "1.vcf"), row("a", "2.vcf")}));
  auto loaded = load_cached_contacts(kAccount, kBook);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front().href, kBook + "2.vcf");
}

TEST_F(ContactCache, UnopenableCacheMakesEveryJobANoOp) {
  // The data directory is a file: the cache directory cannot be made.
  std::ofstream(data_.path() / "norva") << "not a directory";
  EXPECT_FALSE(open_contacts_cache(kAccount).has_value());
  // No value means that the cache could not be read, which differs from an empty list for an empty
  // book.
  EXPECT_FALSE(load_cached_contacts(kAccount, kBook).has_value());
  EXPECT_FALSE(apply_contact_changes(kAccount, kBook, {}, {row("a", "a.vcf")}, "t"));
  EXPECT_FALSE(replace_cached_contacts(kAccount, kBook, {row("a", "a.vcf")}));
  EXPECT_FALSE(store_sync_token(kAccount, kBook, "t"));
}

// The file is named id + ".db", so an id with a slash could reach another directory. Such ids, the
// empty one, the dot names and "accounts" are refused for opening and for writing.
TEST_F(ContactCache, AccountIdsThatNameNoFileOfTheAccount) {
  for (const char* id : {"", ".", "..", "accounts", "../escape", "a/b"}) {
    EXPECT_FALSE(open_contacts_cache(id).has_value()) << id;
    EXPECT_FALSE(store_sync_token(id, kBook, "t")) << id;
  }
  // SQLite normally creates a missing file on opening, so a refusal that came too late would leave
  // one of these behind.
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "norva" / "accounts.db"));
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "norva" / "escape.db"));
}

}  // namespace
}  // namespace norva::dav
