/*
 * Runs module items, folder backfill stamps and stored files through the offline commands against
 * a real store on disk. Commands do the writing, while raw SQL from the fixture sets up states
 * such as a local edit or a value of the wrong type. Many results are compared as whole JSON text,
 * so a missing field or a wrong null fails a test too. Expected times come from the fixture's
 * clock, which a test moves between calls to tell one write from the next.
 */
#include <filesystem>

#include "offline/blobs.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

namespace fs = std::filesystem;

using ModuleItems = OfflineFixture;

// Dereferences the result unchecked, so use it only where the get succeeds. An absent item is a
// success holding JSON null and comes back as the text "null".
std::string item(OfflineStore& store, const std::string& module, const std::string& id) {
  return json::to_text(*offline_module_get(store, module, "acc", id));
}

TEST_F(ModuleItems, PutReplacesServerFieldsAndKeepsLocalOnes) {
  EXPECT_EQ(item(store, "calendar", "e1"), "null");
  ASSERT_TRUE(offline_module_put(store, "calendar", "acc", "e1", "BEGIN:VEVENT", R"({"a":1})", 7).ok());
  EXPECT_EQ(item(store, "calendar", "e1"),
            R"({"item_id":"e1","raw":"BEGIN:VEVENT","parsed_json":"{\"a\":1}","server_mtime":7,"local_mtime":null,)"
            R"("dirty":false})");

  // A local edit marked the item; the server's copy clears the mark but not the edit time.
  sql("UPDATE module_items SET dirty = 1, local_mtime = 99");
  // Passing nullopt clears what the first put stored: parsed_json and server_mtime go back to null
  // instead of keeping {"a":1} and 7.
  ASSERT_TRUE(offline_module_put(store, "calendar", "acc", "e1", "BEGIN:VEVENT2", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(item(store, "calendar", "e1"),
            R"({"item_id":"e1","raw":"BEGIN:VEVENT2","parsed_json":null,"server_mtime":null,"local_mtime":99,)"
            R"("dirty":false})");
}

TEST_F(ModuleItems, ListingIsPerModuleAndAccountAndSkipsUnreadableRows) {
  for (const char* id : {"n1", "n2"}) ASSERT_TRUE(offline_module_put(store, "notes", "acc", id, "x", {}, {}).ok());
  ASSERT_TRUE(offline_module_put(store, "tasks", "acc", "t1", "y", {}, {}).ok());
  ASSERT_TRUE(offline_module_put(store, "notes", "other", "n3", "z", {}, {}).ok());
  // SQLite keeps text that is no number as text even in an integer column, so n2 stays in the
  // table but its time cannot be read as an integer.
  sql("UPDATE module_items SET server_mtime = 'soon' WHERE item_id = 'n2'");

  // Of the four items only n1 is left: n2 is unreadable, t1 belongs to another module and n3 to
  // another account.
  EXPECT_EQ(json::to_text(*offline_module_get_all(store, "notes", "acc")),
            R"([{"item_id":"n1","raw":"x","parsed_json":null,"server_mtime":null,"local_mtime":null,"dirty":false}])");
  EXPECT_EQ(json::to_text(*offline_module_get_all(store, "contacts", "acc")), "[]");
  // An item that cannot be read reads as missing.
  EXPECT_EQ(item(store, "notes", "n2"), "null");

  EXPECT_TRUE(*offline_module_delete(store, "notes", "acc", "n1"));
  EXPECT_FALSE(*offline_module_delete(store, "notes", "acc", "n1"));
}

TEST_F(ModuleItems, BackfillStampsAreReplacedWithTheirTime) {
  EXPECT_EQ(*offline_backfill_stamp_get(store, "acc", "INBOX"), std::nullopt);
  ASSERT_TRUE(offline_backfill_stamp_set(store, "acc", "INBOX", "s-1").ok());
  // The clock starts at 1'000, so finding 2'000 below proves that the second set rewrote the time
  // along with the stamp.
  now = 2'000;
  ASSERT_TRUE(offline_backfill_stamp_set(store, "acc", "INBOX", "s-2").ok());
  EXPECT_EQ(*offline_backfill_stamp_get(store, "acc", "INBOX"), "s-2");
  EXPECT_EQ(count("SELECT updated FROM folder_backfill"), 2'000);
  EXPECT_EQ(*offline_backfill_stamp_get(store, "acc", "Sent"), std::nullopt);

  // A blob in place of text makes the get fail. That differs from a folder without a stamp, which
  // is a success holding nullopt.
  sql("UPDATE folder_backfill SET sync_id = x'00'");
  EXPECT_FALSE(offline_backfill_stamp_get(store, "acc", "INBOX").ok());
}

using StoredFiles = OfflineFixture;

TEST_F(StoredFiles, PutGetAndStatistics) {
  auto first = offline_file_put(store, "/docs/a.txt", 5, 42, b64("hello"));
  auto second = offline_file_put(store, "/docs/a.txt", 5, std::nullopt, b64("world"));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(*offline_blob_exists(store, *first));

  // Moved on from the puts at 1'000, so that a last_read_at of 3'000 can only come from the get.
  now = 3'000;
  EXPECT_EQ(json::to_text(*offline_file_get(store, "/docs/a.txt", false)),
            R"({"path":"/docs/a.txt","size":5,"mtime":null,"blob_sha256":")" + *second + R"(","data_b64":null})");
  // Read without its bytes, and still stamped.
  EXPECT_EQ(count("SELECT last_read_at FROM file_blobs"), 3'000);
  EXPECT_EQ(json::to_text((*offline_file_get(store, "/docs/a.txt", true))["data_b64"]), "\"" + b64("world") + "\"");
  EXPECT_EQ(json::to_text(*offline_file_get(store, "/nowhere", true)), "null");

  ASSERT_TRUE(offline_file_put(store, "/docs/b.txt", 5, 1, b64("world")).ok());
  // Sizes are summed per row: two rows of 5 bytes give 10, although both paths name the one blob
  // of "world".
  EXPECT_EQ(json::to_text(*offline_file_stats(store)), R"({"count":2,"bytes":10,"unique_blobs":1})");
}

TEST_F(StoredFiles, MissingBlobAnswersTheRowWithoutBytes) {
  auto digest = offline_file_put(store, "/f", 3, 1, b64("abc"));
  ASSERT_TRUE(digest.ok());
  // Removes the blob but leaves the row that names it, which is the state the get has to cope
  // with.
  ASSERT_TRUE(*offline_blob_delete(store, *digest));
  EXPECT_EQ(json::to_text(*offline_file_get(store, "/f", true)),
            R"({"path":"/f","size":3,"mtime":1,"blob_sha256":")" + *digest + R"(","data_b64":null})");
}

TEST_F(StoredFiles, BadBytesAreRefusedBeforeTheDatabase) {
  // rfind with position 0 matches only at the start, so this checks the error's prefix and leaves
  // the decoder's wording open.
  EXPECT_EQ(offline_file_put(store, "/f", 1, 1, "not base64!").error().rfind("base64: ", 0), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_blobs"), 0);
}

}  // namespace
}  // namespace norva::offline::testing
