// vCard 3.0 writing and reading of external address books' contacts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dav/vcard.hpp"

namespace norva::dav {
namespace {

using records::CardDavContact;
using records::LabeledValue;
using records::PostalAddress;

// A card does not carry its address book, so the parser is given this URL and puts it into
// addressbook_id.
constexpr const char* kBook = "https://dav.example.org/alice/book/";

// Each line passed in must end in CRLF, as END:VCARD is appended directly.
std::string card(const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n"; }

// The least a contact needs for these tests. Everything else stays at its default, so a case shows
// the effect of the one field it changes.
CardDavContact named(const std::string& full_name) {
  CardDavContact c;
  c.uid = "u1";
  c.full_name = full_name;
  return c;
}

// A card that fails to parse is reported with its text, and an empty contact is returned so that
// the caller's checks can still run.
CardDavContact parsed(const std::string& text) {
  auto contact = parse_vcard(text, kBook);
  EXPECT_TRUE(contact.has_value()) << text;
  return contact.value_or(CardDavContact{});
}

// Every field in use, with names beyond ASCII and a note long enough to fold.
CardDavContact full_contact() {
  CardDavContact c;
  c.uid = "6f1c2e4a-0b7d-4c55-9a3e-2d8f1b6c7e90";
  c.addressbook_id = kBook;
  c.full_name = "Zoë Łukasiewicz-Ångström";
  c.first_name = "Zoë";
  c.last_name = "Łukasiewicz-Ångström";
  c.middle_name = "Maria";
  c.name_prefix = "Dr.";
  c.name_suffix = "PhD";
  c.nickname = "Zo";
  c.emails = {{"home", "zoe@example.org"}, {"work", "z.lukasiewicz@example.com"}};
  c.phones = {{"work,voice", "+48 22 123 45 67"}, {"cell", "+48 600 000 000"}};
  c.urls = {{"", "https://example.org/~zoe"}};
  c.impps = {{"xmpp", "zoe@jabber.example"}};
  // The comma here, the line break in the street and the semicolon in the note each need escaping
  // in the card.
  c.organization = "Kraków Instruments, Ltd";
  c.department = "Research & Development";
  c.title = "Principal Engineer";
  c.addresses = {{"home", "ul. Długa 5\nm. 3", "Kraków", "Małopolska", "31-147", "Poland"}};
  c.birthday = "1985-04-12";
  c.anniversary = "2010-06-19";
  c.notes = "Met at the Łódź conference; prefers e-mail, never calls after 20:00.\nSpeaks Polish, Swedish and 日本語.";
  c.categories = {"Friends", "Climbing"};
  c.x509_base64 = "MIIBszCCAV2gAwIBAgIJAKZ7";
  c.photo = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";
  return c;
}

// Lines fold at 75 bytes, not characters. The first NOTE line has 72 characters, but Ł, ó and ź
// take two bytes each, which makes 75. The first PHOTO line is 26 bytes of name and parameters
// plus 49 of data. The order of the lines is part of the expectation too.
const char* const kGolden = "BEGIN:VCARD\r\n"
                            "VERSION:3.0\r\n"
                            "PRODID:-//norva//norva-all//EN\r\n"
                            "UID:6f1c2e4a-0b7d-4c55-9a3e-2d8f1b6c7e90\r\n"
                            "FN:Zoë Łukasiewicz-Ångström\r\n"
                            "N:Łukasiewicz-Ångström;Zoë;Maria;Dr.;PhD\r\n"
                            "NICKNAME:Zo\r\n"
                            "ORG:Kraków Instruments\\, Ltd;Research & Development\r\n"
                            "TITLE:Principal Engineer\r\n"
                            "NOTE:Met at the Łódź conference\\; prefers e-mail\\, never calls after 20:\r\n"
                            " 00.\\nSpeaks Polish\\, Swedish and 日本語.\r\n"
                            "BDAY:1985-04-12\r\n"
                            "ANNIVERSARY:2010-06-19\r\n"
                            "CATEGORIES:Friends,Climbing\r\n"
                            "EMAIL;TYPE=HOME:zoe@example.org\r\n"
                            "EMAIL;TYPE=WORK:z.lukasiewicz@example.com\r\n"
                            "TEL;TYPE=WORK,VOICE:+48 22 123 45 67\r\n"
                            "TEL;TYPE=CELL:+48 600 000 000\r\n"
                            "URL:https://example.org/~zoe\r\n"
                            "IMPP:xmpp:zoe@jabber.example\r\n"
                            "ADR;TYPE=HOME:;;ul. Długa 5\\nm. 3;Kraków;Małopolska;31-147;Poland\r\n"
                            "KEY;ENCODING=B;TYPE=X509:MIIBszCCAV2gAwIBAgIJAKZ7\r\n"
                            "PHOTO;ENCODING=B;TYPE=PNG:iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAD\r\n"
                            " UlEQVR42mNk\r\n"
                            "END:VCARD\r\n";

TEST(VCard, GoldenCardOfEveryFieldAndBack) {
  CardDavContact contact = full_contact();
  std::string text = build_vcard(contact);
  EXPECT_EQ(text, kGolden);

  auto back = parse_vcard(text, kBook);
  ASSERT_TRUE(back.has_value());
  // Parsing keeps the source text in vcard_raw, which the contact built by hand lacks, so it is
  // filled in before the comparison of all fields.
  contact.vcard_raw = text;
  EXPECT_EQ(*back, contact);
}

TEST(VCard, Writing) {
  // The change is applied to a contact named Ann. The expected text stops before END:VCARD, which
  // the loop adds.
  struct Case {
    const char* what;
    std::function<void(CardDavContact&)> change;
    std::string expected;
  };
  const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//norva//norva-all//EN\r\nUID:u1\r\nFN:Ann\r\n";
  // N is written even when no name part is known, so every case expects this line.
  const std::string no_name = "N:;;;;\r\n";
  const Case cases[] = {
      {"only a full name", [](CardDavContact&) {}, head + no_name},
      {"department alone", [](CardDavContact& c) { c.department = "Sales"; }, head + no_name + "ORG:;Sales\r\n"},
      {"organisation alone", [](CardDavContact& c) { c.organization = "ACME"; }, head + no_name + "ORG:ACME\r\n"},
      {"empty dates",
       [](CardDavContact& c) {
         // A date that is present but empty writes no line, the same as an absent one.
         c.birthday = "";
         c.anniversary = "";
       },
       head + no_name},
      {"empty values keep their lines",
       [](CardDavContact& c) {
         // Unlike the dates, list entries are written even when their value is empty, and an empty
         // label adds no TYPE parameter.
         c.emails = {{"", ""}};
         c.phones = {{"", ""}};
         c.impps = {{"", ""}};
       },
       head + no_name + "EMAIL:\r\nTEL:\r\nIMPP:\r\n"},
      {"IM address forms",
       [](CardDavContact& c) {
         // A value that already has a scheme is kept and its label dropped, so xmpp with sip:a@b
         // gives sip:a@b. Otherwise the label becomes the scheme, and without a label the value
         // stands alone.
         c.impps = {{"xmpp", "sip:a@b"}, {"skype", "ann.k"}, {"", "plain"}};
       },
       head + no_name + "IMPP:sip:a@b\r\nIMPP:skype:ann.k\r\nIMPP:plain\r\n"},
      {"a key's breaks and spaces go", [](CardDavContact& c) { c.x509_base64 = "MII B\r\nCC"; },
       head + no_name + "KEY;ENCODING=B;TYPE=X509:MIIBCC\r\n"},
      {"a note with a line break", [](CardDavContact& c) { c.notes = "one\r\ntwo"; },
       head + no_name + "NOTE:one\\ntwo\r\n"},
  };
  for (const auto& c : cases) {
    CardDavContact contact = named("Ann");
    c.change(contact);
    EXPECT_EQ(build_vcard(contact), c.expected + "END:VCARD\r\n") << c.what;
  }

  // "FN:" and 72 letters fill the 75 bytes of the first line. The other 28 follow after a line
  // break and one space.
  std::string long_name(100, 'x');
  std::string text = build_vcard(named(long_name));
  EXPECT_NE(text.find("FN:" + long_name.substr(0, 72) + "\r\n " + long_name.substr(72) + "\r\n"), std::string::npos);
}

TEST(VCard, Reading) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void(const CardDavContact&)> check;
  };
  // Each text is a full card, and its check looks only at the fields the case is about. NICKNAME
  // is cut at the first comma even if a backslash precedes it, so the backslash stays in the
  // result. A name with a group prefix, such as item1.EMAIL, is not taken for EMAIL.
  const Case cases[] = {
      {"a line break in a note", card("FN:A\r\nNOTE:one\\ntwo\\, three\r\n"),
       [](const CardDavContact& c) { EXPECT_EQ(c.notes, "one\ntwo, three"); }},
      {"the full name from the given and family name", card("N:Kowalska;Anna;;;\r\n"),
       [](const CardDavContact& c) {
         // Two fallbacks follow each other here: N supplies the full name, and that name then
         // supplies the missing uid.
         EXPECT_EQ(c.full_name, "Anna Kowalska");
         EXPECT_EQ(c.uid, "Anna Kowalska");
       }},
      {"the uid from the full name", card("FN:Anna K\r\n"),
       [](const CardDavContact& c) { EXPECT_EQ(c.uid, "Anna K"); }},
      {"TYPE lists lower-cased", card("FN:A\r\nTEL;TYPE=WORK,VOICE:+1\r\nEMAIL;type=\"Home\":a@b\r\n"),
       [](const CardDavContact& c) {
         // Labels are compared in lower case whatever the card used, and quotes around a parameter
         // value are removed.
         EXPECT_EQ(c.phones, (std::vector<LabeledValue>{{"work,voice", "+1"}}));
         EXPECT_EQ(c.emails, (std::vector<LabeledValue>{{"home", "a@b"}}));
       }},
      {"a quoted parameter with ':' and ';'", card("FN:A\r\nEMAIL;X-LABEL=\"a:b;c\";TYPE=work:x@y\r\n"),
       [](const CardDavContact& c) {
         // The value starts at the first colon outside quotes. Cutting at the one within "a:b;c"
         // would lose the TYPE and spoil the address.
         EXPECT_EQ(c.emails, (std::vector<LabeledValue>{{"work", "x@y"}}));
       }},
      {"an escaped comma splits a nickname", card("FN:A\r\nNICKNAME:Bob\\,Rob,Bobby\r\n"),
       [](const CardDavContact& c) { EXPECT_EQ(c.nickname, "Bob\\"); }},
      {"a group prefix matches nothing", card("FN:A\r\nitem1.EMAIL:x@y\r\nitem1.X-ABLABEL:Other\r\n"),
       [](const CardDavContact& c) { EXPECT_TRUE(c.emails.empty()); }},
      {"before BEGIN and after END nothing counts",
       "FN:Before\r\nEMAIL:early@x\r\n" + card("FN:A\r\n") + "EMAIL:late@x\r\nBEGIN:VCARD\r\nFN:Second\r\n",
       [](const CardDavContact& c) {
         // Reading stops at the first END:VCARD, so a second card in the same text does not
         // override the first.
         EXPECT_EQ(c.full_name, "A");
         EXPECT_TRUE(c.emails.empty());
       }},
      {"later single values win, lists append",
       card("FN:A\r\nFN:B\r\nCATEGORIES:x\r\nCATEGORIES: a , ,b\\,c\r\nEMAIL:1\r\nEMAIL:2\r\n"),
       [](const CardDavContact& c) {
         EXPECT_EQ(c.full_name, "B");
         // The second CATEGORIES line replaces the first, so x is gone. Its entries are trimmed
         // and blank ones dropped, and the escaped comma splits like any other, which leaves the
         // backslash on b.
         EXPECT_EQ(c.categories, (std::vector<std::string>{"a", "b\\", "c"}));
         EXPECT_EQ(c.emails.size(), 2u);
       }},
      {"short N, ORG and ADR", card("FN:A\r\nN:Doe\r\nORG:ACME\r\nADR;TYPE=WORK:;;Main St 1;Town\r\n"),
       [](const CardDavContact& c) {
         // Components missing at the end of a structured value read as empty. In ADR the first two
         // are skipped, so the street is the third.
         EXPECT_EQ(c.last_name, "Doe");
         EXPECT_EQ(c.first_name, "");
         EXPECT_EQ(c.department, "");
         EXPECT_EQ(c.addresses, (std::vector<PostalAddress>{{"work", "Main St 1", "Town", "", "", ""}}));
       }},
      {"IM addresses", card("FN:A\r\nIMPP:XMPP:a@b\r\nIMPP;TYPE=home:sip:x\r\nIMPP:plain\r\n"),
       [](const CardDavContact& c) {
         // The scheme is cut from the value and, in lower case, serves as the label unless TYPE
         // gives one: home wins over sip.
         EXPECT_EQ(c.impps, (std::vector<LabeledValue>{{"xmpp", "a@b"}, {"home", "x"}, {"", "plain"}}));
       }},
      {"dates unchanged, absent ones absent", card("FN:A\r\nBDAY:--0412\r\n"),
       [](const CardDavContact& c) {
         // A date without a year passes through as text. An absent date is nullopt, which differs
         // from an empty string.
         EXPECT_EQ(c.birthday, "--0412");
         EXPECT_EQ(c.anniversary, std::nullopt);
       }},
      {"lower-case names and folded lines", card("fn:Ann\r\n Marie\r\nuid:x1\r\n"),
       [](const CardDavContact& c) {
         // Unfolding removes the line break and the one space after it, so no space is left
         // between Ann and Marie.
         EXPECT_EQ(c.full_name, "AnnMarie");
         EXPECT_EQ(c.uid, "x1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardDavContact contact = parsed(c.text);
    // These two hold for every case. The raw text is the whole input, including lines before BEGIN
    // and after END.
    EXPECT_EQ(contact.addressbook_id, kBook);
    EXPECT_EQ(contact.vcard_raw, c.text);
    c.check(contact);
  }
}

TEST(VCard, CardsWithoutAUsableName) {
  // A family name alone does not make a full name, and a UID does not stand in for one. Text
  // without BEGIN:VCARD holds no card at all.
  const std::string texts[] = {
      card("N:Kowalska;;;;\r\nEMAIL:a@b\r\n"),
      card("FN:\r\nUID:x\r\n"),
      "FN:No card here\r\n",
      "",
  };
  for (const auto& text : texts) EXPECT_FALSE(parse_vcard(text, kBook).has_value()) << text;
}

TEST(VCard, PhotoAndKeyForms) {
  struct WriteCase {
    const char* photo;
    const char* line;       // empty: no PHOTO line
    const char* read_back;  // the photo that reading the card gives
  };
  // Only base64 data URIs and http or https links can be written. Other forms leave the PHOTO line
  // out, so the photo reads back empty.
  const WriteCase writes[] = {
      {"data:image/png;base64,iVBO", "PHOTO;ENCODING=B;TYPE=PNG:iVBO", "data:image/png;base64,iVBO"},
      {"data:image/jpeg;base64,/9j/", "PHOTO;ENCODING=B;TYPE=JPEG:/9j/", "data:image/jpeg;base64,/9j/"},
      {"https://example.org/a.jpg", "PHOTO;VALUE=URI:https://example.org/a.jpg", "https://example.org/a.jpg"},
      {"http://example.org/a.jpg", "PHOTO;VALUE=URI:http://example.org/a.jpg", "http://example.org/a.jpg"},
      {"data:image/png", "", ""},
      {"ftp://example.org/a.jpg", "", ""},
  };
  for (const auto& w : writes) {
    CardDavContact contact = named("A");
    contact.photo = w.photo;
    std::string text = build_vcard(contact);
    size_t at = text.find("PHOTO");
    // Takes the text up to the next line break, which is the whole property because none of these
    // lines is long enough to fold.
    std::string line = at == std::string::npos ? "" : text.substr(at, text.find("\r\n", at) - at);
    EXPECT_EQ(line, w.line) << w.photo;
    EXPECT_EQ(parsed(text).photo, w.read_back) << w.photo;
  }

  struct ReadCase {
    const char* lines;
    const char* photo;
    const char* key;
  };
  // Without a TYPE the image counts as JPEG, and image/GIF is reduced to gif. Spaces inside the
  // data go after unfolding, so "R0lG", "OD" and "lh" join to R0lGODlh. For a key, the prefix of a
  // data URI is removed, and a plain value without ENCODING leaves the earlier key in place.
  const ReadCase reads[] = {
      {"PHOTO;ENCODING=b;TYPE=image/GIF:R0lG\r\n OD lh\r\n", "data:image/gif;base64,R0lGODlh", ""},
      {"PHOTO;ENCODING=BASE64:/9j/\r\n", "data:image/jpeg;base64,/9j/", ""},
      {"PHOTO:data:image/png;base64,AAAA\r\n", "data:image/png;base64,AAAA", ""},
      {"PHOTO;VALUE=URI:https://x/y.png\r\n", "https://x/y.png", ""},
      {"PHOTO:https://x/1.png\r\nPHOTO:AAAA\r\n", "https://x/1.png", ""},  // an unusable form keeps the earlier
      {"KEY:data:application/pkcs8;base64, MIIB \r\n", "", "MIIB"},
      {"KEY;ENCODING=b;TYPE=X509:MII B\r\n CC\r\n", "", "MIIBCC"},
      {"KEY;ENCODING=b:MIIB\r\nKEY;TYPE=X509:plain\r\n", "", "MIIB"},
  };
  for (const auto& r : reads) {
    CardDavContact contact = parsed(card(std::string("FN:A\r\n") + r.lines));
    EXPECT_EQ(contact.photo, r.photo) << r.lines;
    EXPECT_EQ(contact.x509_base64, r.key) << r.lines;
  }
}

// A line break inside a value would end its property and start another. The fields set here are
// written without escaping, so the writer has to drop the breaks, and the rest of the text stays
// in the same line.
TEST(VCard, ValuesWrittenUnescapedCannotAddLines) {
  CardDavContact contact = named("Ann");
  contact.uid = "u1\r\nEND:VCARD";
  // Semicolons, quotes and colons delimit parameters, so they are dropped from a label along with
  // the breaks: this one becomes HOMEX=1.
  contact.emails = {{"home;X=\"1\":\r\n", "a@b\r\nFN:Evil"}};
  contact.phones = {{"cell", "+1\n"}};
  contact.urls = {{"", "https://x/\r\nNOTE:n"}};
  // The label's own colon is dropped and one is put between label and value, which gives
  // xmppX:ann.
  contact.impps = {{"xmpp\r\nX:", "ann"}};
  contact.birthday = "2000-01-01\r\nBDAY:1999";
  // This is not an empty string, so the line is written, although nothing is left of its value.
  contact.anniversary = "\n";
  contact.addresses = {{"work\r\n", "Main 1", "", "", "", ""}};
  contact.photo = "https://x/p.jpg\r\nEND:VCARD";

  const std::string text = build_vcard(contact);
  EXPECT_EQ(text, "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//norva//norva-all//EN\r\n"
                  "UID:u1END:VCARD\r\nFN:Ann\r\nN:;;;;\r\nBDAY:2000-01-01BDAY:1999\r\nANNIVERSARY:\r\n"
                  "EMAIL;TYPE=HOMEX=1:a@bFN:Evil\r\nTEL;TYPE=CELL:+1\r\nURL:https://x/NOTE:n\r\nIMPP:xmppX:ann\r\n"
                  "ADR;TYPE=WORK:;;Main 1;;;;\r\nPHOTO;VALUE=URI:https://x/p.jpgEND:VCARD\r\nEND:VCARD\r\n");

  contact = named("Ann");
  // The image type runs up to ";base64,", so the earlier semicolon does not end it. Stripped of
  // breaks and delimiters it becomes PNGXY, and the data is joined to AAAA.
  contact.photo = "data:image/p\r\nng;x\":y;base64,AA\r\nAA";
  EXPECT_NE(build_vcard(contact).find("PHOTO;ENCODING=B;TYPE=PNGXY:AAAA\r\n"), std::string::npos);
}

// An update starts from the newly built card and takes over from the server's copy only those
// properties the writer has no line for. They go before END:VCARD in the server's order.
TEST(VCard, UpdateKeepsWhatTheWriterNeverWrites) {
  // EMAIL and PHOTO are names the writer knows, so the old ones must vanish even though the new
  // contact has no photo. Lines outside BEGIN and END must not be carried over.
  const std::string server =
      "X-BEFORE:ignored\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Other//EN\r\nUID:u1\r\nFN:Old\r\nN:;Old;;;\r\n"
      "EMAIL;TYPE=work:old@x\r\nitem1.EMAIL:grouped@x\r\nitem1.X-ABLABEL:Other\r\nGEO:52.2;21.0\r\n"
      "REV:2026-01-01T00:00:00Z\r\nPHOTO;VALUE=URI:https://x/old.jpg\r\n"
      "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:0a1b\r\nX-LONG:" +
      std::string(70, 'l') + "\r\n " + std::string(10, 'm') + "\r\nEND:VCARD\r\nX-AFTER:ignored\r\n";
  CardDavContact contact = named("New");
  contact.emails = {{"home", "new@x"}};
  const std::string merged = with_unwritten_properties(build_vcard(contact), server);
  // The long line is unfolded and folded again at 75 bytes: "X-LONG:" and 68 letters come first,
  // then the remaining two with the ten m. The grouped item1.EMAIL stays, since its prefix makes
  // it a different name.
  EXPECT_EQ(merged, "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//norva//norva-all//EN\r\nUID:u1\r\nFN:New\r\nN:;;;;\r\n"
                    "EMAIL;TYPE=HOME:new@x\r\n"
                    "item1.EMAIL:grouped@x\r\nitem1.X-ABLABEL:Other\r\nGEO:52.2;21.0\r\nREV:2026-01-01T00:00:00Z\r\n"
                    "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:0a1b\r\nX-LONG:" +
                        std::string(68, 'l') + "\r\n " + std::string(2, 'l') + std::string(10, 'm') +
                        "\r\nEND:VCARD\r\n");
  // The grouped address kept in the card must not turn up as an address of the contact.
  EXPECT_EQ(parsed(merged).emails, contact.emails);
  // With no server text to draw on, the new card comes back unchanged.
  EXPECT_EQ(with_unwritten_properties(build_vcard(contact), ""), build_vcard(contact));
}

}  // namespace
}  // namespace norva::dav
