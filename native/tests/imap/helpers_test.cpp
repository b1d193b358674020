// The helpers the mail operations share, by their tables of cases, and the
// IMAP debug log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "imap/adapter/imap_log.hpp"
#include "imap/helpers/append_date.hpp"
#include "imap/helpers/fetch_fields.hpp"
#include "imap/helpers/header_text.hpp"
#include "imap/helpers/json_quote.hpp"
#include "imap/helpers/mailbox_names.hpp"
#include "support/peers.hpp"

namespace norva::imap {
namespace {

// The type comes from parts of the name, in English and German and in any case. "INBOX" alone is
// the inbox, but below it the rest decides, as in "INBOX/Sent". A name that matches nothing is
// "folder"; "Papierkorb" is one of these, just like "Projects".
TEST(ImapHelpers, MailboxTypeForName) {
  const std::pair<const char*, const char*> cases[] = {
      {"INBOX", "inbox"},     {"Inbox.Archive", "archive"},  {"Papierkorb", "folder"}, {"Entwürfe", "drafts"},
      {"Sent Items", "sent"}, {"Gesendete Objekte", "sent"}, {"Cabinet", "trash"},     {"Deleted Items", "trash"},
      {"Gelöscht", "trash"},  {"[Gmail]/Spam", "junk"},      {"Junk-E-Mail", "junk"},  {"Archiv/2023", "archive"},
      {"Drafts", "drafts"},   {"Projects", "folder"},        {"INBOX/Sent", "sent"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(mailbox_type_for_name(name), type) << name;
}

// An "&" opens a run of base64 over UTF-16 and "-" closes it; "&-" stands for the "&" itself. In
// "&APw-" the letters have the values 0, 15 and 48, whose first 16 bits are 0x00FC, the letter ü.
// A run that does not decode stays in the label exactly as the server wrote it.
TEST(ImapHelpers, DecodeMailboxLabel) {
  const std::pair<const char*, const char*> cases[] = {
      {"Entw&APw-rfe", "Entwürfe"},
      {"R&-D", "R&D"},
      {"A&B", "A&B"},              // no end of the run: as written
      {"&Jjo-!", "\u263a!"},       // ☺
      {"&2D3eAA-", "\U0001F600"},  // a surrogate pair
      {"x&2D0-y", "x&2D0-y"},      // a lone surrogate does not decode
      {"a&***-b", "a&***-b"},      // not base64
      {"&AGEAYgBj-&-&AGQ-", "abc&d"},
      {"Plain/Folder", "Plain/Folder"},
      {"&ZeVnLIqe-", "\u65e5\u672c\u8a9e"},  // 日本語
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(decode_mailbox_label(name), label) << name;
}

// Differs from the label helper in one point: a closed run that does not decode disappears, so
// "x&2D0-y" gives "xy" here and stays whole there. An "&" without an end is kept by both.
TEST(ImapHelpers, DecodeMailboxNameDropsBrokenRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"Gel&APY-scht", "Gelöscht"}, {"R&-D", "R&D"}, {"A&B", "A&B"}, {"x&2D0-y", "xy"}, {"a&***-b", "ab"},
      {"&Jjo-!", "\u263a!"},        {"", ""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(decode_mailbox_name(name), text) << name;
}

// Each name must come back unchanged from the decoder. Neighbouring characters outside ASCII share
// one run, as the three in "&ZeVnLIqe-" do, while plain characters such as "/" stay as they are.
TEST(ImapHelpers, EncodeMailboxNameRoundTrips) {
  const std::pair<const char*, const char*> cases[] = {
      {"Entwürfe", "Entw&APw-rfe"},
      {"R&D", "R&-D"},
      {"INBOX/Drafts", "INBOX/Drafts"},
      {"\u65e5\u672c\u8a9e", "&ZeVnLIqe-"},
      {"a\U0001F600b", "a&2D3eAA-b"},  // a surrogate pair in one run
      {"", ""},
  };
  for (const auto& [text, name] : cases) {
    EXPECT_EQ(encode_mailbox_name(text), name) << text;
    // Decodes the expected name rather than the encoder's result, so a mistake in the encoder does
    // not show up a second time here.
    EXPECT_EQ(decode_mailbox_name(name), text) << name;
  }
}

TEST(ImapHelpers, HeaderWordsAndAddressLines) {
  // The text is encoded as a whole as soon as one character calls for it. "=" and "?" are among
  // these because they are the marks an encoded word is made of; a space alone is not.
  const std::pair<const char*, const char*> words[] = {
      {"", ""},
      {"Jane Doe", "Jane Doe"},
      {"Jörg", "=?UTF-8?B?SsO2cmc=?="},
      {"a=b", "=?UTF-8?B?YT1i?="},
      {"why?", "=?UTF-8?B?d2h5Pw==?="},
      {"Eve\r\nBcc: x@y", "=?UTF-8?B?RXZlDQpCY2M6IHhAeQ==?="},  // never a header line of its own
      {"a\nb", "=?UTF-8?B?YQpi?="},
  };
  for (const auto& [text, encoded] : words) EXPECT_EQ(encode_header_word(text), encoded) << text;

  // The entry without a name is written as the bare address, without angle brackets. An empty list
  // gives an empty text and no stray separator.
  std::vector<records::MailAddress> list = {{"Jane", "j@x.example"}, {"", "b@y.example"}, {"Jörg", "j@z.example"}};
  EXPECT_EQ(format_mailbox_address(list), "Jane <j@x.example>, b@y.example, =?UTF-8?B?SsO2cmc=?= <j@z.example>");
  EXPECT_EQ(format_mailbox_address({}), "");

  // An encoded word may stand next to plain text, whose space is kept. The charset it names is
  // converted, so Andr=E9 in ISO-8859-1 comes out as UTF-8. Text that merely begins like an
  // encoded word is returned as it is.
  const std::pair<const char*, const char*> decoded[] = {
      {"=?UTF-8?B?SsO2cmc=?= Muster", "Jörg Muster"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "André Pirard"},
      {"plain text", "plain text"},
      {"=?broken", "=?broken"},
  };
  for (const auto& [text, out] : decoded) EXPECT_EQ(decode_header_text(text), out) << text;

  // The surrounding quotes are part of the result, so callers must not add their own.
  EXPECT_EQ(json_quote(R"(a "b" \c)"), R"("a \"b\" \\c")");
}

TEST(ImapHelpers, WrapTextLines) {
  std::string s152(152, 'A');
  // 152 characters are two full lines with one break between them. No break follows the last line,
  // so the caller has to add one where it needs it.
  EXPECT_EQ(wrap_text_lines(s152), std::string(76, 'A') + "\r\n" + std::string(76, 'A'));
  EXPECT_EQ(wrap_text_lines(""), "");
  // The edge itself: 76 characters fit without a break, and the 77th starts a new line.
  EXPECT_EQ(wrap_text_lines(std::string(76, 'x')), std::string(76, 'x'));
  EXPECT_EQ(wrap_text_lines(std::string(77, 'x')), std::string(76, 'x') + "\r\nx");
  // An "ö" takes two bytes in UTF-8, so 76 of them are 152 bytes. Counting bytes would put the
  // break after 38 characters.
  std::string umlauts;
  for (int i = 0; i < 77; ++i) umlauts += "ö";
  std::string expected;
  for (int i = 0; i < 76; ++i) expected += "ö";
  EXPECT_EQ(wrap_text_lines(umlauts), expected + "\r\nö");  // characters, not bytes
}

TEST(ImapHelpers, AppendInternalDate) {
  // Adds the blank line that ends the headers and a short body, so that each case needs to give
  // just its header lines.
  auto msg = [](const std::string& header) { return header + "\r\n\r\nbody\r\n"; };
  struct Case {
    std::string raw;
    std::optional<std::string> date;
  };
  // A date that is found comes back quoted, in the form APPEND takes: the day with two digits,
  // missing seconds as 00, the year 98 as 1998 and zone names as offsets, such as EST as -0500. A
  // weekday is optional but must fit the date. Whatever cannot be read gives no date instead of a
  // guess.
  const Case cases[] = {
      {msg("Subject: x\r\nDate: Tue, 1 Dec 2026 10:00:00 +0100"), "\"01-Dec-2026 10:00:00 +0100\""},
      {msg("DATE: 5 Jan 2026 23:59 -0830"), "\"05-Jan-2026 23:59:00 -0830\""},
      {msg("date: Thu, 31 Dec 98 08:15:30 GMT"), "\"31-Dec-1998 08:15:30 +0000\""},
      {msg("Date: Mon, 29 Feb 2024 12:00:00 EST (Eastern)"), std::nullopt},  // 29 Feb 2024 was a Thursday
      {msg("Date: Thu, 29 Feb 2024 12:00:00 EST (Eastern)"), "\"29-Feb-2024 12:00:00 -0500\""},
      {msg("Date: Wed,\r\n 2 Dec 2026\r\n\t07:08:09 +0000"), "\"02-Dec-2026 07:08:09 +0000\""},  // folded
      {"Date: 2 Dec 2026 07:08:09 +0000\n\nbody", "\"02-Dec-2026 07:08:09 +0000\""},
      {msg("Date: 30 Feb 2026 10:00:00 +0000"), std::nullopt},
      {msg("Date: yesterday"), std::nullopt},
      {msg("Subject: no date"), std::nullopt},
      {"Subject: x\r\n\r\nDate: 1 Dec 2026 10:00:00 +0000\r\n", std::nullopt},  // in the body
      {msg("Date: 1 Dec 2026 10:00:00 +0000\r\nX: \xff"), std::nullopt},        // not UTF-8
      {msg("X-Date: 1 Dec 2026 10:00:00 +0000"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(append_internal_date(c.raw), c.date) << c.raw;
  // Only the first 8 KiB are read.
  std::string late = "X: " + std::string(9000, 'a') + "\r\nDate: 1 Dec 2026 10:00:00 +0000\r\n\r\n";
  // The filler line alone is longer than 8192 bytes, so the Date line lies beyond the part that is
  // read, although it is still a header.
  EXPECT_EQ(append_internal_date(late), std::nullopt);
}

TEST(ImapHelpers, EnvelopeAddressesAndFlagNames) {
  // Sets the name, mailbox and host; the second field of the address stays empty in all cases.
  auto address = [](std::optional<std::string> name, std::optional<std::string> mailbox,
                    std::optional<std::string> host) {
    return EnvelopeAddress{std::move(name), std::nullopt, std::move(mailbox), std::move(host)};
  };
  // Seven entries go in and five come out, because the two that mark the start and end of a group
  // have no full address.
  AddressList list = std::vector<EnvelopeAddress>{
      address("Doe, John", "john", "example.org"),
      address("john@example.org", "john", "example.org"),
      address("=?UTF-8?Q?J=C3=B6rg?= \"the\" <boss>", "joerg", "example.org"),
      address(std::nullopt, "team", std::nullopt),  // group start
      address("  spaced\t\tout  ", "s", ""),
      address(std::nullopt, std::nullopt, std::nullopt),  // group end
      address(std::string("bad \xff byte"), "b", "x.example"),
  };
  // Commas, quotes and angle brackets are dropped from names and runs of white space become one
  // space. A name that just repeats the address becomes empty. An empty host leaves the mailbox
  // alone, without "@". The byte that is not UTF-8 turns into the three bytes of U+FFFD.
  std::vector<records::MailAddress> expected = {
      {"Doe John", "john@example.org"},         {"", "john@example.org"},
      {"Jörg the boss", "joerg@example.org"},   {"spaced out", "s"},
      {"bad \xEF\xBF\xBD byte", "b@x.example"},
  };
  EXPECT_EQ(envelope_addresses(list), expected);
  // A header that is absent altogether gives an empty list, the same as one without addresses.
  EXPECT_TRUE(envelope_addresses(std::nullopt).empty());

  // System flags lose the backslash and get one fixed spelling, whatever the case the server used:
  // "\answered" becomes "Answered". "\*" has a name of its own, and keywords pass through
  // unchanged. The order stays that of the server.
  std::vector<std::string> flags = {"\\Seen",   "\\answered", "\\Flagged",  "\\Deleted", "\\Draft",
                                    "\\Recent", "\\*",        "$Forwarded", "Work"};
  std::vector<std::string> names = {"Seen",   "Answered",  "Flagged",    "Deleted", "Draft",
                                    "Recent", "MayCreate", "$Forwarded", "Work"};
  EXPECT_EQ(fetch_flag_names(flags), names);
}

TEST(ImapLog, AppendsStampedLinesWithoutFollowingLinks) {
  // The first directory is where the log goes normally, the second is the user's own, used when
  // the file in the first cannot be trusted.
  testing::TempDir shared, own;
  imap_log_in(shared.path(), own.path(), "[get_message] INBOX/7: first");
  // The second call must add to the file and not start it anew; both lines are read back below.
  imap_log_in(shared.path(), own.path(), "second");
  auto file = shared.path() / "norva-all-imap.log";
  std::ifstream in(file);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  // regex_match has to fit the whole line, so nothing may stand before the time stamp or after the
  // text.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[get_message\] INBOX/7: first)")))
      << first;
  EXPECT_TRUE(std::regex_match(second, std::regex(R"(\[\d\d:\d\d:\d\d\.\d{3}\] second)"))) << second;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write, and nobody else has access,
  // since mail data can end up in the log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted under the name is not followed: the line goes to the
  // user's own directory and the link's target stays untouched.
  testing::TempDir planted, fallback;
  // The target has contents of its own, so a line written through the link would show.
  auto target = planted.path() / "target";
  std::ofstream(target) << "precious\n";
  std::filesystem::create_symlink(target, planted.path() / "norva-all-imap.log");
  imap_log_in(planted.path(), fallback.path(), "redirected");
  std::ifstream kept(target);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "precious");
  // The line is not lost: the file in the second directory has been created for it.
  EXPECT_TRUE(std::filesystem::exists(fallback.path() / "norva-all-imap.log"));

  // Another user's file under the name is not written either.
  if (geteuid() == 0) {
    testing::TempDir foreign, mine;
    auto theirs = foreign.path() / "norva-all-imap.log";
    // The file starts empty. Its size is compared with 0 below, which catches even a single byte
    // written to it.
    std::ofstream(theirs) << "";
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    imap_log_in(foreign.path(), mine.path(), "not theirs");
    EXPECT_EQ(std::filesystem::file_size(theirs), 0u);
    EXPECT_TRUE(std::filesystem::exists(mine.path() / "norva-all-imap.log"));
  }
}

}  // namespace
}  // namespace norva::imap
