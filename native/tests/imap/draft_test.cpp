// Drafts of an external account: the MIME text built with a fixed clock, the
// Drafts candidates, the explanation of a refusal, and saving with replace
// against a real Dovecot with quotas and against the scripted server.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base64.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/ops/draft_mime.hpp"
#include "imap/ops/save_draft.hpp"
#include "support/account.hpp"
#include "support/peers.hpp"
#include "support/read_file.hpp"

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using records::AttachmentData;
using records::SendRequest;
using testing::Account;
using testing::DovecotPeer;
using testing::OtherClient;
using testing::run;
using testing::ScriptedImapPeer;

// One server serves the tests that call this. It is started on the first call and its users are
// added once, inside the initializer. The peer is not deleted, so its mailboxes keep their
// contents from one test to the next and each test here takes a user of its own.
DovecotPeer& dovecot() {
  static DovecotPeer* peer = [] {
    auto* p = new DovecotPeer();
    p->add_user("drafter", "pw");
    // Trash may go beyond the quota, so the user's usage can pass the limit.
    p->add_user("full", "pw", "*:storage=10K userdb_quota_rule2=Trash:storage=+100K");
    // The limit is one message over all mailboxes, so a single message in INBOX leaves no room for
    // a draft in Drafts.
    p->add_user("counted", "pw", "*:messages=1");
    return p;
  }();
  return *peer;
}

// 2023-11-14 22:13:20 UTC and 123456789 ns.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) + 123456789ns;
// The digits are kNow in nanoseconds: 1700000000 seconds followed by the 123456789 ns added to it.
// Changing kNow means changing both boundaries, the Date and the Message-ID below.
const std::string kAlt = "alt_1700000000123456789";
// The stamp is the same, with a second number behind it. That number has to come out the same on
// each run as well, because the whole MIME text is compared with it.
const std::string kMix = "mix_1700000000123456789_15806511856408057227";

SendRequest request() {
  SendRequest r;
  r.from = {"Jane Doe", "jane@example.org"};
  r.to = {{"Bob", "bob@example.org"}, {"", "carol@example.org"}};
  r.cc = {{"Dan", "dan@example.org"}};
  r.bcc = {{"", "eve@example.org"}};
  r.subject = "Hello";
  r.text_body = "Hi";
  r.html_body = "<p>Hi</p>";
  return r;
}

// The defaults are the encoded bodies of request(). Each part opens with "--" and the boundary,
// and the last line has "--" on both sides of it. Empty arguments leave the two parts and their
// headers in place with nothing between the blank line and the next boundary.
std::string alternative_body(const std::string& text_b64 = "SGk=", const std::string& html_b64 = "PHA+SGk8L3A+") {
  return "--" + kAlt + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         text_b64 + "\r\n--" + kAlt +
         "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + html_b64 +
         "\r\n--" + kAlt + "--\r\n";
}

// The header block expected for request(), in the exact order of its lines. Date shows kNow to the
// second in UTC, while Message-ID takes the full nanosecond stamp and the domain of the sender's
// address. Bcc is part of a draft, so those recipients are still there when it is opened again.
std::string headers(const std::string& content_type) {
  return "From: Jane Doe <jane@example.org>\r\nTo: Bob <bob@example.org>, carol@example.org\r\n"
         "Cc: Dan <dan@example.org>\r\nBcc: eve@example.org\r\nSubject: Hello\r\n"
         "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <1700000000123456789.example.org@norva-all>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: " +
         content_type + "\r\n\r\n";
}

// Builds with the fixed clock, so equal requests give equal text. A refusal is recorded as a
// failure and gives "", which lets the calling test go on to its own comparison without reading a
// value that is not there.
std::string build(const SendRequest& r) {
  auto built = build_draft_mime(r, kNow);
  EXPECT_TRUE(built.ok()) << built.error();
  return built.ok() ? *built : "";
}

