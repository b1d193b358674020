// Argument decoding against the command table: the wrapped texts a page sees.
#include <gtest/gtest.h>

#include "ipc/args.hpp"
#include "ipc/command_table.hpp"

namespace norva::ipc {
namespace {

struct DecodeCase {
  const char* command;
  const char* payload;         // JSON text of the call's arguments
  const char* expected_error;  // empty: decodes
};

// Looks the command up and decodes the payload against its argument list. The name must be in the
// table, because the spec is read right after the lookup.
Result<Args> decode(const char* command, const json::Value& payload) {
  const CommandSpec* spec = find_command(command);
  EXPECT_NE(spec, nullptr) << command;
  return decode_arguments(command, spec->args, Payload(payload));
}

TEST(DecodeArguments, KindsAcceptAndRefuseAsTheTableSays) {
  // Whole numbers are tested at their edges: -9223372036854775808 fits i64 and 4294967295 fits
  // u32, while 9223372036854775808 and 4294967296 are one too large; 255 fits u8 and 256 does not;
  // 70000 exceeds the u16 limit of 65535. Out of range is an invalid value, a wrong JSON kind an
  // invalid type, so 5.0 is refused for i64 although it has no fraction. A null for a required key
  // is a wrong type, not a missing key.
  const DecodeCase cases[] = {
      {"offline_body_search_count", R"({"query":"x"})", ""},
      {"offline_body_search_count", R"({})",
       "invalid args `query` for command `offline_body_search_count`: command offline_body_search_count missing "
       "required key query"},
      {"offline_outbox_delete", R"({"id":null})",
       "invalid args `id` for command `offline_outbox_delete`: invalid type: null, expected i64"},
      {"offline_outbox_delete", R"({})",
       "invalid args `id` for command `offline_outbox_delete`: command offline_outbox_delete missing required key id"},
      {"offline_outbox_delete", R"({"id":5.0})",
       "invalid args `id` for command `offline_outbox_delete`: invalid type: floating point `5.0`, expected i64"},
      {"offline_outbox_delete", R"({"id":-9223372036854775808})", ""},
      {"offline_outbox_delete", R"({"id":9223372036854775808})",
       "invalid args `id` for command `offline_outbox_delete`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"notify_center_resize", R"({"height":120})", ""},
      {"notify_center_resize", R"({"height":"120"})",
       "invalid args `height` for command `notify_center_resize`: invalid type: string \"120\", expected f64"},
      {"tray_set_unread_count", R"({"count":4294967295})", ""},
      {"tray_set_unread_count", R"({"count":-1})",
       "invalid args `count` for command `tray_set_unread_count`: invalid value: integer `-1`, expected u32"},
      {"tray_set_unread_count", R"({"count":2.5})",
       "invalid args `count` for command `tray_set_unread_count`: invalid type: floating point `2.5`, expected u32"},
      {"tray_set_unread_count", R"({"count":4294967296})",
       "invalid args `count` for command `tray_set_unread_count`: invalid value: integer `4294967296`, expected u32"},
      {"imap_probe_imaps", R"({"host":"h","port":70000,"username":"u","password":"p"})",
       "invalid args `port` for command `imap_probe_imaps`: invalid value: integer `70000`, expected u16"},
      {"imap_probe_imaps", R"({"host":"h","port":993,"username":"u","password":"p"})", ""},
      {"set_simulate_offline", R"({"enabled":1})",
       "invalid args `enabled` for command `set_simulate_offline`: invalid type: integer `1`, expected a boolean"},
      {"offline_body_get_many", R"({"accountId":"a","folder":"f","uids":["1",2]})",
       "invalid args `uids` for command `offline_body_get_many`: invalid type: integer `2`, expected a string"},
      {"extract_attachment_text", R"({"bytes":[0,255],"mime":"m","filename":"f"})", ""},
      {"extract_attachment_text", R"({"bytes":[256],"mime":"m","filename":"f"})",
       "invalid args `bytes` for command `extract_attachment_text`: invalid value: integer `256`, expected u8"},
      {"extract_attachment_text", R"({"bytes":"AAEC","mime":"m","filename":"f"})",
       "invalid args `bytes` for command `extract_attachment_text`: invalid type: string \"AAEC\", expected a "
       "sequence"},
      // Optional kinds: a missing key or null is absent; a wrong type is not.
      {"offline_body_search", R"({"query":"q","limit":null})", ""},
      {"offline_body_search", R"({"query":"q","limit":"3"})",
       "invalid args `limit` for command `offline_body_search`: invalid type: string \"3\", expected i64"},
      // Arrays have no keys: required ones are missing, optional ones absent.
      {"window_pop", R"(["focus"])",
       "invalid args `mode` for command `window_pop`: command window_pop missing required key mode"},
      {"offline_find_bodies_needing_attachment_backfill", R"([1])", ""},
      // Keys are case-sensitive; extra keys are ignored.
      {"window_pop", R"({"Mode":"focus","extra":1})",
       "invalid args `mode` for command `window_pop`: command window_pop missing required key mode"},
      // The first failing argument in declaration order is the one reported.
      {"offline_attachment_put", R"({"accountId":"a","folder":1,"uid":2})",
       "invalid args `folder` for command `offline_attachment_put`: invalid type: integer `1`, expected a string"},
      {"imap_send_message", R"({"accountId":"a","msg":[1,"anything"]})", ""},
  };
  for (const auto& c : cases) {
    auto r = decode(c.command, json::Value::parse(c.payload));
    // An empty expected_error points at its terminating zero, so this is false and the call must
    // decode. ASSERT_FALSE leaves the whole test on a wrongly accepted call, because the next line
    // reads the error of a failed result.
    if (*c.expected_error) {
      ASSERT_FALSE(r.ok()) << c.command << " " << c.payload;
      EXPECT_EQ(r.error(), c.expected_error) << c.payload;
    } else {
      EXPECT_TRUE(r.ok()) << c.command << " " << c.payload << ": " << (r.ok() ? "" : r.error());
    }
  }
}

TEST(DecodeArguments, DecodedValuesKeepTheirTypes) {
  // accountId is null and folder is left out, to show that both come back as absent. The parsed
  // payload is a temporary that ends with this statement, so the reads below must not depend on
  // it.
  auto r =
      decode("offline_body_search", json::Value::parse(R"({"query":"q","accountId":null,"limit":7,"orderBy":"date"})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text("query"), "q");
  EXPECT_FALSE(r->opt<std::string>("accountId"));
  EXPECT_FALSE(r->opt<std::string>("folder"));
  // Comparing the optional with 7 also fails when the value is absent, so no separate check is
  // needed.
  EXPECT_EQ(r->opt<int64_t>("limit"), 7);
  EXPECT_EQ(r->opt<std::string>("orderBy"), "date");
}

TEST(DecodeArguments, BytesPayloadIsRefusedForEveryKey) {
  const CommandSpec* spec = find_command("console_log_append");
  // The payload is raw bytes instead of JSON, so there are no keys to look up; the error names the
  // key line and the kind of payload, not the content of the bytes.
  auto r = decode_arguments(spec->name, spec->args, Payload(Bytes{{1, 2}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `line` for command `console_log_append`: command console_log_append expected a value for "
            "key line but the IPC call used a bytes payload");
}

TEST(DecodeArguments, RecordsGoThroughTheirRegisteredReader) {
  // Decoding msg hands its JSON to the reader registered under the record's name and keeps the
  // std::any it returns. The test does not take the reader back, so later decodes of SendRequest
  // in this process may meet it too.
  register_record_reader("SendRequest", [](const json::Value& v) -> Result<std::any> {
    // The reader gives only its own reason; the decoder puts the key and command in front, as the
    // expected text below shows.
    if (!v.is_object()) return error("invalid type: sequence, expected struct SendRequest");
    return std::any(std::string("read"));
  });
  auto bad = decode("imap_save_draft", json::Value::parse(R"({"accountId":"a","msg":[]})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `msg` for command `imap_save_draft`: invalid type: sequence, expected struct SendRequest");
  auto good = decode("imap_save_draft", json::Value::parse(R"({"accountId":"a","msg":{}})"));
  ASSERT_TRUE(good.ok());
  // The type asked for is the one the reader put into the std::any, here a std::string.
  EXPECT_EQ(good->record<std::string>("msg"), "read");
}

TEST(CommandTable, ListsEveryCommandOnceWithItsMode) {
  auto table = command_table();
  // Adding or removing a command means changing this count, and the 19 below as well if its mode
  // is Inline.
  EXPECT_EQ(table.size(), 149u);
  std::size_t inline_commands = 0;
  for (const auto& c : table) {
    // Compares addresses, so the lookup has to return this very entry. If two entries shared a
    // name, at least one would fail, as a lookup leads to a single address. This also needs
    // command_table() to hand out a view of the storage find_command() points into, not a copy.
    EXPECT_EQ(find_command(c.name), &c) << c.name;
    if (c.mode == Mode::Inline) ++inline_commands;
  }
  EXPECT_EQ(inline_commands, 19u);
  // Lookup is exact: no trimming, folding or prefixes.
  for (const char* name : {"window_hide ", "Window_hide", "window_hid", "call_accept", ""})
    EXPECT_EQ(find_command(name), nullptr) << name;
}

}  // namespace
}  // namespace norva::ipc
