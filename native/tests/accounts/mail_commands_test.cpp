// The mail commands through the IPC dispatch: argument decoding and the
// account lookup, listing, search, reading a message and fetching its parts
// against a real Dovecot, and against the scripted server the read lock held
// for a whole operation and the failures Dovecot will not produce.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "accounts/bridge_state.hpp"
#include "accounts/mail_commands.hpp"
#include "core/base64.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/message_parts.hpp"
#include "ipc/runtime.hpp"
#include "mail_commands_fixture.hpp"
#include "net/simulate_offline.hpp"
#include "support/ipc_call.hpp"
#include "support/peers.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace norva::accounts {
namespace {

using namespace std::chrono_literals;
using imap::testing::DovecotPeer;
using imap::testing::ScriptedImapPeer;
using norva::testing::ipc_call;

// One Dovecot for the suite, every user added before the first login.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    // Each user belongs to one test, because the tests expect UIDs that start at 1 and exact
    // message counts.
    for (const char* user : {"reader", "many", "batcher", "folders"}) p->add_user(user, "pw");
    return p;
  }();
  return *peer;
}

std::string fixture(const std::string& name) {
  return norva::testing::read_file(std::string(NORVA_IMAP_FIXTURES) + "/" + name);
}

// Appends messages as another mail program would, each to its mailbox
// (made when missing), and opens the mailboxes: Dovecot gives \Recent to the
// first session that does, which would otherwise be any one of ours.
void append_all(const std::string& user, const std::vector<std::pair<std::string, std::string>>& messages) {
  // The lambda and its captures live until the end of the full expression, and `run` blocks until
  // the coroutine is done, so capturing by reference holds.
  imap::testing::run([&]() -> asio::awaitable<void> {
    auto session = co_await imap::ImapSession::open("localhost", dovecot().port());
    EXPECT_TRUE(session.ok());
    if (!session.ok()) co_return;
    EXPECT_TRUE((co_await (*session)->login(user, "pw")).ok());
    for (const auto& [mailbox, raw] : messages) {
      // The result is dropped because the mailbox may exist already, for example when two messages
      // name the same one. A creation that really failed shows up in the append below.
      if (mailbox != "INBOX") (void)co_await imap::create_mailbox(**session, mailbox);
      const std::vector<std::string> none;
      // No flags and no date are given, so whatever flags a test finds later were set by the
      // server or by the commands under test.
      auto appended = co_await imap::append(**session, mailbox, none, std::nullopt, raw);
      EXPECT_TRUE(appended.ok()) << appended.error();
    }
    for (const auto& [mailbox, raw] : messages) (void)co_await imap::select_mailbox(**session, mailbox);
    (*session)->close();
  }());
}

// Makes a JSON string literal, quotes included, so that ids such as "+8" or an empty one can be
// pasted into arguments as they are.
std::string quoted(const std::string& text) { return json::to_text(json::Value(text)); }

