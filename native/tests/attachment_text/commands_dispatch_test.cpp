// The attachment text commands end to end through the IPC dispatch:
// arguments by key, the work on the run time, and the reply texts.
#include <gtest/gtest.h>

#include "attachment_text/register_commands.hpp"
#include "attachment_text/support/documents.hpp"
#include "index_fixture.hpp"
#include "ipc/dispatcher.hpp"
#include "offline/register_commands.hpp"
#include "support/ipc_call.hpp"

namespace norva::attachment_text::testing {
namespace {

// Registers the offline commands and the text commands on one dispatcher over the same store, so a
// test can store an attachment through one set and index it through the other. Tests compare the
// reply as one string: "ok: " and JSON, or "err: " and the message.
class TextCommands : public IndexFixture {
 protected:
  // The base set-up goes first because both registrations take the fixture's store. The directory
  // lambdas capture `this` and ask for the paths only when a command needs them.
  void SetUp() override {
    IndexFixture::SetUp();
    offline::register_offline_commands(
        dispatcher, store, [this] { return Result<std::filesystem::path>(app_dir()); },
        [this] { return temp.path() / "imap-cache"; });
    register_attachment_text_commands(dispatcher, store);
  }

  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }

  // Writes bytes as the JSON number array the command takes, so "hi" gives [104,105] and no bytes
  // give []. Reading each char as unsigned keeps bytes above 127 in 128 to 255; as negative
  // numbers they would be refused as not u8.
  static std::string byte_array(std::string_view bytes) {
    std::string out = "[";
    for (unsigned char c : bytes) out += (out.size() > 1 ? "," : "") + std::to_string(c);
    return out + "]";
  }

  // A member of the derived class, so it is destroyed before the base fixture's own members.
  ipc::Dispatcher dispatcher;
};

// Paired by position with kIndexArgs. The loops run to the size of this array, so a command added
// here needs its arguments at the same place there, or the read goes past the end.
const char* const kIndexCommands[] = {"offline_attachment_text_process_batch", "offline_attachment_text_progress",
                                      "offline_attachment_text_reset_unsupported",
                                      "offline_attachment_text_search_full"};
// Arguments each command accepts, so that a failure in the loops comes from the store and not from
// argument checking.
const char* const kIndexArgs[] = {R"({"limit":10})", "{}", "{}", R"({"query":"words"})"};

TEST_F(TextCommands, ExtractReturnsTheTextAndStoresNothing) {
  EXPECT_EQ(call("extract_attachment_text",
                 R"({"bytes":)" + byte_array("plain words") + R"(,"mime":"text/plain","filename":""})"),
            R"(ok: {"text":"plain words","extractor":"plain","pages":null,"truncated":false,"status":"ok"})");
  // The mime is empty, so the upper-case suffix of the name alone picks the PDF extractor.
  const std::string pdf =
      call("extract_attachment_text", R"({"bytes":)" + byte_array(norva::testing::draw_pdf({"Drawn words"})) +
                                          R"(,"mime":"","filename":"scan.PDF"})");
  // The reply is checked in two pieces because the white space poppler puts after the words is
  // left open.
  EXPECT_NE(pdf.find(R"(ok: {"text":"Drawn words)"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find(R"("extractor":"pdf","pages":null,"truncated":false,"status":"ok"})"), std::string::npos);
  // With no extractor for the type, the status is skipped-unsupported and not empty, even though
  // there are no bytes.
  EXPECT_EQ(call("extract_attachment_text", R"({"bytes":[],"mime":"image/png","filename":"a.png"})"),
            R"(ok: {"text":"","extractor":"none","pages":null,"truncated":false,"status":"skipped-unsupported"})");
  // Adds the row counts of both tables, so 0 means neither was written.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM mail_attachments) + (SELECT COUNT(*) FROM attachment_text_fts)"), 0);
}

TEST_F(TextCommands, ArgumentsAreRefusedWithTheDispatchTexts) {
  // 256 and -1 lie just outside the u8 range of 0 to 255; the third entry leaves out a required
  // key. Each message names the argument, the command and the reason.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"bytes":[1,256],"mime":"","filename":""})",
       "invalid args `bytes` for command `extract_attachment_text`: invalid value: integer `256`, expected u8"},
      {R"({"bytes":[-1],"mime":"","filename":""})",
       "invalid args `bytes` for command `extract_attachment_text`: invalid value: integer `-1`, expected u8"},
      {R"({"bytes":[1],"filename":""})",
       "invalid args `mime` for command `extract_attachment_text`: command extract_attachment_text missing required "
       "key mime"},
  };
  for (const auto& [args, text] : refused)
    EXPECT_EQ(call("extract_attachment_text", args), std::string("err: ") + text);

  EXPECT_EQ(call("offline_attachment_text_process_batch", "{}"),
            "err: invalid args `limit` for command `offline_attachment_text_process_batch`: command "
            "offline_attachment_text_process_batch missing required key limit");
  // A number in quotes is not converted.
  EXPECT_EQ(call("offline_attachment_text_process_batch", R"({"limit":"10"})"),
            "err: invalid args `limit` for command `offline_attachment_text_process_batch`: invalid type: string "
            "\"10\", expected u32");
  EXPECT_EQ(call("offline_attachment_text_search_full", R"({"limit":5})"),
            "err: invalid args `query` for command `offline_attachment_text_search_full`: command "
            "offline_attachment_text_search_full missing required key query");
  // An optional list is still checked when given: a bare string is no list, and in the next call
  // an element of the wrong type is refused too.
  EXPECT_EQ(call("offline_attachment_text_search_full", R"({"query":"x","folders":"INBOX"})"),
            "err: invalid args `folders` for command `offline_attachment_text_search_full`: invalid type: string "
            "\"INBOX\", expected a sequence");
  EXPECT_EQ(call("offline_attachment_text_search_full", R"({"query":"x","extensions":[1]})"),
            "err: invalid args `extensions` for command `offline_attachment_text_search_full`: invalid type: integer "
            "`1`, expected a string");
}

