// The account's mail cache on real SQLite files: schema and upgrade, the
// encodings of its columns, the statements and which ids may name a file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "imap/cache/cache_dir.hpp"
#include "imap/cache/cache_jobs.hpp"
#include "imap/cache/mail_cache.hpp"
#include "support/temp_dir.hpp"

namespace norva::imap {
namespace {

using norva::testing::TempDir;
using records::MessageSummary;

// Gives each test its own data directory, since GoogleTest builds a new fixture object for every
// test. Caches are opened by account id, and tests use file() to look at or prepare the database
// on disk.
class MailCache : public ::testing::Test {
 protected:
  // The cache directory is found through this variable, so it has to be set before a test opens
  // its first cache. The 1 replaces a value from the surrounding environment.
  void SetUp() override { setenv("XDG_DATA_HOME", temp.path().c_str(), 1); }
  // Only computes the path, creating nothing, so a test can use it to check that a file is absent.
  std::filesystem::path file(const std::string& id) const { return temp.path() / "norva/imap-cache" / (id + ".db"); }
  // Goes through open_mail_cache, so the schema is in place, and moves the connection out to the
  // caller, who then owns it.
  Database open(const std::string& id = "acct") {
    auto db = open_mail_cache(id);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }
  // One column of one row, as text.
  std::string cell(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    auto step = stmt->step();
    if (!step || *step != offline::Step::Row) return "<none>";
    return stmt->is_null(0) ? "<null>" : stmt->text(0);
  }
  TempDir temp;
};

// A row with awkward values: an address without a name, a name with quotes that JSON must escape,
// and a keyword flag beside a system flag. The mailbox is "ignored" because the argument of
// upsert_cached_messages decides it.
MessageSummary summary(const std::string& uid, const std::string& subject = "s") {
  MessageSummary s;
  s.uid = uid;
  s.mailbox = "ignored";
  s.subject = subject;
  s.from = {{"Jane Doe", "jane@example.org"}};
  s.to = {{"", "team@example.org"}, {"Bob \"B\"", "bob@example.org"}};
  s.date = "Tue, 01 Dec 2026 10:00:00 +0100";
  s.flags = {"Seen", "$Label1"};
  // Above 4294967295, so a size cut to 32 bits anywhere on the way would show.
  s.size = 5000000000ULL;
  s.has_attachments = true;
  return s;
}

TEST_F(MailCache, IdsThatMayNameACacheFile) {
  struct Case {
    const char* id;
    bool allowed;
  };
  // Only the exact names "." and ".." are refused, so "..x" passes, while a slash is refused
  // wherever it stands. "accounts" is reserved although it is a valid file name.
  const Case cases[] = {{"0b5c2a1e-9f3e-4c1a-8a47-3f0e1d2c3b4a", true},
                        {"my account", true},
                        {"..x", true},
                        {"", false},
                        {".", false},
                        {"..", false},
                        {"../x", false},
                        {"a/b", false},
                        {"accounts", false}};
  for (const auto& c : cases) EXPECT_EQ(account_file_allowed(c.id), c.allowed) << c.id;
  // The explicit length of 3 keeps the NUL inside the view; as a plain C string the id would end
  // after "a" and be allowed.
  EXPECT_FALSE(account_file_allowed(std::string_view("a\0b", 3)));
  EXPECT_FALSE(open_mail_cache("../escape").has_value());
  EXPECT_FALSE(open_mail_cache("accounts").has_value());
  // Taken literally, "../escape" would lead from norva/imap-cache up to this path.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "norva/escape.db"));
  EXPECT_FALSE(std::filesystem::exists(file("accounts")));
}

TEST_F(MailCache, RowsRoundTripWithTheirColumnEncodings) {
  auto db = open();
  // The UID is stored as a number, so "+42" reads back as "42", and "abc", which is no number,
  // ends up as 0.
  MessageSummary bare = summary("+42", "no sender");
  bare.from.clear();
  bare.to.clear();
  bare.flags.clear();
  bare.has_attachments = false;
  upsert_cached_messages(db, "INBOX", {summary("7"), bare, summary("abc", "letters")});

  EXPECT_EQ(cell(db, "SELECT to_json FROM messages WHERE uid = 7"),
            R"([{"name":"","email":"team@example.org"},{"name":"Bob \"B\"","email":"bob@example.org"}])");
  EXPECT_EQ(cell(db, "SELECT flags FROM messages WHERE uid = 7"), "Seen,$Label1");
  EXPECT_EQ(cell(db, "SELECT mailbox FROM messages WHERE uid = 7"), "INBOX");
  // In SQL, joining anything with NULL gives NULL, so this one text proves that all four columns
  // hold a value: empty names and flags, and "[]" for no recipients.
  EXPECT_EQ(cell(db, "SELECT from_name || '|' || from_email || '|' || to_json || '|' || flags FROM messages "
                     "WHERE uid = 42"),
            "||[]|");
  EXPECT_EQ(cell(db, "SELECT subject FROM messages WHERE uid = 0"), "letters");