TEST_F(MailCommands, ArgumentsAreDecodedBeforeTheAccountIsLookedUp) {
  add_account("many", dovecot().port(), "many", "pw");
  std::vector<std::pair<std::string, std::string>> messages;
  // One message more than the default limit of 50, so that a listing cut by the default differs
  // from a complete one.
  for (int i = 1; i <= 51; ++i) {
    messages.emplace_back("INBOX", "From: a@example.org\r\nSubject: m" + std::to_string(i) + "\r\n\r\nbody\r\n");
  }
  append_all("many", messages);

  const std::string wrong_uid = "err: invalid args `uid` for command `imap_delete_message`: ";
  // The account exists here and the uid is a number instead of a string; with the uid as a string
  // and an unknown account, the next call gets as far as the lookup.
  EXPECT_EQ(call("imap_delete_message", R"({"accountId":"many","mailbox":"INBOX","uid":5})").rfind(wrong_uid, 0), 0u);
  EXPECT_EQ(call("imap_delete_message", R"({"accountId":"nobody","mailbox":"INBOX","uid":"5"})"),
            "err: account not found");
  // Both the mailbox and the account are wrong here, and the missing key is what gets reported:
  // decoding comes first.
  EXPECT_EQ(call("imap_get_message", R"({"accountId":"nobody","uid":"1"})"),
            "err: invalid args `mailbox` for command `imap_get_message`: command imap_get_message missing required key "
            "mailbox");
  // Unknown members such as "extra" are ignored; the call fails at the lookup only.
  EXPECT_EQ(call("imap_get_message", R"({"accountId":"nobody","mailbox":"INBOX","uid":"1","extra":[1]})"),
            "err: account not found");
  // Ids are compared by case: "many" is registered, "Many" is not found.
  EXPECT_EQ(call("imap_get_message", R"({"accountId":"Many","mailbox":"INBOX","uid":"1"})"), "err: account not found");

  struct Case {
    const char* limit;  // the member's JSON, or none
    int answered;       // -1: refused
  };
  // Absent and null both mean 50. Zero is a real limit and gives nothing, while 999999 gives the
  // 51 there are. Negative and fractional values are refused, and so is 4294967296, one above the
  // largest unsigned 32-bit number.
  const Case cases[] = {{nullptr, 50},  {"null", 50}, {"0", 0},    {"51", 51},
                        {"999999", 51}, {"-1", -1},   {"1.5", -1}, {"4294967296", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit ? c.limit : "absent");
    std::string args = R"({"accountId":"many","mailbox":"INBOX","other":true)";
    // A null pointer leaves the member out altogether, which is a different case from sending the
    // JSON word null.
    if (c.limit) args += std::string(R"(,"limit":)") + c.limit;
    std::string answer = call("imap_list_messages", args + "}");
    if (c.answered < 0) {
      EXPECT_EQ(answer.rfind("err: invalid args `limit` for command `imap_list_messages`: ", 0), 0u) << answer;
    } else {
      ASSERT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
      EXPECT_EQ(json::Value::parse(answer.substr(4)).size(), static_cast<size_t>(c.answered));
    }
  }
}