TEST_F(TextCommands, StoredAttachmentsAreIndexedAndFound) {
  // Searching for "ok: " at position 0 only tests how the reply begins; its remainder is not
  // compared. The mime is null, so the later batch has to go by the .txt name. The 14 given as
  // size is the length of "harbour plans.".
  ASSERT_EQ(call("offline_attachment_put", R"({"accountId":"acc","folder":"Projects/Archive","uid":"7",)"
                                           R"("partId":"3","filename":"plan.txt","mime":null,"size":14,)"
                                           R"("dataB64":")" +
                                               b64("harbour plans.") + R"("})")
                .rfind("ok: ", 0),
            0u);
  EXPECT_EQ(call("offline_attachment_text_progress", "{}"),
            R"(ok: {"pending":1,"ok":0,"empty":0,"error":0,"encrypted":0,"skipped_size":0,"skipped_unsupported":0,)"
            R"("total_with_blob":1})");
  // The batch moves the one attachment from pending to ok, so the pending count in its report is
  // taken after the work.
  EXPECT_EQ(call("offline_attachment_text_process_batch", R"({"limit":10})"),
            R"(ok: {"processed":1,"ok":1,"empty":0,"error":0,"encrypted":0,"skipped_size":0,"skipped_unsupported":0,)"
            R"("pending":0})");
  // The folder filter matches by the last part of "Projects/Archive", the extension filter ignores
  // case, and a null limit is accepted. The snippet sets the hit between ‹ and ›.
  EXPECT_EQ(call("offline_attachment_text_search_full",
                 R"({"query":"harbour","folders":["Archive"],"extensions":["TXT"],"limit":null})"),
            R"(ok: [{"account_id":"acc","folder":"Projects/Archive","uid":"7","part_id":"3","filename":"plan.txt",)"
            R"("snippet":"‹harbour› plans.","headers_json":null}])");
  // A filter that matches nothing gives an empty list, not an error.
  EXPECT_EQ(call("offline_attachment_text_search_full", R"({"query":"harbour","folders":["Inbox"]})"), "ok: []");
  EXPECT_EQ(call("offline_attachment_text_reset_unsupported", "{}"), "ok: 0");
  // The query reaches FTS5 as written, and its syntax error comes back as the reply.
  EXPECT_EQ(call("offline_attachment_text_search_full", R"({"query":"harbour AND"})"),
            "err: fts5: syntax error near \"\"");
}

TEST_F(TextCommands, WithoutAUserTheIndexCommandsFail) {
  // The commands find the database through the current user, so clearing it makes each index
  // command fail before any work.
  ASSERT_TRUE(offline::offline_clear_current_user(store).ok());
  for (size_t i = 0; i < std::size(kIndexCommands); ++i) {
    EXPECT_EQ(call(kIndexCommands[i], kIndexArgs[i]), std::string("err: ") + offline::kNoCurrentUserText)
        << kIndexCommands[i];
  }
  // A blank query is answered with an empty list before the user is looked up, so it succeeds
  // here.
  EXPECT_EQ(call("offline_attachment_text_search_full", R"({"query":"  "})"), "ok: []");
  // Extraction works on the given bytes alone and needs no user.
  EXPECT_EQ(call("extract_attachment_text", R"({"bytes":[104,105],"mime":"text/plain","filename":""})"),
            R"(ok: {"text":"hi","extractor":"plain","pages":null,"truncated":false,"status":"ok"})");
}

TEST_F(TextCommands, PoisonedLockIsReported) {
  // An exception that leaves the callback while the lock is held poisons the lock. It also passes
  // through with_bodies_db, so it has to be caught here for the test to go on.
  try {
    (void)with_bodies_db(store, [](offline::Database&) -> Status { throw std::runtime_error("task failed inside"); });
  } catch (const std::runtime_error&) {
  }
  // The poison stays: all four commands report it one after the other, and none clears it for the
  // next.
  for (size_t i = 0; i < std::size(kIndexCommands); ++i) {
    EXPECT_EQ(call(kIndexCommands[i], kIndexArgs[i]), "err: poisoned lock: another task failed inside")
        << kIndexCommands[i];
  }
}

}  // namespace
}  // namespace norva::attachment_text::testing
