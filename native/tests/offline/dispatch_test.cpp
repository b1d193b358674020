// The offline commands end to end through the IPC dispatch: arguments by
// key, the work on the run time, and the reply texts.
#include "ipc/dispatcher.hpp"
#include "offline/register_commands.hpp"
#include "offline_fixture.hpp"
#include "support/ipc_call.hpp"

namespace norva::offline::testing {
namespace {

// Wires the offline commands into a dispatcher of its own, on top of the store and directories the
// base fixture provides.
class Dispatch : public OfflineFixture {
 protected:
  // The base must run first, since the commands registered here work on the store it prepares.
  // Both directories are handed over as callbacks that capture this, so they are valid only while
  // the fixture lives.
  void SetUp() override {
    OfflineFixture::SetUp();
    register_offline_commands(
        dispatcher, store, [this] { return Result<std::filesystem::path>(app_dir()); },
        [this] { return temp.path() / "imap-cache"; });
  }

  // Sends the arguments as JSON text and returns one string: "ok: " with the reply as JSON, or
  // "err: " with the message.
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }

  // Belongs to the derived class and is therefore destroyed before the base's store and temporary
  // directory, which the registered commands use.
  ipc::Dispatcher dispatcher;
};

TEST_F(Dispatch, RootAndUserCommands) {
  // The path is passed through the JSON writer so that characters needing an escape look the same
  // on both sides.
  EXPECT_EQ(call("offline_init", "{}"), "ok: " + json::to_text(json::Value(root().string())));
  EXPECT_EQ(call("offline_root_path", "{}"), "ok: " + json::to_text(json::Value(root().string())));
  // The spaces around the name are trimmed before it becomes a directory, so the reply ends in
  // users/bob.
  EXPECT_EQ(call("offline_set_current_user", R"({"username":" bob "})"),
            "ok: " + json::to_text(json::Value((root() / "users" / "bob").string())));
  // A missing argument is refused before the command runs, with a message naming both the key and
  // the command.
  EXPECT_EQ(call("offline_set_current_user", "{}"),
            "err: invalid args `username` for command `offline_set_current_user`: command offline_set_current_user "
            "missing required key username");
  EXPECT_EQ(call("offline_clear_current_user", "{}"), "ok: null");
  // Body commands need a user, while the inventory below still answers and reports 0 for that
  // user's databases.
  EXPECT_EQ(call("offline_body_stats", "{}"), "err: offline: no current user — call offline_set_current_user first");
  auto inventory = call("offline_inventory", "{}");
  // Only this part of the reply is compared; position npos would mean that it does not occur.
  EXPECT_NE(inventory.find(R"("bodies_db_bytes":0,"outbox_db_bytes":0,"blobs_bytes":0)"), std::string::npos)
      << inventory;
}

TEST_F(Dispatch, BlobCommands) {
  // Digest of "hello", which is what the base64 text aGVsbG8= in the calls below decodes to.
  const std::string digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  EXPECT_EQ(call("offline_blob_put_base64", R"({"dataB64":"aGVsbG8="})"), "ok: \"" + digest + "\"");
  EXPECT_EQ(call("offline_blob_exists", R"({"sha":")" + digest + "\"}"), "ok: true");
  EXPECT_EQ(call("offline_blob_get_base64", R"({"sha":")" + digest + "\"}"), "ok: \"aGVsbG8=\"");
  EXPECT_EQ(call("offline_blob_stats", "{}"), R"(ok: {"count":1,"bytes":5})");
  EXPECT_EQ(call("offline_blob_delete", R"({"sha":")" + digest + "\"}"), "ok: true");
  // A deleted blob reads as null with an ok reply; only a malformed digest, as in the next call,
  // is an error.
  EXPECT_EQ(call("offline_blob_get_base64", R"({"sha":")" + digest + "\"}"), "ok: null");
  EXPECT_EQ(call("offline_blob_exists", R"({"sha":"xyz"})"), "err: invalid sha256: xyz");
}

