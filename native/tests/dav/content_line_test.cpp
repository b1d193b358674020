// The content-line rules shared by the vCard and iCalendar readers and writers.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "dav/content_line.hpp"

namespace norva::dav {
namespace {

using Strings = std::vector<std::string>;
using Params = std::map<std::string, std::string>;

// A physical line that starts with a space or tab loses that one character and joins the line
// before it. A bare LF ends a line just as CR LF does, and the last line needs no ending.
TEST(ContentLine, Unfolding) {
  struct Case {
    const char* text;
    Strings lines;
  };
  const Case cases[] = {
      {"A:1\r\nB:2\r\n", {"A:1", "B:2"}},
      {"A:1\n\n\r\nB:2", {"A:1", "B:2"}},  // empty lines go
      {"A:1\r\r\n", {"A:1"}},              // every trailing CR goes
      {"A:one\r\n two\r\n\tthree\r\n", {"A:onetwothree"}},
      {"A:x\r\n  y", {"A:x y"}},            // only the first blank is the fold
      {" lead\r\nB:2", {" lead", "B:2"}},   // nothing to continue: a line of its own
      {"A:x\r\n \r\nB:2", {"A:x", "B:2"}},  // a lone blank continues with nothing
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unfold_lines(c.text), c.lines) << c.text;
}

TEST(ContentLine, NameParametersAndValue) {
  struct Case {
    const char* line;
    const char* name;
    Params params;
    const char* value;
  };
  // The first ":" outside quotes ends the head. Names and parameter keys become upper case, values
  // keep theirs. In the P case the doubled quotes open and close again, so they hide nothing and
  // are stripped; FLAG has no "=" and is dropped; Q is split at its first "=" and keeps "a=b".
  // Escapes in the value stay for unescape_ical_text.
  const Case cases[] = {
      {"tel;type=WORK,VOICE:+48 22 1", "TEL", {{"TYPE", "WORK,VOICE"}}, "+48 22 1"},
      {"X-A;LABEL=\"a:b;c\":v:w", "X-A", {{"LABEL", "a:b;c"}}, "v:w"},        // quotes hide ":" and ";"
      {"EMAIL;TYPE=home;type=work:x@y", "EMAIL", {{"TYPE", "work"}}, "x@y"},  // the later key wins
      {"X;P=\"\"q\"\";FLAG;Q=a=b:", "X", {{"P", "q"}, {"Q", "a=b"}}, ""},
      {"item1.EMAIL:x@y", "ITEM1.EMAIL", {}, "x@y"},  // a group stays in the name
      {"no colon;x=1", "no colon;x=1", {}, ""},       // taken as it is
      {"NOTE:a\\;b", "NOTE", {}, "a\\;b"},
  };
  for (const auto& c : cases) {
    ContentLine parsed = parse_content_line(c.line);
    EXPECT_EQ(parsed.name, c.name) << c.line;
    EXPECT_EQ(parsed.params, c.params) << c.line;
    EXPECT_EQ(parsed.value, c.value) << c.line;
  }
}

TEST(ContentLine, SplittingOutsideQuotes) {
  struct Case {
    const char* text;
    char delimiter;
    Strings parts;
  };
  // Quotes hide the delimiter but stay in the part. There is one part more than there are
  // splitting delimiters, so empty text gives one empty part. A quote that is never closed hides
  // the rest of the text.
  const Case cases[] = {
      {"a;b;c", ';', {"a", "b", "c"}}, {"", ';', {""}},
      {"a;;", ';', {"a", "", ""}},     {"\"x;y\";z", ';', {"\"x;y\"", "z"}},
      {"a\\,b", ',', {"a\\", "b"}},  // a backslash protects nothing
      {"\"open,x", ',', {"\"open,x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_unquoted(c.text, c.delimiter), c.parts) << c.text;
}

TEST(ContentLine, EscapingAndUnescaping) {
  struct Case {
    const char* escaped;
    const char* text;
  };
  // Pairs are taken from left to right. In the last case the two backslashes form one pair and the
  // "n" is plain text; replacing "\n" first would wrongly make a line break. An unknown escape
  // loses its backslash, and a lone one at the end stays.
  const Case unescaped[] = {
      {"a\\nb\\Nc", "a\nb\nc"}, {"\\,\\;\\\\", ",;\\"}, {"\\x", "x"}, {"end\\", "end\\"}, {"\\\\n", "\\n"},
  };
  for (const auto& c : unescaped) EXPECT_EQ(unescape_ical_text(c.escaped), c.text) << c.escaped;

  // The CR of a CR LF is dropped, so text that is escaped and unescaped again comes back with bare
  // LF.
  const Case escaped[] = {
      {"a\\nb", "a\r\nb"},
      {"\\,\\;\\\\", ",;\\"},
      {"Zoë: 5", "Zoë: 5"},
  };
  for (const auto& c : escaped) EXPECT_EQ(escape_ical_text(c.text), c.escaped) << c.text;
}

TEST(ContentLine, UidTest) {
  struct Case {
    const char* text;
    const char* uid;
    bool found;
  };
  // The whole value must match, case included, so "abcd" and "ABC" are not "abc". The name must
  // match as a whole too, which rules out X-UID. Unlike parse_content_line, this test does not
  // accept a lower-case name.
  const Case cases[] = {
      {"BEGIN:VCARD\r\nUID:abc\r\nEND:VCARD\r\n", "abc", true},
      {"UID;X-PARAM=1:abc", "abc", true},
      {"UID: abc \r\n", "abc", true},  // trimmed
      {"uid:abc", "abc", false},       // the name's case counts
      {"UID:abcd", "abc", false},
      {"UID:a\r\n bc", "abc", true},  // folded
      {"X-UID:abc\r\nUIDabc", "abc", false},
      {"UID:ABC", "abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text_has_uid(c.text, c.uid), c.found) << c.text;
}

TEST(ContentLine, TypeLabelAndEncoding) {
  EXPECT_EQ(type_label({{"TYPE", "WORK, Voice"}}), "work,voice");
  EXPECT_EQ(type_label({{"ENCODING", "b"}}), "");
  // The name is compared whole and without regard to case, so "base6" does not pass as a beginning
  // of "base64".
  for (const char* yes : {"b", "B", "base64", "Base64"}) EXPECT_TRUE(is_base64_encoding(yes)) << yes;
  for (const char* no : {"", "q", "quoted-printable", "base6"}) EXPECT_FALSE(is_base64_encoding(no)) << no;
}

// Physical lines of folded text, without their CR LF.
Strings physical_lines(const std::string& folded) {
  Strings lines;
  size_t start = 0;
  // After the loop start is just past the last CR LF, so it equals the size only if nothing
  // follows that line end.
  for (size_t end; (end = folded.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(folded.substr(start, end - start));
  }
  EXPECT_EQ(start, folded.size()) << "folded text ends with CR LF";
  return lines;
}

TEST(ContentLine, FoldingCountsBytesAndMovesCharactersWhole) {
  struct Case {
    size_t ascii;      // ASCII bytes before the character
    const char* tail;  // the character at the boundary
    size_t first;      // bytes left on the first physical line
  };
  // A physical line holds at most 75 bytes without its line end. 73 letters and the two-byte "é"
  // make 75 and fit; after 74 letters it would end at 76, so it moves as a whole and the first
  // line keeps 74.
  const Case cases[] = {
      {75, "", 75}, {74, "é", 74}, {73, "é", 75}, {73, "€", 73}, {72, "€", 75}, {72, "😀", 72}, {71, "😀", 75},
  };
  for (const auto& c : cases) {
    // The closing "z" brings the line past 75 bytes even where the character fits, so each case
    // folds once.
    std::string line = std::string(c.ascii, 'a') + c.tail + "z";
    std::string out;
    fold_content_line(out, line);
    Strings lines = physical_lines(out);
    ASSERT_EQ(lines.size(), 2u) << c.ascii << c.tail;
    EXPECT_EQ(lines[0].size(), c.first) << c.ascii << c.tail;
    EXPECT_EQ(lines[1].front(), ' ');
    EXPECT_EQ(lines[0] + lines[1].substr(1), line);
  }

  // The folded line is appended to what the buffer already holds.
  std::string out = "keep";
  fold_content_line(out, "FN:short");
  EXPECT_EQ(out, "keepFN:short\r\n");
}

TEST(ContentLine, FoldedGeneratedLinesUnfoldToThemselves) {
  // One to four bytes per character, lengths around several boundaries.
  const Strings alphabet = {"a", " ", ";", "ä", "ж", "€", "中", "😀", "𝄞"};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(52);
  for (int round = 0; round < 400; ++round) {
    std::string line = "X:";
    size_t chars = random() % 300;
    for (size_t i = 0; i < chars; ++i) line += alphabet[random() % alphabet.size()];
    std::string out;
    fold_content_line(out, line);
    // The blank that marks a continuation counts towards its 75 bytes.
    for (const auto& physical : physical_lines(out)) ASSERT_LE(physical.size(), 75u) << line;
    // Generated blanks may fall right after a fold. They survive because unfolding removes just
    // one.
    ASSERT_EQ(unfold_lines(out), Strings{line});
  }
}

TEST(ContentLine, UnescapedValuesCannotStartALine) {
  EXPECT_EQ(without_line_breaks("a\r\nEND:VCARD\rb\n"), "aEND:VCARDb");
  // The quotes, ":" and ";" go as well as the line breaks, since each could end the value or begin
  // another parameter. The comma stays because it separates types, as in "work,voice".
  EXPECT_EQ(safe_param_value("home\r\n;X=\"1\":evil"), "homeX=1evil");
  EXPECT_EQ(safe_param_value("work,voice"), "work,voice");
}

}  // namespace
}  // namespace norva::dav