TEST(DraftMime, AlternativeBodyWithBothPartsAlsoWhenEmpty) {
  EXPECT_EQ(build(request()), headers("multipart/alternative; boundary=\"" + kAlt + "\"") + alternative_body());

  // Empty bodies do not change the structure: no part is left out and the type stays
  // multipart/alternative.
  SendRequest empty = request();
  empty.text_body = "";
  empty.html_body = "";
  EXPECT_EQ(build(empty), headers("multipart/alternative; boundary=\"" + kAlt + "\"") + alternative_body("", ""));
}

TEST(DraftMime, AttachmentsFollowTheAlternativePartInMixed) {
  SendRequest r = request();
  // The text ends in a line break of its own. It must survive next to the break that belongs to
  // the boundary after it, which is why the expected text has inner followed by another "\r\n".
  const std::string inner = "Subject: inner\r\n\r\nbody\r\n";
  // The bytes 0 to 79 include NUL and control characters. They are also long enough to need a
  // second base64 line: 80 bytes make 108 characters, split into 76 and 32.
  std::string eighty(80, '\0');
  for (int i = 0; i < 80; ++i) eighty[i] = static_cast<char>(i);
  // The two attachments differ in the spelling of the type and in content. The first goes out
  // decoded as 8bit, the second stays base64 and keeps its type as written. In the first file name
  // both the quotes and the backslash get a backslash before them; the name with umlauts becomes
  // an encoded word.
  r.attachments = {AttachmentData{"say \"hi\\\".eml", "message/rfc822", base64_encode(inner)},
                   AttachmentData{"Grüße.bin", "Message/RFC822", base64_encode(eighty)}};
  // The alternative part is nested: it closes with its own boundary and ends in a line break, then
  // the "\r\n" that leads into the next mixed boundary follows. Leaving out either break would
  // change the bytes compared below.
  const std::string expected = headers("multipart/mixed; boundary=\"" + kMix + "\"") + "--" + kMix +
                               "\r\nContent-Type: multipart/alternative; boundary=\"" + kAlt + "\"\r\n\r\n" +
                               alternative_body() + "\r\n" + "--" + kMix +
                               "\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n"
                               "Content-Disposition: attachment; filename=\"say \\\"hi\\\\\\\".eml\"\r\n\r\n" +
                               inner + "\r\n--" + kMix +
                               "\r\nContent-Type: Message/RFC822\r\nContent-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: attachment; filename=\"=?UTF-8?B?R3LDvMOfZS5iaW4=?=\"\r\n\r\n"
                               "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
                               "OTo7PD0+P0BBQkNERUZHSElKS0xNTk8=\r\n--" +
                               kMix + "--\r\n";
  EXPECT_EQ(build(r), expected);
}

// Returns the whole line, name included and without its line break, or "(none)". The search asks
// for a line break before the name, so the same word inside another line does not match. The very
// first header has no break before it and is found by the test for a prefix instead.
std::string header_line(const std::string& draft, const std::string& name) {
  size_t at = draft.find("\r\n" + name + ": ");
  if (draft.rfind(name + ": ", 0) == 0)
    at = 0;
  else if (at == std::string::npos)
    return "(none)";
  else
    at += 2;
  // For a match after a break, `at` has already been moved past the two characters of "\r\n", so
  // the next break found is the one that ends this line.
  return draft.substr(at, draft.find("\r\n", at) - at);
}