TEST_F(Dispatch, BodyCommands) {
  // A null part counts as absent, and the unknown key "extra" is ignored, so callers may send more
  // than the command reads.
  EXPECT_EQ(call("offline_body_put", R"({"accountId":"a","folder":"f","uid":"1","html":null,"text":"hi there",)"
                                     R"("headersJson":"{}","extra":1})"),
            "ok: null");
  // The 1000 is the fixture clock's starting value, as this test never sets it; "hi there" gives
  // the 8 text bytes.
  EXPECT_EQ(
      call("offline_body_get", R"({"accountId":"a","folder":"f","uid":"1"})"),
      R"(ok: {"html":null,"text":"hi there","cid_json":null,"fetched_at":1000,"html_bytes":0,"text_bytes":8,"headers_json":"{}"})");
  EXPECT_EQ(call("offline_body_has", R"({"accountId":"a","folder":"f","uid":"1"})"), "ok: true");
  // With no account found in the cache directory nothing is deleted. The later calls depend on
  // that, since they still expect the body.
  EXPECT_EQ(call("offline_bodies_reconcile_imap", "{}"),
            R"(ok: {"accounts_scanned":0,"bodies_deleted":0,"attachments_deleted":0,"blobs_deleted":0})");
  // Uid 1 has text and headers and so is complete; only the unknown uid 2 comes back.
  EXPECT_EQ(call("offline_body_missing_uids", R"({"accountId":"a","folder":"f","candidateUids":["1","2"]})"),
            R"(ok: ["2"])");
  EXPECT_EQ(call("offline_body_get_many", R"({"accountId":"a","folder":"f","uids":["1"]})"),
            R"(ok: [{"uid":"1","html":null,"text":"hi there","headers_json":"{}"}])");
  EXPECT_EQ(call("offline_body_stats", "{}"), R"(ok: {"count":1,"bytes":8})");
  EXPECT_EQ(
      call("offline_body_stats_by_folder", "{}"),
      R"(ok: [{"account_id":"a","folder":"f","count":1,"bytes":8,"attachment_count":0,"oldestMs":1000,"newestMs":1000}])");
  // The put already indexed its body, so there is nothing to fill in.
  EXPECT_EQ(call("offline_body_search_backfill", "{}"), "ok: 0");
  // A number written with a fraction is refused for an integer argument even when its value is
  // whole.
  EXPECT_EQ(call("offline_body_evict_lru", R"({"bytesToFree":5.0})"),
            "err: invalid args `bytesToFree` for command `offline_body_evict_lru`: invalid type: floating point `5.0`, "
            "expected i64");
  EXPECT_EQ(call("offline_body_evict_lru", R"({"bytesToFree":0})"), "ok: 0");
  EXPECT_EQ(call("offline_body_delete", R"({"accountId":"a","folder":"f","uid":"1"})"), "ok: true");
  // The body went with the call before, so this and the two wipes below find nothing and report 0
  // without an error.
  EXPECT_EQ(call("offline_body_delete_batch", R"({"accountId":"a","folder":"f","uids":["1"]})"), "ok: 0");
  EXPECT_EQ(call("offline_body_wipe_folder", R"({"accountId":"a","folder":"f"})"), "ok: 0");
  EXPECT_EQ(call("offline_body_wipe_all", "{}"), "ok: 0");
}

TEST_F(Dispatch, SearchCommands) {
  // The keys left out are optional. The assertion stops the test here because each search below
  // depends on this body.
  ASSERT_EQ(call("offline_body_put", R"({"accountId":"a","folder":"f","uid":"1","text":"needle in hay"})"), "ok: null");
  EXPECT_EQ(call("offline_body_search_count", R"({"query":"needle"})"), "ok: 1");
  EXPECT_EQ(call("offline_body_search_count", "{}"),
            "err: invalid args `query` for command `offline_body_search_count`: command offline_body_search_count "
            "missing required key query");
  // A null folder means no filter on folder. The fields taken from headers are null because the
  // body was stored without any.
  EXPECT_EQ(
      call("offline_body_search", R"({"query":"needle","accountId":"a","folder":null,"limit":5,"orderBy":"date"})"),
      R"(ok: [{"account_id":"a","folder":"f","uid":"1","snippet":"‹needle› in hay","subject":null,"fromH":null,)"
      R"("toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":null}])");
  // After JSON decoding the query starts with a quote that is never closed, so the search engine's
  // syntax error becomes the reply.
  EXPECT_EQ(call("offline_body_search", R"({"query":"\"needle"})"), "err: unterminated string");
}