  auto rows = query_cached_messages(db, "INBOX", 50);
  ASSERT_EQ(rows.size(), 3u);
  // The order is by number: 42, 7, 0. As text, "7" would come before "42".
  EXPECT_EQ(rows[0].uid, "42");
  EXPECT_EQ(rows[1].uid, "7");
  EXPECT_EQ(rows[2].uid, "0");
  MessageSummary expected = summary("7");
  expected.mailbox = "INBOX";
  EXPECT_EQ(rows[1].to, expected.to);
  EXPECT_EQ(rows[1].from, expected.from);
  EXPECT_EQ(rows[1].flags, expected.flags);
  EXPECT_EQ(rows[1].size, 5000000000ULL);
  EXPECT_TRUE(rows[1].has_attachments);
  // No sender still reads back as one empty address.
  ASSERT_EQ(rows[0].from.size(), 1u);
  EXPECT_EQ(rows[0].from[0], (records::MailAddress{"", ""}));
  EXPECT_TRUE(rows[0].flags.empty());
  EXPECT_FALSE(rows[0].has_attachments);

  EXPECT_EQ(query_cached_messages(db, "INBOX", 1).size(), 1u);
  EXPECT_TRUE(query_cached_messages(db, "INBOX", 0).empty());
  EXPECT_TRUE(query_cached_messages(db, "Other", 50).empty());

  // Unreadable columns: a UID beyond 32 bits is skipped, broken JSON reads empty.
  ASSERT_TRUE(db.exec("INSERT INTO messages (mailbox, uid, to_json, cc_json, size, has_attachments) VALUES "
                      "('X', 4294967296, '[]', '[]', 1, 1), ('X', 5, 'not json', NULL, 'big', 'yes')"));
  // 4294967296 is the first value that no longer fits 32 bits. The row with UID 5 survives its bad
  // columns: 'big' reads as size 0 and 'yes' as no attachments.
  auto odd = query_cached_messages(db, "X", 50);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].uid, "5");
  EXPECT_TRUE(odd[0].to.empty());
  EXPECT_TRUE(odd[0].cc.empty());
  EXPECT_EQ(odd[0].size, 0u);
  EXPECT_FALSE(odd[0].has_attachments);
}

