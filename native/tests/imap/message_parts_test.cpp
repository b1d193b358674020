// Reading a fetched message and picking one of its parts, on .eml fixtures:
// the body choice, the attachment rules, attached messages, part content by
// number, and messages built to break the part walk.
#include <gtest/gtest.h>

#include "core/json/utf8.hpp"
#include "imap/ops/message_parts.hpp"
#include "imap/ops/read_message.hpp"
#include "support/hostile_mime.hpp"
#include "support/read_file.hpp"

namespace norva::imap {
namespace {

using records::AttachmentInfo;
using records::InnerEmail;

// NORVA_IMAP_FIXTURES is a macro the build has to define as the fixture directory, without needing
// a trailing slash.
std::string fixture(const std::string& name) {
  return norva::testing::read_file(std::string(NORVA_IMAP_FIXTURES) + "/" + name);
}

// The message as the server would answer "UID ENVELOPE FLAGS BODY.PEEK[]".
FetchData fetched(const std::string& raw) {
  // Subject, date, Bcc and flags are set here and not taken from the raw text, so a test can tell
  // that a value came from the envelope. The subject is an encoded word in which =C3=BC stands for
  // ü.
  FetchData item;
  item.uid = 7;
  item.envelope = Envelope{};
  item.envelope->subject = "=?UTF-8?Q?Quartals=C3=BCbersicht?=";
  item.envelope->date = "Tue, 01 Dec 2026 10:00:00 +0100";
  item.envelope->bcc = std::vector<EnvelopeAddress>{{"Eve", std::nullopt, "eve", "example.org"}};
  item.flags = std::vector<std::string>{"\\Seen", "$Forwarded"};
  // An empty section name is the answer to BODY[], the entire message.
  item.sections.push_back({"", std::nullopt, raw});
  return item;
}

// Leaves the content id, the inline mark and the inner message at their defaults, so a test sets
// only those that its part should have.
AttachmentInfo attachment(std::string id, std::string filename, std::string type, uint64_t size) {
  AttachmentInfo a;
  a.id = std::move(id);
  a.filename = std::move(filename);
  a.content_type = std::move(type);
  a.size = size;
  return a;
}

TEST(MessageReading, EnvelopeFieldsBodiesAndEveryAttachmentRule) {
  const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
  ImapMessageDetail m = message_from_fetch(fetched(fixture("reading.eml")), "INBOX", "+7");
  EXPECT_EQ(m.uid, "+7");  // as the caller gave it
  EXPECT_EQ(m.subject, "Quartalsübersicht");
  // The envelope holds the mailbox and the host apart; they must be joined with an at sign.
  EXPECT_EQ(m.bcc, (std::vector<records::MailAddress>{{"Eve", "eve@example.org"}}));
  // System flags lose their backslash, keywords stay as they are.
  EXPECT_EQ(m.flags, (std::vector<std::string>{"Seen", "$Forwarded"}));
  EXPECT_EQ(m.text_body, "Café au lait, the summary text of this message.");  // latin-1 read as UTF-8
  EXPECT_TRUE(m.headers.empty());

  // Ids number the parts in the order of the walk, counting every part, listed or not. The
  // container takes 2 although it has no content, and the gap at 3 is a part that is not shown as
  // an attachment but keeps its number.
  AttachmentInfo container = attachment("2", "container.bin", "multipart/related", 0);
  // This image has no filename of its own to show, so its content id stands in for one.
  AttachmentInfo logo = attachment("4", "logo@example.org", "image/png", 5);
  logo.content_id = "logo@example.org";
  logo.inline_ = true;
  AttachmentInfo first = attachment("7", "first.bin", "application/octet-stream", 10);
  first.inline_ = true;
  AttachmentInfo forwarded = attachment("9", "forwarded.eml", "message/rfc822", 0);
  // A message without a subject gets the placeholder text.
  forwarded.inner_email = InnerEmail{"(No Subject)",
                                     "Ann Smith <ann@example.org>",
                                     "bob@example.org, Carl <carl@example.org>",
                                     "",
                                     "2026-12-02T08:30:05Z",
                                     "Inner text.",
                                     "Inner text.",
                                     {}};
  AttachmentInfo offset = attachment("10", "offset.eml", "message/rfc822", 0);
  // The same inner text appears twice, first with its angle brackets escaped and then as written.
  // The date keeps its offset of -02:30 and is not converted to UTC.
  offset.inner_email = InnerEmail{"Offset date",
                                  "pat@example.org",
                                  "",
                                  "Quinn <quinn@example.org>",
                                  "2026-12-03T23:15:00-02:30",
                                  "&lt;html&gt;no&lt;/html&gt;",
                                  "<html>no</html>",
                                  {}};
  std::vector<AttachmentInfo> expected = {
      container,
      logo,
      attachment("5", "page.html", "text/html", std::string("<b>été</b>").size()),  // decoded to UTF-8
      attachment("6", "report.pdf", "application/pdf", pdf.size()),                 // filename over name
      first,                                                                        // in either order
      attachment("8", "three.bin", "application/octet-stream", 3),
      forwarded,
      offset,
      attachment("11", "lone-type.img", "image/octet-stream", 3),
      attachment("12", "no-type.dat", "application/octet-stream", 3),
  };
  // Must hold before the loop, which indexes both lists with the same number.
  ASSERT_EQ(m.attachments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    // Attached messages report their raw length; checked apart.
    if (expected[i].inner_email) {
      // Only a lower bound is checked, then the size is set to 0 to match the expected record, so
      // that all other fields can still be compared at once.
      EXPECT_GT(m.attachments[i].size, 100u);
      m.attachments[i].size = 0;
    }
    EXPECT_EQ(m.attachments[i], expected[i]);
  }
}

TEST(MessageReading, TheLongestOfTheFirstTenBodiesWins) {
  ImapMessageDetail m = message_from_fetch(fetched(fixture("bodies.eml")), "INBOX", "7");
  // 100 and 300 bytes: the second; two of 300: the first; the eleventh,
  // longer still, is never looked at.
  EXPECT_EQ(m.text_body, std::string(300, 'b'));
}

TEST(MessagePart, PartsByNumber) {
  const std::string reading = fixture("reading.eml");
  const std::string single = fixture("single.eml");
  struct Case {
    // Points at one of the two strings above, which therefore have to outlive the table.
    const std::string* message;
    std::string part_id;
    Result<std::string> want;
  };
  // Part 0 is the top of the message, so a message with a single part has only 0, and 13 is the
  // first number past the end of the larger one. One leading plus is accepted, two are not. A
  // negative, malformed, empty or overflowing number is invalid, which is a different error from a
  // valid number that matches nothing. "raw" returns the message unchanged.
  const Case cases[] = {
      {&single, "0", std::string("Grüße aus Köln\r\n")},  // a single part's text
      {&single, "1", error("part 1 not found")},
      {&reading, "0", std::string()},  // a container
      {&reading, "2", std::string()},
      {&reading, "9", std::string()},  // an attached message
      {&reading, "8", std::string("abc")},
      {&reading, "+8", std::string("abc")},
      {&reading, "6", std::string("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n")},
      {&reading, "5", std::string("<b>été</b>")},
      {&reading, "13", error("part 13 not found")},
      {&reading, "-1", error("invalid part_id")},
      {&reading, "3a", error("invalid part_id")},
      {&reading, "", error("invalid part_id")},
      {&reading, "+", error("invalid part_id")},
      {&reading, "++3", error("invalid part_id")},
      {&reading, "99999999999999999999999", error("invalid part_id")},
      {&reading, "raw", reading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part_id);
    auto got = message_part_content(*c.message, c.part_id);
    // Both sides must agree on success before either is dereferenced, since a failed result holds
    // no string.
    ASSERT_EQ(got.ok(), c.want.ok()) << (got.ok() ? *got : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error(), c.want.error());
    }
  }
}

TEST(MessagePart, EveryListedAttachmentFetchesItsOwnBytes) {
  const std::string raw = fixture("reading.eml");
  ImapMessageDetail m = message_from_fetch(fetched(raw), "INBOX", "7");
  // Ties the two functions together: an id listed by message_from_fetch must select the same part
  // in message_part_content.
  for (const auto& a : m.attachments) {
    SCOPED_TRACE(a.id);
    auto bytes = message_part_content(raw, a.id);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    // Attached messages are left out because their content comes back empty, while their listed
    // size is the length of the raw message.
    if (!a.inner_email) {
      EXPECT_EQ(bytes->size(), a.size);
    }
  }
}

// Each is read and walked whole, without a crash and without the walk
// recursing past the message's own depth.
TEST(HostileMime, ReadAndWalkedWithoutACrash) {
  const std::string many = testing::many_parts_message(10'000);
  ImapMessageDetail wide = message_from_fetch(fetched(many), "INBOX", "7");
  // The container is part 0, so the 10,000 parts have ids 1 to 10000. Their texts count from zero,
  // which is why id 10000 holds "part 9999".
  ASSERT_EQ(wide.attachments.size(), 10'000u);
  EXPECT_EQ(wide.attachments.back().id, "10000");
  EXPECT_EQ(*message_part_content(many, "10000"), "part 9999");

  const std::string deep = testing::deeply_nested_message(200);
  ImapMessageDetail nested = message_from_fetch(fetched(deep), "INBOX", "7");
  // The 200 levels take the numbers 0 to 199 and the text is part 200, so 201 is the first number
  // not found.
  EXPECT_EQ(nested.text_body, "deep down");
  EXPECT_EQ(*message_part_content(deep, "200"), "deep down");
  EXPECT_EQ(message_part_content(deep, "201").error(), "part 201 not found");

  ImapMessageDetail broken = message_from_fetch(fetched(fixture("broken-boundaries.eml")), "INBOX", "7");
  // Damaged boundaries may cost structure, but a body and the last attachment must still come out.
  EXPECT_FALSE(broken.text_body.empty());
  ASSERT_FALSE(broken.attachments.empty());
  EXPECT_EQ(broken.attachments.back().filename, "cut.bin");

  // Unknown charsets: the answer is valid text, what does not read as UTF-8
  // replaced or dropped.
  const std::string unknown = fixture("unknown-charsets.eml");
  ImapMessageDetail odd = message_from_fetch(fetched(unknown), "INBOX", "7");
  EXPECT_EQ(odd.text_body, "caf\uFFFD \uFFFD bytes");
  ASSERT_EQ(odd.attachments.size(), 1u);
  auto weird = message_part_content(unknown, odd.attachments[0].id);
  EXPECT_TRUE(json::is_valid_utf8(*weird)) << *weird;
  // Listing and fetching have to replace or drop the same bytes, or the size shown would differ
  // from what is delivered.
  EXPECT_EQ(weird->size(), odd.attachments[0].size);
}

}  // namespace
}  // namespace norva::imap