TEST_F(MailCommands, ListSearchReadAndFetchParts) {
  add_account("reader", dovecot().port(), "reader", "pw");
  const std::string reading = fixture("reading.eml");
  const std::string single = fixture("single.eml");
  // The order fixes the UIDs used below: in INBOX the multipart message is 1 and the single one 2;
  // Work numbers on its own.
  append_all("reader", {{"INBOX", reading}, {"INBOX", single}, {"Work", single}});

  // The listing in the summaries' JSON form, newest first.
  json::Value listed = ok_json("imap_list_messages", R"({"accountId":"reader","mailbox":"INBOX"})");
  ASSERT_EQ(listed.size(), 2u);
  // Comparing the serialised text checks names, order and types at once; the uid, for one, is a
  // string while the size is a number.
  EXPECT_EQ(json::to_text(listed[0]),
            R"({"cc":[],"date":"Tue, 01 Dec 2026 11:00:00 +0100","flags":[],)"
            R"("from":[{"email":"jane@example.org","name":"Jane Doe"}],"has_attachments":false,"mailbox":"INBOX",)"
            R"("preview":"","size":)" +
                std::to_string(single.size()) +
                R"(,"subject":"Single part","to":[{"email":"bob@example.org","name":""}],"uid":"2"})");
  EXPECT_TRUE(listed[1]["has_attachments"].get<bool>());
  (void)ok_json("imap_list_messages", R"({"accountId":"reader","mailbox":"Work"})");

  // Search: INBOX unless named, the field in any case.
  json::Value inbox_only = ok_json("imap_search_messages", R"({"accountId":"reader","q":"single"})");
  // Work holds the same message, so a search across all mailboxes would have found two.
  ASSERT_EQ(inbox_only.size(), 1u);
  EXPECT_EQ(inbox_only[0]["mailbox"], "INBOX");
  json::Value in_work =
      ok_json("imap_search_messages", R"({"accountId":"reader","q":"single","field":"SUBJECT","mailbox":"Work"})");
  ASSERT_EQ(in_work.size(), 1u);
  EXPECT_EQ(in_work[0]["mailbox"], "Work");
  // The word is in the subject but not in the sender, so a search that ignored the field would
  // find the message.
  EXPECT_EQ(call("imap_search_messages", R"({"accountId":"reader","q":"single","field":"from","mailbox":"Work"})"),
            "ok: []");

  // Reading over IMAP: every member, in name order.
  json::Value first = ok_json("imap_get_message", R"({"accountId":"reader","mailbox":"INBOX","uid":"1"})");
  std::vector<std::string> names;
  for (const auto& [name, value] : first.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"attachments", "bcc", "cc", "date", "flags", "from", "headers",
                                             "html_body", "mailbox", "subject", "text_body", "to", "uid"}));
  EXPECT_EQ(first["subject"], "Quartalsübersicht");
  EXPECT_EQ(json::to_text(first["bcc"]), R"([{"email":"eve@example.org","name":"Eve"}])");
  EXPECT_EQ(json::to_text(first["headers"]), "[]");
  EXPECT_EQ(first["text_body"], "Café au lait, the summary text of this message.");
  EXPECT_EQ(json::to_text(first["attachments"][1]),
            R"({"content_id":"logo@example.org","content_type":"image/png","filename":"logo@example.org",)"
            R"("id":"4","inline":true,"size":5})");
  // The expected text holds a closing parenthesis followed by a quote, after "No Subject", which
  // would end a plain raw string; hence the delimiter `j`.
  EXPECT_EQ(json::to_text(first["attachments"][6]["inner_email"]),
            R"j({"attachments":[],"cc":"","date":"2026-12-02T08:30:05Z",)j"
            R"j("from":"Ann Smith <ann@example.org>","html_body":"Inner text.","subject":"(No Subject)",)j"
            R"j("text_body":"Inner text.","to":"bob@example.org, Carl <carl@example.org>"})j");

  // Read again with no session to be had: the cache answers alike, without Bcc.
  net::set_simulated_offline(true);
  json::Value again = ok_json("imap_get_message", R"({"accountId":"reader","mailbox":"INBOX","uid":"1"})");
  net::set_simulated_offline(false);
  EXPECT_EQ(json::to_text(again["bcc"]), "[]");
  // Bcc is the one member expected to differ from the first reading, so it is emptied there and
  // the two answers are then compared as a whole.
  first["bcc"] = json::Value::array();
  EXPECT_EQ(json::to_text(again), json::to_text(first));

  // Parts by id, each as base64 with its size.
  auto part = [&](const std::string& uid, const std::string& id) {
    return call("imap_get_attachment",
                R"({"accountId":"reader","mailbox":"INBOX","uid":")" + uid + R"(","partId":)" + quoted(id) + "}");
  };
  // Builds the answer expected for the given bytes; `size` counts the decoded bytes, not the
  // base64 characters.
  auto bytes = [](const std::string& b) {
    return "ok: " +
           json::to_text(json::Value(json::Value::object({{"data_base64", base64_encode(b)}, {"size", b.size()}})));
  };
  // The part holds "abc": three bytes, four base64 characters.
  EXPECT_EQ(part("1", "8"), R"(ok: {"data_base64":"YWJj","size":3})");
  // A leading plus is accepted as part of the number, while the minus, the trailing letter and the
  // empty id below are refused as malformed.
  EXPECT_EQ(part("1", "+8"), part("1", "8"));
  for (const char* id : {"-1", "3a", ""}) EXPECT_EQ(part("1", id), "err: invalid part_id");
  // Well formed but beyond the parts of this message, so the error differs from that for a
  // malformed id.
  EXPECT_EQ(part("1", "13"), "err: part 13 not found");
  EXPECT_EQ(part("1", "6"), bytes("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n"));
  // Part 0 is the top-level body. The single-part message has one; the multipart message, asked
  // two lines down, gives empty bytes and no error.
  EXPECT_EQ(part("2", "0"), bytes("Grüße aus Köln\r\n"));
  EXPECT_EQ(part("1", "0"), bytes(""));
  EXPECT_EQ(part("1", "raw"), bytes(reading));
  // Asking for the raw form of a UID the mailbox lacks gives an empty result, whereas
  // `imap_get_message` reports an error for the same UID at the end of this test.
  EXPECT_EQ(part("4242", "raw"), bytes(""));
  for (const auto& a : first["attachments"]) {
    std::string answer = part("1", a["id"].get<std::string>());
    ASSERT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
    auto fetched = json::Value::parse(answer.substr(4));
    auto decoded = base64_decode(fetched["data_base64"].get<std::string>());
    ASSERT_TRUE(decoded.ok());
    // The expected bytes come from parsing the fixture file locally, so what the server sent is
    // checked against a source that did not pass through it.
    EXPECT_EQ(*decoded, *imap::message_part_content(reading, a["id"].get<std::string>()));
    // The listed size is compared just for entries that carry no parsed inner message.
    if (!a.contains("inner_email")) {
      EXPECT_EQ(fetched["size"], a["size"]);
    }
  }

  // Neither reading nor fetching marked anything seen; a UID the mailbox
  // lacks fails every time.
  json::Value after = ok_json("imap_list_messages", R"({"accountId":"reader","mailbox":"INBOX"})");
  for (const auto& s : after) EXPECT_EQ(json::to_text(s["flags"]).find("Seen"), std::string::npos);
  // Asked twice so that a failure remembered from the first call, in the cache for instance, could
  // not change the second answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call("imap_get_message", R"({"accountId":"reader","mailbox":"INBOX","uid":"4242"})"),
              "err: UID 4242 not found");
  }
}