TEST(DraftMime, HeaderLines) {
  // The first three fields go into the request, the last three are the complete lines expected
  // back.
  struct Case {
    std::string from_name, from_email, subject;
    std::string from_line, subject_line, message_id;
  };
  const std::string id = "Message-ID: <1700000000123456789.";
  // The last part of the Message-ID comes from the address: without an "@" it is "local", with
  // "a@" it is empty, and "a@b@c" gives "b", the piece between the two signs. A "=" or "?" is
  // enough to have a subject encoded, and an empty subject leaves out the line altogether.
  const Case cases[] = {
      {"", "bare@example.org", "plain", "From: bare@example.org", "Subject: plain", id + "example.org@norva-all>"},
      {"Jörg", "nobody", "Grüße", "From: =?UTF-8?B?SsO2cmc=?= <nobody>",
       "Subject: =?UTF-8?B?R3LDvMOfZQ==?=", id + "local@norva-all>"},
      {"A", "a@b@c", "a=b", "From: A <a@b@c>", "Subject: =?UTF-8?B?YT1i?=", id + "b@norva-all>"},
      {"A", "a@", "why?", "From: A <a@>", "Subject: =?UTF-8?B?d2h5Pw==?=", id + "@norva-all>"},
      {"A", "a@x", "", "From: A <a@x>", "(none)", id + "x@norva-all>"},
      // Line breaks in a name or subject from received mail never start a header line.
      {"Eve\r\nBcc: x@y", "a@x", "Re\nX-Evil: 1", "From: =?UTF-8?B?RXZlDQpCY2M6IHhAeQ==?= <a@x>",
       "Subject: =?UTF-8?B?UmUKWC1FdmlsOiAx?=", id + "x@norva-all>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from_email + " / " + c.subject);
    SendRequest r = request();
    r.from = {c.from_name, c.from_email};
    r.subject = c.subject;
    std::string draft = build(r);
    EXPECT_EQ(header_line(draft, "From"), c.from_line);
    EXPECT_EQ(header_line(draft, "Subject"), c.subject_line);
    EXPECT_EQ(header_line(draft, "Message-ID"), c.message_id);
    // Looks for the injected name as a line of its own. For the last case the text would be found
    // here if the break in the subject reached the draft unencoded; for the others it holds
    // trivially.
    EXPECT_EQ(header_line(draft, "X-Evil"), "(none)");
  }
}

TEST(DraftMime, RefusesWhatWouldBreakTheHeaders) {
  // Names and subjects with a line break are encoded, but an address has no such form and is
  // refused. The bad one sits in Bcc, so the check has to cover more than the sender.
  SendRequest bad_address = request();
  bad_address.bcc = {{"", "eve@example.org\r\nX-Evil: 1"}};
  // A lone "\n" without "\r" is already enough for the refusal.
  SendRequest bad_type = request();
  bad_type.attachments = {AttachmentData{"a.txt", "text/plain\nX-Evil: 1", "YQ=="}};
  // A message/rfc822 attachment is decoded while the draft is built, so bad base64 shows up at
  // this point. Just the start of the error is compared, because the rest is the decoder's own
  // text.
  SendRequest bad_inner = request();
  bad_inner.attachments = {AttachmentData{"m.eml", "message/rfc822", "not base64!"}};
  EXPECT_EQ(build_draft_mime(bad_address, kNow).error(), "invalid address: a line break in an e-mail address");
  EXPECT_EQ(build_draft_mime(bad_type, kNow).error(), "invalid attachment: a line break in a content type");
  EXPECT_EQ(build_draft_mime(bad_inner, kNow).error().rfind("attachment decode: ", 0), 0u);
}

TEST(SaveDraft, CandidatesInOrderWithoutRepeats) {
  using V = std::vector<std::string>;
  // The given name comes first and the fixed names follow. "INBOX.Drafts" is one of those too, so
  // it is left out at its usual place and six names remain.
  EXPECT_EQ(draft_candidates("INBOX.Drafts"),
            (V{"INBOX.Drafts", "Drafts", "Entw&APw-rfe", "INBOX/Drafts", "Brouillons", "Bozze"}));
  // Repeats are found without regard to case: "drafts" takes the place of "Drafts" and keeps the
  // spelling it was given.
  EXPECT_EQ(draft_candidates("drafts"),
            (V{"drafts", "Entw&APw-rfe", "INBOX.Drafts", "INBOX/Drafts", "Brouillons", "Bozze"}));
  EXPECT_EQ(draft_candidates("Drafts").size(), 6u);
}

TEST(SaveDraft, QuotaMessages) {
  // Makes a quota answer with an unnamed root and exactly one resource, so each check below shows
  // which resource led to the text.
  auto quota = [](std::string name, uint64_t usage, uint64_t limit) {
    return QuotaData{"", {QuotaResource{std::move(name), usage, limit}}};
  };
  // The excess is the difference of the two figures: 1024 - 1000 = 24 KB.
  EXPECT_EQ(quota_exceeded_message({quota("STORAGE", 1024, 1000)}),
            "Mailbox is full — 1024 KB used of 1000 KB (24 KB over quota). Free up space (empty Trash/Spam or "
            "delete large messages) to save drafts.");
  // Usage equal to the limit already counts as full, since not one more message fits.
  EXPECT_EQ(quota_exceeded_message({quota("MESSAGE", 5, 5)}),
            "Mailbox is full — 5 of 5 messages used. Delete some messages to save drafts.");
  // A limit of 0 is passed over, although 5 is more than 0, and the search goes on to the next
  // answer. A resource that is neither STORAGE nor MESSAGE gets the general wording with its own
  // name.
  EXPECT_EQ(quota_exceeded_message({quota("STORAGE", 5, 0), quota("X-FOLDERS", 9, 3)}),
            "Mailbox quota 'X-FOLDERS' exceeded (9 of 3). Free up space to save drafts.");
  // 999 of 1000 is below the limit and 0 of 0 is passed over, so there is nothing to explain.
  EXPECT_EQ(quota_exceeded_message({quota("STORAGE", 999, 1000), quota("STORAGE", 0, 0)}), std::nullopt);
}

// Reads the log below the data directory of this account, so lines from the accounts of other
// tests do not mix in.
std::string debug_log(const Account& account) {
  return norva::testing::read_file((account.data.path() / "norva" / "imap-cache" / "debug.log").string());
}

// Called before the save, so the directory that debug_log() reads from exists by the time there is
// something to write.
void make_cache_dir(const Account& account) {
  std::filesystem::create_directories(account.data.path() / "norva" / "imap-cache");
}

// Runs the save on the account's threads and hands back its result. Without a replace_uid the
// draft is a new one and nothing is removed.
Result<SavedDraft> save(Account& account, std::optional<std::string> replace_uid = std::nullopt,
                        SendRequest r = request()) {
  return run(account.threads, save_draft(*account.adapter, std::move(r), std::move(replace_uid)));
}

// Asks the server through a second client, so the answer does not depend on what the account under
// test believes. A failed search is recorded and gives an empty list. The mailbox stays selected
// in that session afterwards, which the clean-up in the next test relies on.
std::vector<uint32_t> uids_in(OtherClient& other, const std::string& mailbox) {
  std::vector<uint32_t> uids;
  other.do_([&](ImapSession& s) -> asio::awaitable<void> {
    EXPECT_TRUE((co_await select_mailbox(s, mailbox)).ok());
    auto found = co_await uid_search(s, "ALL");
    EXPECT_TRUE(found.ok());
    if (found.ok()) uids = *found;
  });
  return uids;
}

TEST(SaveDraft, ReplacesTheEarlierDraftOnTheServerAndInTheCache) {
  Account account("acct-drafter", dovecot().port(), "drafter", "pw");
  OtherClient other(account.threads, dovecot().port(), "drafter");
  auto first = save(account);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->mailbox, "Drafts");
  EXPECT_EQ(uids_in(other, "Drafts"), std::vector<uint32_t>{first->uid});

  // A replaceUid that does not count removes nothing.
  for (const char* ignored : {"", "draft-1", "-1"}) {
    // None of these texts is a message number, so the save succeeds and the first draft stays
    // beside the new one: two messages.
    auto kept = save(account, std::string(ignored));
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(uids_in(other, "Drafts").size(), 2u) << ignored;
    // The extra draft is taken away again, so each pass starts from one message and the count of 2
    // holds for all three texts.
    const UidSet drop = UidSet::of(std::vector<uint32_t>(1, kept->uid));
    const std::vector<std::string> deleted = {"\\Deleted"};
    // No SELECT is needed: uids_in() has just selected Drafts in this session, and both commands
    // work on the selected mailbox.
    other.do_([&](ImapSession& s) -> asio::awaitable<void> {
      (void)co_await uid_store(s, drop, "+FLAGS", deleted);
      (void)co_await expunge(s);
    });
  }

  {
    // Puts a row for the first draft into the cache, so that its removal can be seen at the end.
    // The block closes this handle before the next save works with the cache.
    auto db = open_mail_cache("acct-drafter");
    ASSERT_TRUE(db.has_value());
    records::MessageSummary row;
    row.uid = std::to_string(first->uid);
    row.mailbox = "Drafts";
    upsert_cached_messages(*db, "Drafts", {row});
  }
  // Another client's message in the same mailbox stays.
  other.append_to("Drafts", "Subject: other\r\n\r\nx\r\n");
  // UIDs grow with each message added, so the one just appended is the last in the list.
  const uint32_t others = uids_in(other, "Drafts").back();
  // A leading plus sign still counts as a number, in contrast to the "-1" above.
  auto second = save(account, "+" + std::to_string(first->uid));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_GT(second->uid, others);
  // Exactly the named draft is gone. The other client's message lies between the two drafts and
  // shows that the removal is not by position or for the whole mailbox.
  EXPECT_EQ(uids_in(other, "Drafts"), (std::vector<uint32_t>{others, second->uid}));
  auto db = open_mail_cache("acct-drafter");
  // The row of the old draft went with it, and saving did not add a row for the new one.
  EXPECT_TRUE(query_cached_messages(*db, "Drafts", 10).empty());
}