TEST_F(Dispatch, AttachmentCommands) {
  const std::string digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  EXPECT_EQ(call("offline_attachment_put", R"({"accountId":"a","folder":"f","uid":"1","partId":"2",)"
                                           R"("filename":"h.txt","size":5,"dataB64":"aGVsbG8="})"),
            "ok: \"" + digest + "\"");
  EXPECT_EQ(
      call("offline_attachment_get", R"({"accountId":"a","folder":"f","uid":"1","partId":"2","includeData":true})"),
      R"(ok: {"filename":"h.txt","mime":null,"size":5,"blob_sha256":")" + digest + R"(","data_b64":"aGVsbG8="})");
  // Unlike the optional keys, includeData has no default, and leaving it out is an error rather
  // than a reply without data.
  EXPECT_EQ(call("offline_attachment_get", R"({"accountId":"a","folder":"f","uid":"1","partId":"2"})"),
            "err: invalid args `includeData` for command `offline_attachment_get`: command offline_attachment_get "
            "missing required key includeData");
  EXPECT_EQ(call("offline_attachment_has", R"({"accountId":"a","folder":"f","uid":"1","partId":"2"})"), "ok: true");
  EXPECT_EQ(call("offline_file_has", R"({"path":"/x"})"), "ok: false");
  EXPECT_EQ(call("offline_attachment_stats", "{}"), R"(ok: {"count":1,"bytes":5,"unique_blobs":1})");
  // The word is in the attachment's bytes, but no extracted text was stored for it, and the search
  // looks only at such text.
  EXPECT_EQ(call("offline_attachment_text_search", R"({"query":"hello"})"), "ok: []");
  // This test stores an attachment but no body, so the list is empty and the count below agrees
  // with it.
  EXPECT_EQ(call("offline_find_bodies_needing_attachment_backfill", "{}"), "ok: []");
  EXPECT_EQ(call("offline_count_bodies_needing_attachment_backfill", "{}"), "ok: 0");
}

TEST_F(Dispatch, ModuleFileAndOutboxCommands) {
  EXPECT_EQ(call("offline_module_put", R"({"module":"notes","accountId":"a","itemId":"1","raw":"r","serverMtime":3})"),
            "ok: null");
  // The put gave neither parsed data nor a local time, which read back as null, and the item
  // starts out not dirty.
  EXPECT_EQ(call("offline_module_get_all", R"({"module":"notes","accountId":"a"})"),
            R"(ok: [{"item_id":"1","raw":"r","parsed_json":null,"server_mtime":3,"local_mtime":null,"dirty":false}])");
  EXPECT_EQ(call("offline_module_delete", R"({"module":"notes","accountId":"a","itemId":"1"})"), "ok: true");
  EXPECT_EQ(call("offline_backfill_stamp_set", R"({"accountId":"a","folder":"f","syncId":"9"})"), "ok: null");
  EXPECT_EQ(call("offline_backfill_stamp_get", R"({"accountId":"a","folder":"f"})"), R"(ok: "9")");
  // The reply is the digest of the content, the same value the blob and attachment commands give
  // for these bytes.
  EXPECT_EQ(call("offline_file_put", R"({"path":"/p","size":5,"dataB64":"aGVsbG8="})"),
            R"(ok: "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824")");
  EXPECT_EQ(call("offline_file_stats", "{}"), R"(ok: {"count":1,"bytes":5,"unique_blobs":1})");

  // The first entry in a new outbox gets id 1, which the calls below use directly.
  EXPECT_EQ(call("offline_outbox_enqueue", R"({"accountId":"a","kind":"k","target":"t","argsJson":"{}"})"), "ok: 1");
  // Here lastError must be a string, while mark_pending below accepts null for it. The refusal
  // comes before the command runs, so the entry is unchanged.
  EXPECT_EQ(call("offline_outbox_mark_conflict", R"({"id":1,"lastError":null})"),
            "err: invalid args `lastError` for command `offline_outbox_mark_conflict`: invalid type: null, expected a "
            "string");
  EXPECT_EQ(call("offline_outbox_mark_pending", R"({"id":1,"nextAttemptAt":5,"lastError":null})"), "ok: null");
  EXPECT_EQ(call("offline_outbox_pending", R"({"limit":"all"})"),
            "err: invalid args `limit` for command `offline_outbox_pending`: invalid type: string \"all\", expected "
            "i64");
  // One pending and no conflict confirms that the refused call had no effect and that the entry
  // was not duplicated.
  EXPECT_EQ(call("offline_outbox_counts", "{}"), R"(ok: {"pending":1,"inflight":0,"failed":0,"conflict":0,"done":0})");
  EXPECT_EQ(call("offline_clear_current_user", "{}"), "ok: null");
  // The entry still exists, but the outbox belongs to a user, so without one it cannot be reached.
  EXPECT_EQ(call("offline_outbox_delete", R"({"id":1})"),
            "err: offline: no current user — call offline_set_current_user first");
}

}  // namespace
}  // namespace norva::offline::testing