// Builds a script with the login "user" and "secret", which accounts on such a peer must use.
// `replies` maps a command to its answers, given in the order the command arrives.
std::string script(json::Value replies) {
  json::Value s;
  s["login"] = {"user", "secret"};
  s["replies"] = std::move(replies);
  return json::to_text(s);
}

// Searches what the peer has logged up to now, so it serves both for a check after the fact and
// for polling until a command has arrived.
bool logged(const ScriptedImapPeer& peer, const std::string& piece) {
  for (const auto& line : peer.log()) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

TEST_F(MailCommands, NoEnvelopeAndUidsThatAreNoNumbers) {
  json::Value replies;
  // The part before the line feed is the untagged data, the rest the command's completion. The
  // fetch succeeds but carries no ENVELOPE, the case under test.
  replies["UID FETCH"] = {"* 1 FETCH (UID 5 FLAGS (\\Seen))\nOK done"};
  ScriptedImapPeer peer(script(replies));
  add_account("scripted", peer.port(), "user", "secret");
  EXPECT_EQ(call("imap_get_message", R"({"accountId":"scripted","mailbox":"INBOX","uid":"5"})"), "err: No envelope");
  // "1:*" is valid in an IMAP command and would address every message in the mailbox, so it has to
  // be refused before a command is built from it.
  const std::string refused = "err: validate: uid `1:*` is not a message number";
  EXPECT_EQ(call("imap_get_message", R"({"accountId":"scripted","mailbox":"INBOX","uid":"1:*"})"), refused);
  EXPECT_EQ(call("imap_get_attachment", R"({"accountId":"scripted","mailbox":"INBOX","uid":"1:*","partId":"raw"})"),
            refused);
  EXPECT_FALSE(logged(peer, "1:*"));
}

TEST_F(MailCommands, AttachmentBatchAndTrashOverDovecot) {
  // Nothing asked, or a uid that is no number: answered before any lookup.
  EXPECT_EQ(call("imap_get_attachments_batch", R"({"accountId":"nobody","mailbox":"INBOX","uid":"1","partIds":[]})"),
            R"(ok: {"attachments":[]})");
  EXPECT_EQ(
      call("imap_get_attachments_batch", R"({"accountId":"nobody","mailbox":"INBOX","uid":"abc","partIds":["1"]})"),
      "err: uid `abc` is not a message number");
  // With a part asked for and a proper uid the same call gets as far as the account lookup.
  EXPECT_EQ(call("imap_get_attachments_batch", R"({"accountId":"nobody","mailbox":"INBOX","uid":"1","partIds":["1"]})"),
            "err: account not found");
  EXPECT_EQ(call("imap_resolve_trash", R"({"accountId":"nobody"})"), "err: account not found");

  add_account("batcher", dovecot().port(), "batcher", "pw");
  append_all("batcher", {{"INBOX", fixture("reading.eml")}});
  // Returns the whole answer object; the parts are in its "attachments" array.
  auto batch = [&](const std::vector<std::string>& ids) {
    json::Value list = json::Value::array();
    for (const auto& id : ids) list.push_back(id);
    return ok_json("imap_get_attachments_batch",
                   R"({"accountId":"batcher","mailbox":"INBOX","uid":"1","partIds":)" + json::to_text(list) + "}");
  };
  auto single = [&](const std::string& id) {
    return ok_json("imap_get_attachment",
                   R"({"accountId":"batcher","mailbox":"INBOX","uid":"1","partId":)" + quoted(id) + "}");
  };

  // The ids the message reading lists give the same bytes both ways.
  json::Value message = ok_json("imap_get_message", R"({"accountId":"batcher","mailbox":"INBOX","uid":"1"})");
  std::vector<std::string> ids;
  for (const auto& a : message["attachments"]) ids.push_back(a["id"].get<std::string>());
  // Keeps the comparison below from passing on an empty list, or on one too short to show the
  // order.
  ASSERT_GE(ids.size(), 2u);
  json::Value all = batch(ids);
  ASSERT_EQ(all["attachments"].size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    json::Value one = single(ids[i]);
    EXPECT_EQ(all["attachments"][i]["part_id"], ids[i]);
    EXPECT_EQ(all["attachments"][i]["data_base64"], one["data_base64"]);
    EXPECT_EQ(all["attachments"][i]["size"], one["size"]);
  }

  // In the order asked; unknown and malformed ids are empty.
  json::Value mixed = batch({"2", "9999", "x", "2", "+0"});
  json::Value two = single("2");
  // The id is echoed as it was asked, so "+0" stays "+0" and a caller can match results by its own
  // text.
  auto element = [](const std::string& id, const json::Value& data) {
    return json::to_text(
        json::Value::object({{"data_base64", data["data_base64"]}, {"part_id", id}, {"size", data["size"]}}));
  };
  const json::Value empty = json::Value::object({{"data_base64", ""}, {"size", 0}});
  ASSERT_EQ(mixed["attachments"].size(), 5u);
  EXPECT_EQ(json::to_text(mixed["attachments"][0]), element("2", two));
  EXPECT_EQ(json::to_text(mixed["attachments"][1]), element("9999", empty));
  EXPECT_EQ(json::to_text(mixed["attachments"][2]), element("x", empty));
  EXPECT_EQ(json::to_text(mixed["attachments"][3]), element("2", two));
  EXPECT_EQ(json::to_text(mixed["attachments"][4]), element("+0", empty));  // a multipart message has no top body

  // RFC822 is no peek: the message is read now.
  json::Value listed = ok_json("imap_list_messages", R"({"accountId":"batcher","mailbox":"INBOX"})");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(json::to_text(listed[0]["flags"]), R"(["Seen"])");

  // Dovecot marks its trash with the special-use attribute.
  EXPECT_EQ(call("imap_resolve_trash", R"({"accountId":"batcher"})"), R"(ok: "Trash")");
}

TEST_F(MailCommands, AttachmentBatchIsBoundedAndTrashNamesDecoded) {
  // Replaced before the first call so that the two stalls below end within a fraction of a second.
  state->batch_limits = imap::BatchLimits{300ms, 600ms};
  json::Value mute;
  // This server accepts the connection but never greets, so the batch stalls before it can log in.
  // The other one lets it log in and then keeps silent on SELECT, which tests the limit at a later
  // stage.
  mute["greeting"] = false;
  ScriptedImapPeer stalled(json::to_text(mute));
  json::Value replies;
  replies["SELECT"] = {"silent"};
  // The name is in IMAP's modified UTF-7: "&APY-" is the code unit 00F6, the letter ö. The first
  // LIST names this mailbox, the second names none.
  replies["LIST"] = {"* LIST (\\HasNoChildren) \"/\" \"Gel&APY-scht\"\nOK listed", "OK listed"};
  ScriptedImapPeer slow(script(replies));
  add_account("stalled", stalled.port(), "user", "secret");
  add_account("slow", slow.port(), "user", "secret");

  // Starts with the quote that closes the account id put in front of it.
  const std::string args = R"(","mailbox":"INBOX","uid":"1","partIds":["1"]})";
  for (const char* id : {"stalled", "slow"}) {
    SCOPED_TRACE(id);
    const auto started = std::chrono::steady_clock::now();
    std::string answer = call("imap_get_attachments_batch", R"({"accountId":")" + std::string(id) + args);
    // Far above the limits set, so a slow machine does not fail the test, but a call that never
    // ends or falls back on long limits does.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_NE(answer.find("timed out"), std::string::npos) << answer;
  }
  EXPECT_EQ(call("imap_get_attachments_batch", R"({"accountId":"slow","mailbox":"INBOX","uid":"1:*","partIds":["1"]})"),
            "err: uid `1:*` is not a message number");
  // The timed-out batch opened this one connection; the call with the bad uid added none.
  EXPECT_EQ(slow.connections(), 1);

  // The lock is free again: a registration goes through at once.
  auto registry = state->account_map;
  imap::testing::run([&]() -> asio::awaitable<void> {
    // Taking the write lock needs all readers gone; if a timed-out batch still held its read lock,
    // this would wait.
    auto hold = co_await registry->lock->write();
    records::AccountConfig config;
    config.id = "added";
    register_account(registry->map, config);
  }());

  EXPECT_EQ(call("imap_resolve_trash", R"({"accountId":"slow"})"), R"(ok: "Gelöscht")");
  // The second LIST comes back empty and so does the answer: the name found a moment ago was not
  // remembered.
  EXPECT_EQ(call("imap_resolve_trash", R"({"accountId":"slow"})"), "ok: null");
}