TEST(SaveDraft, AFullMailboxIsExplained) {
  struct Case {
    const char* user;
    const char* mailbox;
    std::string filler;
  };
  // The 12 KiB filler goes to Trash, which may exceed the limit: with its headers it is a little
  // over 12 KB and is reported as 13 of 10. For the second user one tiny message in INBOX reaches
  // the limit of 1.
  const Case cases[] = {{"full", "Trash", std::string(12 * 1024, 'x')}, {"counted", "INBOX", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    Account account(std::string("acct-") + c.user, dovecot().port(), c.user, "pw");
    make_cache_dir(account);
    OtherClient other(account.threads, dovecot().port(), c.user);
    other.append_to(c.mailbox, "Subject: filler\r\n\r\n" + c.filler + "\r\n");
    std::vector<QuotaData> quotas;
    other.do_([&](ImapSession& s) -> asio::awaitable<void> {
      // Asks for the quota of Drafts, the mailbox the save will try, although the filler lies
      // elsewhere. The usage counts for the account as a whole.
      auto answer = co_await get_quota_root(s, "Drafts");
      EXPECT_TRUE(answer.ok());
      if (answer.ok()) quotas = answer->quotas;
    });
    // The expected text is made from the server's own answer. Its start is then held against fixed
    // figures, so a wrong answer cannot make both sides agree unnoticed.
    auto expected = quota_exceeded_message(quotas);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(expected->rfind(std::string(c.user) == "full" ? "Mailbox is full — 13 KB used of 10 KB (3 KB over"
                                                            : "Mailbox is full — 1 of 1 messages used.",
                              0),
              0u)
        << *expected;

    auto saved = save(account);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), *expected);
    std::string log = debug_log(account);
    // "no response" means that the server answered NO, not that it stayed silent. The log has a
    // line for each refused candidate, here checked for the first two, and ends with the
    // explanation that is also returned as the error.
    EXPECT_NE(log.find("[save-draft] APPEND FAIL Drafts: no response: "), std::string::npos) << log;
    EXPECT_NE(log.find("[save-draft] APPEND FAIL Entw&APw-rfe: "), std::string::npos) << log;
    EXPECT_NE(log.find("[save-draft] GIVING UP: " + *expected + "\n"), std::string::npos) << log;
  }
}