TEST_F(MailCache, AnOldMailboxStateTableGainsItsTwoColumns) {
  std::filesystem::create_directories(file("old").parent_path());
  {
    // Builds the old five-column table without open_mail_cache, which would create the current
    // schema. The block closes this connection before the upgrade opens the file.
    auto raw = Database::open(file("old").string());
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw->exec("CREATE TABLE mailbox_state (mailbox TEXT PRIMARY KEY, uid_validity INTEGER, "
                          "highest_uid INTEGER, highest_modseq INTEGER, last_sync TEXT);"
                          "INSERT INTO mailbox_state VALUES ('INBOX', 9, 120, 0, 'then');"));
  }
  auto db = open("old");
  auto state = read_mailbox_state(db, "INBOX");
  ASSERT_TRUE(state.has_value());
  // The upgrade keeps the old values, and the two added columns, uidnext and msg_count, start at
  // 0.
  EXPECT_EQ(state->uid_validity, 9u);
  EXPECT_EQ(state->highest_uid, 120u);
  EXPECT_EQ(state->uidnext, 0u);
  EXPECT_EQ(state->msg_count, 0u);
  // In order: UIDVALIDITY, highest UID, modseq, UIDNEXT and message count.
  write_mailbox_state(db, "INBOX", {9, 130, 0, 131, 12});
  EXPECT_EQ(read_mailbox_state(db, "INBOX")->msg_count, 12u);
  // The old value 'then' has 4 characters, so a length of 19 shows that the write replaced it.
  EXPECT_EQ(cell(db, "SELECT length(last_sync) FROM mailbox_state"), "19");
  // A current file opens again unchanged.
  auto again = open("old");
  EXPECT_EQ(read_mailbox_state(again, "INBOX")->uidnext, 131u);
  EXPECT_EQ(cell(again, "PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(read_mailbox_state(again, "Sent").has_value());
}

TEST_F(MailCache, PurgeAndTreeClearing) {
  auto db = open();
  for (const char* box :
       {"Projects", "Projects/2024", "Projects.Old", "Projects2", "a%b", "axb", "a_c", "azc", "q\\sub", "q%"}) {
    // Every mailbox starts with two messages, one state row and one body, for UID 1, which count()
    // shows as "2,1,1".
    upsert_cached_messages(db, box, {summary("1"), summary("2")});
    write_mailbox_state(db, box, {1, 2, 0, 3, 2});
    ASSERT_TRUE(db.exec(std::string("INSERT INTO bodies (mailbox, uid) VALUES ('") + box + "', 1)"));
  }
  auto count = [&](const std::string& box) {
    return cell(db, "SELECT (SELECT count(*) FROM messages WHERE mailbox = '" + box +
                        "') || ',' || (SELECT count(*) FROM bodies WHERE mailbox = '" + box +
                        "') || ',' || (SELECT count(*) FROM mailbox_state WHERE mailbox = '" + box + "')");
  };
  // Works by account id while db is open on the same file, and db sees the result. Only the name
  // itself and names that go on with "/" or "." are cleared, so "Projects2" stays.
  clear_cached_mailbox_tree("acct", "Projects");
  EXPECT_EQ(count("Projects"), "0,0,0");
  EXPECT_EQ(count("Projects/2024"), "0,0,0");
  EXPECT_EQ(count("Projects.Old"), "0,0,0");
  EXPECT_EQ(count("Projects2"), "2,1,1");

  // Here the name is a plain prefix: "a%" removes "a%b" with no separator between. Read as
  // wildcards, "a%" and "a_" would also match "axb" and "azc".
  delete_cached_mailbox_tree(db, "a%");
  delete_cached_mailbox_tree(db, "a_");
  EXPECT_EQ(count("a%b"), "0,0,0");
  EXPECT_EQ(count("axb"), "2,1,1");
  EXPECT_EQ(count("a_c"), "0,0,0");
  EXPECT_EQ(count("azc"), "2,1,1");
  // A backslash is a character of the name, not the pattern's escape.
  delete_cached_mailbox_tree(db, "q\\");
  // Left unescaped, the backslash would turn the pattern's closing "%" into a literal one: "q%"
  // would be deleted and "q\sub" kept.
  EXPECT_EQ(count("q\\sub"), "0,0,0");
  EXPECT_EQ(count("q%"), "2,1,1");
  EXPECT_EQ(like_literal("50%_a\\b"), "50\\%\\_a\\\\b");

  // The list names the UIDs that still exist, so message 1 goes together with its body.
  purge_vanished_messages(db, "azc", {2});
  EXPECT_EQ(count("azc"), "1,0,1");
  // An empty list means that no message is left, not that there is nothing to purge, so both rows
  // go.
  purge_vanished_messages(db, "axb", {});
  EXPECT_EQ(count("axb"), "0,0,1");  // the state row stays
}

TEST_F(MailCache, AnUnusableDirectoryGivesNoCache) {
  std::ofstream(temp.path() / "norva") << "a file where the directory should be";
  EXPECT_FALSE(open_mail_cache("acct").has_value());
  // These two take an account id and open the cache themselves. Without one they answer an empty
  // list and a state of zeros instead of an error.
  EXPECT_TRUE(cached_listing("acct", "INBOX", 50).empty());
  EXPECT_EQ(read_cached_state("acct", "INBOX").uid_validity, 0u);
}

}  // namespace
}  // namespace norva::imap