// Calls commands without waiting, noting when each answer came.
struct Recorder {
  using Clock = std::chrono::steady_clock;
  // Answers may arrive on other threads than the test's, so every access from `note` and `count`
  // goes through this lock.
  std::mutex mutex;
  // Labels in the order their answers came, which is the order the test checks.
  std::vector<std::string> done;
  std::map<std::string, Clock::time_point> at;
  std::map<std::string, std::string> answers;

  // The reply handler keeps `this`, so the recorder must outlive every call it starts; the label
  // is copied into the handler.
  void call(ipc::Dispatcher& d, const std::string& label, const std::string& name, const std::string& args) {
    d.invoke_handler(ipc::Call{name, ipc::Payload(json::Value::parse(args)), "main",
                               [this, label](ipc::Reply reply) { note(label, reply.text()); }});
  }
  // Order, time and answer are stored under one lock, so the position in `done` always agrees with
  // the times in `at`.
  void note(const std::string& label, const std::string& answer = "") {
    std::lock_guard<std::mutex> hold(mutex);
    done.push_back(label);
    at[label] = Clock::now();
    answers[label] = answer;
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex);
    return done.size();
  }
};

TEST_F(MailCommands, ARegistrationWaitsForRunningOperationsAndHoldsBackLaterOnes) {
  json::Value replies;
  replies["UID FETCH"] = {"silent"};  // each attempt runs into the one-second limit
  ScriptedImapPeer peer(script(replies));
  add_account("slow", peer.port(), "user", "secret");
  Recorder r;
  const std::string quick = R"({"accountId":"slow","q":"x"})";  // answered by the cache

  const auto started = Recorder::Clock::now();
  r.call(dispatcher, "slow", "imap_get_attachment", R"({"accountId":"slow","mailbox":"INBOX","uid":"1","partId":"0"})");
  // The fetch arriving at the server shows that the operation is running and holds its read lock.
  // The wait is bounded at about five seconds, so a lost command fails the test instead of hanging
  // it.
  for (int i = 0; i < 500 && !logged(peer, "UID FETCH"); ++i) std::this_thread::sleep_for(10ms);
  // Readers share the lock, so this search is answered while the slow fetch is still waiting; the
  // next step starts only after that answer.
  r.call(dispatcher, "before", "imap_search_messages", quick);
  while (r.count() < 1) std::this_thread::sleep_for(10ms);

  auto registry = state->account_map;
  // Kept in a named variable because the coroutine uses the lambda's captures after the spawning
  // statement has returned; a temporary would be gone by then.
  auto registration = [&]() -> asio::awaitable<void> {
    auto hold = co_await registry->lock->write();
    records::AccountConfig config;
    config.id = "added";
    register_account(registry->map, config);
    r.note("registration");
  };
  // Runs on the commands' own runtime while the test thread goes on, since the write lock cannot
  // be had until the slow fetch ends.
  asio::co_spawn(ipc::Runtime::instance().executor(), registration(), asio::detached);
  // Only once the registration waits must the later search queue behind it.
  for (int i = 0; i < 500 && registry->lock->try_read(); ++i) std::this_thread::sleep_for(10ms);
  r.call(dispatcher, "after", "imap_search_messages", quick);
  // Four answers are due: slow, before, registration and after. The wait ends after about ten
  // seconds at the latest.
  for (int i = 0; i < 1000 && r.count() < 4; ++i) std::this_thread::sleep_for(10ms);

  // Once all four are in, nothing writes to the recorder any more, so the lines below read its
  // members without the lock.
  ASSERT_EQ(r.count(), 4u);
  // The lock goes before the slow answer is sent, so those two may swap.
  EXPECT_EQ(r.done.front(), "before");
  // This search could have shared the lock with the slow fetch; coming last shows that it queued
  // behind the waiting writer.
  EXPECT_EQ(r.done.back(), "after");
  EXPECT_EQ(r.answers["slow"], "IMAP op timed out after retry");
  EXPECT_EQ(r.answers["after"], "[]");
  // The bound is 100ms below the two full seconds to leave room for timer rounding.
  EXPECT_GE(r.at["registration"] - started, 1900ms);  // two attempts of one second
}