// A logged line is a tag, a space and the command. The tag is cut off and the rest must start with
// the verb, which may itself hold a space, as "UID STORE" does. Lines without a space have no tag
// and are passed over. The order of the log is kept.
std::vector<std::string> commands_of(const ScriptedImapPeer& peer, const std::string& verb) {
  std::vector<std::string> out;
  for (const auto& line : peer.log()) {
    size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space + 1, verb.size(), verb) == 0) {
      out.push_back(line.substr(space + 1));
    }
  }
  return out;
}

TEST(SaveDraft, ScriptedRefusalsAndUids) {
  // Every APPEND refused, another quota resource exhausted on INBOX's root.
  ScriptedImapPeer refusing(R"({"replies": {
      "LIST": ["* LIST (\\HasNoChildren \\Drafts) \".\" INBOX.Drafts\nOK done"],
      "APPEND": ["NO [TRYCREATE] no such mailbox"],
      "GETQUOTAROOT": ["NO no quota here", "* QUOTAROOT INBOX \"\"\n* QUOTA \"\" (X-FOLDERS 7 7)\nOK done",
                       "NO no quota here"]}})");
  // The LIST answer marks INBOX.Drafts with \Drafts, which makes it the first candidate. The last
  // answer of a script list is repeated: one APPEND entry refuses all six attempts, and the third
  // quota entry serves every quota question of the second save.
  Account account("acct-scripted", refusing.port(), "user", "secret");
  make_cache_dir(account);
  auto saved = save(account);
  EXPECT_EQ(saved.error(), "Mailbox quota 'X-FOLDERS' exceeded (7 of 7). Free up space to save drafts.");
  std::vector<std::string> appends = commands_of(refusing, "APPEND");
  // Stops the test on any other count, because the loop below reads six entries.
  ASSERT_EQ(appends.size(), 6u);
  const char* order[] = {"INBOX.Drafts", "Drafts", "Entw&APw-rfe", "INBOX/Drafts", "Brouillons", "Bozze"};
  for (size_t i = 0; i < 6; ++i) {
    // The comparison ends at the brace, since the size of the message that follows it is not fixed
    // here.
    EXPECT_EQ(appends[i].rfind(std::string("APPEND \"") + order[i] + "\" (\\Draft) {", 0), 0u) << appends[i];
  }
  // INBOX is asked after the first question was refused, and it has the exhausted resource that
  // the error names.
  EXPECT_EQ(commands_of(refusing, "GETQUOTAROOT"),
            (std::vector<std::string>{"GETQUOTAROOT \"INBOX.Drafts\"", "GETQUOTAROOT \"INBOX\""}));

  // No quota answer at all: the last APPEND error.
  saved = save(account);
  // Both quota questions are now refused, so the text falls back on the server's own words and
  // names the folder found by LIST.
  EXPECT_EQ(saved.error(),
            "Could not save draft: the server refused to store the message in 'INBOX.Drafts' (no response: "
            "[TRYCREATE] no such mailbox). The Drafts folder exists, so this is usually a full mailbox or a "
            "permissions issue.");

  // No APPENDUID: UIDNEXT - 1, and 0 without UIDNEXT; APPENDUID wins over UIDNEXT.
  ScriptedImapPeer plain(R"({"replies": {
      "APPEND": ["OK done", "OK done", "OK [APPENDUID 7 77] done"],
      "SELECT": ["* 3 EXISTS\n* OK [UIDNEXT 42] next\nOK [READ-WRITE] selected",
                 "* 3 EXISTS\nOK [READ-WRITE] selected"]}})");
  Account other("acct-plain", plain.port(), "user", "secret");
  // The first of three saves on this server; each uses the next APPEND answer. It is also the one
  // that passes a UID to replace.
  auto with_next = save(other, "9");
  ASSERT_TRUE(with_next.ok()) << with_next.error();
  // UIDNEXT 42 is the number the next message will get, so the one just stored has 41.
  EXPECT_EQ(with_next->uid, 41u);
  EXPECT_EQ(with_next->mailbox, "Drafts");
  auto without = save(other);
  ASSERT_TRUE(without.ok()) << without.error();
  // The second SELECT answer has no UIDNEXT. The message is stored all the same, so this is a
  // success with the UID unknown.
  EXPECT_EQ(without->uid, 0u);
  auto answered = save(other);
  ASSERT_TRUE(answered.ok()) << answered.error();
  // In "APPENDUID 7 77" the first number is the mailbox's UIDVALIDITY, the second is the message.
  EXPECT_EQ(answered->uid, 77u);
  // One removal for three saves: the two without a replace_uid sent neither STORE nor EXPUNGE.
  EXPECT_EQ(commands_of(plain, "UID STORE"), std::vector<std::string>{"UID STORE 9 +FLAGS (\\Deleted)"});
  EXPECT_EQ(commands_of(plain, "EXPUNGE").size(), 1u);
}

}  // namespace
}  // namespace norva::imap
