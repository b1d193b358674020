/*
 * Checks the JSON form of message summaries and mailbox trees, and the functions that derive a
 * mailbox name, a mailbox type and an attachment flag from server strings. The write tests render
 * a JSON value whose object members come out sorted by name, so expected texts are alphabetical,
 * not in field order. The derivation tests are tables of input and result.
 */
#include "core/records/imap_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/records/imap_listing_derived.hpp"

namespace norva::records {
namespace {

// Unset strings, lists, numbers and flags are still written, as "", [], 0 and false. A sender with
// empty name and email stays in the list as an entry.
TEST(MessageSummaryWrite, AllMembersByNameNeverNull) {
  MessageSummary m;
  m.uid = "4294967295";
  m.mailbox = "INBOX";
  m.from = {{"", ""}};
  EXPECT_EQ(json::to_text(message_summary_to_json({m})),
            R"([{"cc":[],"date":"","flags":[],"from":[{"email":"","name":""}],)"
            R"("has_attachments":false,"mailbox":"INBOX","preview":"","size":0,"subject":"",)"
            R"("to":[],"uid":"4294967295"}])");
}

TEST(MessageSummaryWrite, ListsKeepTheirOrder) {
  MessageSummary a;
  a.uid = "9";
  a.flags = {"Seen", "Flagged"};
  a.to = {{"B", "b@x"}, {"A", "a@x"}};
  // 2^64 - 1 has no exact double, so the digits survive only if the size stays an unsigned 64-bit
  // integer.
  a.size = 18446744073709551615u;
  a.has_attachments = true;
  MessageSummary b;
  b.uid = "3";
  const std::string text = json::to_text(message_summary_to_json({a, b}));
  EXPECT_NE(text.find(R"("flags":["Seen","Flagged"])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("to":[{"email":"b@x","name":"B"},{"email":"a@x","name":"A"}])"), std::string::npos);
  EXPECT_NE(text.find(R"("has_attachments":true,)"), std::string::npos);
  EXPECT_NE(text.find(R"("size":18446744073709551615,)"), std::string::npos);
  // The uids go in as 9 then 3, so sorting messages by uid would fail here.
  EXPECT_LT(text.find(R"("uid":"9")"), text.find(R"("uid":"3")"));
  EXPECT_EQ(json::to_text(message_summary_to_json({})), "[]");
}

TEST(ImapMailboxWrite, ChildrenNestWithTheSameForm) {
  ImapMailbox child{"Archive/2023", "2023", "archive", 0, 0, {}, {}};
  ImapMailbox parent{"Archive", "Archive", "archive", 12, 4294967295u, {child}, {"archive", "marked"}};
  EXPECT_EQ(json::to_text(mailbox_node_to_json({parent})),
            R"([{"attributes":["archive","marked"],"children":[{"attributes":[],"children":[],)"
            R"("mailbox_type":"archive","name":"2023","path":"Archive/2023","total":0,"unseen":0}],)"
            R"("mailbox_type":"archive","name":"Archive","path":"Archive","total":12,)"
            R"("unseen":4294967295}])");
}

// A slash wins over a dot as separator: Work/v1.2 gives v1.2, while INBOX.Work.Q1, having no
// slash, is cut at its last dot. A trailing slash leaves an empty name.
TEST(MailboxDerived, NameIsTheLastLevel) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"Archive/2023", "2023"},
      {"INBOX.Work.Q1", "Q1"},
      {"Work/v1.2", "v1.2"},
      {"a.b/c.d/e", "e"},
      {"Trailing/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mailbox_name(c.path), c.name) << c.path;
}

// A recognised attribute beats the name, so Trash marked junk is junk; haschildren or marked
// decide nothing and leave the choice to the name. Names match in any letter case for INBOX, and
// parent levels count: Archive/2023 is an archive although its last level is 2023. Without its
// attribute, All Mail is a plain folder.
TEST(MailboxDerived, TypeFromAttributesThenFromName) {
  using Attrs = std::vector<std::string>;
  const struct {
    const char* path;
    Attrs attributes;
    const char* type;
  } cases[] = {
      {"INBOX", {}, "inbox"},
      {"InBox", {"haschildren"}, "inbox"},
      {"Archive/2023", {}, "archive"},
      {"Cabinet", {}, "trash"},
      {"Whatever", {"sent"}, "sent"},
      {"Trash", {"noselect", "junk", "trash"}, "junk"},
      {"Starred", {"flagged"}, "important"},
      {"Important", {"important"}, "important"},
      {"[Gmail]/All Mail", {"hasnochildren", "all"}, "all"},
      {"[Gmail]/All Mail", {}, "folder"},
      {"INBOX/Sent Items", {}, "sent"},
      {"Gesendete Objekte", {}, "sent"},
      {"Entwürfe", {}, "drafts"},
      {"Drafts", {}, "drafts"},
      {"Gelöschte Elemente", {}, "trash"},
      {"Deleted Messages", {}, "trash"},
      {"Spam", {}, "junk"},
      {"Junk E-mail", {}, "junk"},
      {"Archiv", {}, "archive"},
      {"Projects", {"marked"}, "folder"},
      // Name rules apply in order: "sent" is tested before "draft".
      {"Sent Drafts", {}, "sent"},
  };
  for (const auto& c : cases) EXPECT_EQ(mailbox_type(c.path, c.attributes), c.type) << c.path;
}

// The media type is compared without regard to case and its parameters are ignored. Only the mixed
// and related forms in this table count as carrying attachments.
TEST(MessageSummaryDerived, HasAttachmentsFromContentType) {
  const struct {
    const char* content_type;
    bool expected;
  } cases[] = {
      {"multipart/mixed; boundary=\"b\"", true},
      {"Multipart/Related; type=\"text/html\"", true},
      {"MULTIPART/MIXED", true},
      {"multipart/alternative", false},
      {"text/plain", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_attachments(c.content_type), c.expected) << c.content_type;
}

}  // namespace
}  // namespace norva::records