TEST_F(MailCommands, MailboxTreeFlagsAndMoves) {
  add_account("folders", dovecot().port(), "folders", "pw");
  // Replaces the fixture's one second: this test wants results from a long run of real operations,
  // not timeouts.
  adapter("folders").operation_limit = 10s;
  append_all("folders", {{"Proj", "Subject: one\r\n\r\nbody\r\n"}, {"Proj/Sub", "Subject: two\r\n\r\nbody\r\n"}});
  // Parents come before their children, and each pair serves one form of the `recursive` argument
  // below.
  for (const char* path : {"Keep", "Keep/child", "Null", "Null/child", "Gone", "Gone/child"}) {
    EXPECT_EQ(call("imap_create_mailbox", R"({"accountId":"folders","path":)" + quoted(path) + "}"), "ok: null");
  }

  json::Value listed = ok_json("imap_list_mailboxes", R"({"accountId":"folders"})");
  std::map<std::string, json::Value> by_path;
  for (const auto& box : listed) by_path[box["path"].get<std::string>()] = box;
  ASSERT_TRUE(by_path.contains("Proj") && by_path.contains("Proj/Sub")) << json::to_text(listed);
  EXPECT_EQ(by_path["Proj/Sub"]["name"], "Sub");
  for (const char* path : {"Proj", "Proj/Sub"}) {
    // The list is flat: "Proj/Sub" is an entry of its own and not a child of "Proj". The total is
    // 0 here although each of the two mailboxes holds a message.
    EXPECT_EQ(by_path[path]["children"], json::Value::array());
    EXPECT_EQ(by_path[path]["total"], 0);
  }
  EXPECT_EQ(call("imap_get_hierarchy_delimiter", R"({"accountId":"folders"})"), "ok: \"/\"");

  // Without `recursive`, or with null, only the named mailbox goes.
  EXPECT_EQ(call("imap_delete_mailbox", R"({"accountId":"folders","path":"Keep"})"), "ok: null");
  EXPECT_EQ(call("imap_delete_mailbox", R"({"accountId":"folders","path":"Null","recursive":null})"), "ok: null");
  EXPECT_EQ(call("imap_delete_mailbox", R"({"accountId":"folders","path":"Gone","recursive":true})"), "ok: null");
  // Moves the mailbox to the top level along with its message, which the steps below find there
  // under UID 1.
  EXPECT_EQ(call("imap_rename_mailbox", R"({"accountId":"folders","from":"Proj/Sub","to":"Sub"})"), "ok: null");
  // Dovecot keeps a parent deleted on its own while it has children; the
  // children are what a recursive delete would have taken.
  std::set<std::string> paths;
  for (const auto& box : ok_json("imap_list_mailboxes", R"({"accountId":"folders"})")) {
    paths.insert(box["path"].get<std::string>());
  }
  for (const char* kept : {"Keep/child", "Null/child", "Sub"}) EXPECT_TRUE(paths.contains(kept)) << kept;
  for (const char* gone : {"Gone", "Gone/child", "Proj/Sub"}) EXPECT_FALSE(paths.contains(gone)) << gone;

  // Sets a flag first so that the next call, which names only "Seen", shows whether flags are
  // added or replaced.
  EXPECT_EQ(
      call("imap_set_flags_batch", R"({"accountId":"folders","mailbox":"Proj","uids":["1"],"flags":["Flagged"]})"),
      "ok: null");
  EXPECT_EQ(call("imap_set_flags", R"({"accountId":"folders","mailbox":"Proj","uid":"1","flags":["Seen"]})"),
            "ok: null");
  json::Value message = ok_json("imap_get_message", R"({"accountId":"folders","mailbox":"Proj","uid":"1"})");
  // "Flagged" is gone, so `imap_set_flags` replaces the whole set.
  EXPECT_EQ(message["flags"], json::Value::array({"Seen"}));

  // Sub already holds message "two" as UID 1, so the copy of "one" becomes UID 2 there.
  EXPECT_EQ(call("imap_copy_messages_batch", R"({"accountId":"folders","mailbox":"Proj","uids":["1"],"target":"Sub"})"),
            "ok: null");
  // Takes "two" out of Sub; in Proj it becomes UID 2, beside "one" with UID 1.
  EXPECT_EQ(call("imap_move_message", R"({"accountId":"folders","mailbox":"Sub","uid":"1","target":"Proj"})"),
            "ok: null");
  // Deletes the copy of "one", and the next call the original. Both end up in Trash, which leaves
  // "two" alone in Proj and Sub empty.
  EXPECT_EQ(call("imap_delete_messages_batch", R"({"accountId":"folders","mailbox":"Sub","uids":["2"]})"), "ok: null");
  EXPECT_EQ(call("imap_delete_message", R"({"accountId":"folders","mailbox":"Proj","uid":"1"})"), "ok: null");
  EXPECT_EQ(ok_json("imap_list_messages", R"({"accountId":"folders","mailbox":"Trash"})").size(), 2u);
  EXPECT_EQ(ok_json("imap_list_messages", R"({"accountId":"folders","mailbox":"Proj"})").size(), 1u);
  EXPECT_EQ(ok_json("imap_list_messages", R"({"accountId":"folders","mailbox":"Sub"})").size(), 0u);
}

TEST_F(MailCommands, UidsThatAreNoNumbersNeverReachTheServer) {
  ScriptedImapPeer peer(script(json::Value::object()));
  add_account("scripted", peer.port(), "user", "secret");
  // One bad uid refuses the whole batch: the valid "5" before it is not moved either, so no batch
  // is left half done.
  EXPECT_EQ(call("imap_move_messages_batch",
                 R"({"accountId":"scripted","mailbox":"INBOX","uids":["5","x7"],"target":"Archive"})"),
            "err: validate: uid `x7` is not a message number");
  EXPECT_EQ(call("imap_set_flags_batch", R"({"accountId":"scripted","mailbox":"INBOX","uids":["1:*"],"flags":[]})"),
            "err: validate: uid `1:*` is not a message number");
  // The peer would have accepted the login, so zero connections means that the uids are checked
  // before a session is even asked for.
  EXPECT_EQ(peer.connections(), 0);
}

}  // namespace
}  // namespace norva::accounts
