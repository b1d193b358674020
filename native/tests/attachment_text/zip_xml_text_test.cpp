/*
 * Checks how text is drawn from zip packages of XML, and the XML reader beneath. The tests build
 * an archive in memory, pass it with a file name to run_extractors or straight to
 * extract_zip_xml_text, and compare the outcome. Text events are joined in archive order with a
 * space between them, and a bad member costs its own remaining text but not that of the members
 * after it. Oversized, deeply nested and entity-laden input checks the limits, and the last test
 * takes XmlPullReader through its events one by one.
 */
#include "attachment_text/zip_xml_text.hpp"

#include <gtest/gtest.h>

#include "attachment_text/extractors.hpp"
#include "attachment_text/support/documents.hpp"
#include "attachment_text/xml_events.hpp"
#include "support/temp_dir.hpp"

namespace norva::attachment_text {
namespace {

using testing::build_zip;
using testing::docx_document_xml;
using testing::ZipMember;

struct ArchiveCase {
  std::string what;
  std::string file_name;
  std::vector<ZipMember> members;
  TextStatus status;
  std::string text;
};

// Expectations rather than assertions let the later cases run after a failure. No case may pass
// the text cap, as truncated must be false throughout.
void expect_archives(const std::vector<ArchiveCase>& cases) {
  for (const ArchiveCase& c : cases) {
    const ExtractedText result = run_extractors(build_zip(c.members), "", c.file_name);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.text, c.text) << c.what;
    EXPECT_FALSE(result.truncated) << c.what;
  }
}

TEST(ZipXmlText, MembersAreChosenByPatternAndReadInArchiveOrder) {
  // Text made of white space alone is dropped, but space inside other text stays: "R&D", the
  // joining space and the accented word's own leading space give the two spaces expected, and the
  // end is trimmed. A folder pattern takes in what lies deeper, so the _rels member is read, while
  // notesSlides is another folder.
  expect_archives({
      {"two paragraphs",
       "a.docx",
       {{"word/document.xml", docx_document_xml({"one", "two"})}},
       TextStatus::Ok,
       "one two"},
      {"entities and white space between tags",
       "a.docx",
       {{"word/document.xml", "<w:p>\n  <w:t>R&amp;D</w:t>\n  <w:t> &#233;t&#xE9; </w:t>\n</w:p>"}},
       TextStatus::Ok,
       "R&D  \xC3\xA9t\xC3\xA9"},
      {"archive order, not pattern order",
       "a.docx",
       {{"word/footnotes.xml", "<f>note</f>"},
        {"word/styles.xml", "<s>style</s>"},
        {"word/document.xml", "<d>body</d>"}},
       TextStatus::Ok,
       "note body"},
      {"capitalised names",
       "a.docx",
       {{"Word/Document.xml", "<d>found</d>"}, {"XL/SharedStrings.XML", "<s>cell</s>"}},
       TextStatus::Ok,
       "found cell"},
      {"every member under the slides folder",
       "deck.pptx",
       {{"ppt/slides/slide1.xml", "<p>first</p>"},
        {"ppt/slides/_rels/slide1.xml.rels", "<r>rel</r>"},
        {"ppt/notesSlides/n.xml", "<n>no</n>"}},
       TextStatus::Ok,
       "first rel"},
      {"embedded objects' content",
       "a.odt",
       {{"content.xml", "<t>main</t>"}, {"Object 1/content.xml", "<t>chart</t>"}, {"styles.xml", "<t>no</t>"}},
       TextStatus::Ok,
       "main chart"},
      {"no content.xml", "a.ods", {{"styles.xml", "<t>style</t>"}, {"meta.xml", "<t>meta</t>"}}, TextStatus::Empty, ""},
      {"epub chapters by ending",
       "book.epub",
       {{"mimetype", "application/epub+zip"},
        {"OEBPS/ch1.XHTML", "<html><p>Call me</p></html>"},
        {"OEBPS/toc.ncx", "<n>toc</n>"},
        {"OEBPS/ch2.htm", "<p>Ishmael</p>"}},
       TextStatus::Ok,
       "Call me Ishmael"},
      {"CDATA, comments and instructions",
       "a.docx",
       {{"word/document.xml",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <d>no</d> --><?pi x?><d a=\"1>2\"><![CDATA[<raw> & ]]>"
         "<![CDATA[  ]]>x</d>"}},
       TextStatus::Ok,
       "<raw> &  x"},
  });
}

TEST(ZipXmlText, DamagedAndEncryptedMembersLeaveTheOthers) {
  ZipMember secret{"word/document.xml", "<d>secret</d>", true};
  // Reading stops at the first syntax error: </c> doesn't close <b>, so "first" and "second" stay
  // and "lost" is not reached, yet the footnotes are still read. When no member yields text the
  // status is Empty, not a failure. In the epub case &nbsp; and &#0; each lose the text event that
  // holds them.
  expect_archives({
      {"malformed member cut short",
       "a.docx",
       {{"word/document.xml", "<a>first</a><b>second</c><d>lost</d>"}, {"word/footnotes.xml", "<f>note</f>"}},
       TextStatus::Ok,
       "first second note"},
      {"unclosed markup", "a.docx", {{"word/document.xml", "<a>kept</a><b attr=\"x>"}}, TextStatus::Ok, "kept"},
      {"encrypted member skipped",
       "a.docx",
       {secret, {"word/endnotes.xml", "<e>visible</e>"}},
       TextStatus::Ok,
       "visible"},
      {"every member failing", "a.docx", {secret, {"word/footnotes.xml", "</f>"}}, TextStatus::Empty, ""},
      // A named entity the XML does not declare loses only its own text event.
      {"epub chapter using nbsp",
       "book.epub",
       {{"ch1.xhtml", "<html><body><p>Before</p><p>A&nbsp;B</p><p>After &#0; x</p><p>End</p></body></html>"}},
       TextStatus::Ok,
       "Before End"},
  });
}

TEST(ZipXmlText, NotAZipFailsWithItsPrefix) {
  constexpr std::array<std::string_view, 1> patterns{"content.xml"};
  // Besides plain and empty input, these are the four-byte signature of an end record without the
  // record, and a real archive cut at 40 bytes, which loses the directory at its end.
  for (const std::string& bytes : {std::string("plain text"), std::string(), std::string("PK\x05\x06", 4),
                                   build_zip({{"content.xml", "<t>x</t>"}}).substr(0, 40)}) {
    auto result = extract_zip_xml_text(bytes, patterns, "odf");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("zip open: ")) << result.error();
  }
}

TEST(ZipXmlText, TextCapIsCheckedBeforeEachEvent) {
  struct Case {
    size_t first_event;
    bool truncated;
    bool tail_read;
  };
  // The first event and its space make exactly the cap, one byte past it,
  // or leave room for the second member's event.
  const Case cases[] = {
      {kZipTextCap - 1, false, false},
      {kZipTextCap, true, false},
      {kZipTextCap - 3, true, true},
  };
  // Cap - 1 bytes and a space make the cap itself, which isn't truncated. Cap bytes and a space go
  // one past it, so the tail isn't read. Cap - 3 and a space leave two bytes, so the four-byte
  // tail is still taken whole and passes the cap; truncated is then set though no text was left
  // out.
  for (const Case& c : cases) {
    std::vector<ZipMember> members{{"word/document.xml", "<d>" + std::string(c.first_event, 'a') + "</d>"}};
    if (c.first_event != kZipTextCap - 1) members.push_back({"word/footnotes.xml", "<f>tail</f>"});
    const ExtractedText result = run_extractors(build_zip(members), "", "big.docx");
    EXPECT_EQ(result.status, TextStatus::Ok);
    EXPECT_EQ(result.truncated, c.truncated) << c.first_event;
    EXPECT_EQ(result.text.ends_with("tail"), c.tail_read) << c.first_event;
    EXPECT_EQ(result.text.size(), c.first_event + (c.tail_read ? 5 : 0));
  }
}

TEST(ZipXmlText, HostileArchivesFinishBounded) {
  // A declared size of about 4 GiB is never reserved.
  std::string forged = build_zip({{"word/document.xml", "<d>forged</d>"}, {"word/footnotes.xml", "<f>note</f>"}});
  testing::patch_declared_size(forged, "word/document.xml", 0xFFFFFFFE);
  const ExtractedText forged_result = run_extractors(forged, "", "a.docx");
  EXPECT_EQ(forged_result.status, TextStatus::Ok);
  EXPECT_EQ(forged_result.text, "forged note");

  // A deflate bomb (about 1000:1) is read up to the member limit and parsed
  // that far.
  const std::string bomb_xml =
      "<d><t>hello</t>" + std::string(kZipMemberReadLimit + (1 << 20), ' ') + "<t>tail</t></d>";
  // The cut falls inside the run of spaces, so "hello" is kept and "tail" isn't reached. The limit
  // counts per member: the endnotes after it are still read.
  const std::string bomb = build_zip({{"word/document.xml", bomb_xml}, {"word/endnotes.xml", "<e>end</e>"}});
  EXPECT_GT(bomb_xml.size() / bomb.size(), 900U);
  const ExtractedText bomb_result = run_extractors(bomb, "", "a.docx");
  EXPECT_EQ(bomb_result.text, "hello end");

  // Nesting beyond the depth limit ends the member like any syntax error.
  std::string nested;
  // One tag more than the limit is opened, each followed by its depth as text. The last is refused
  // before its number is read, so 1024 is the last number seen.
  for (size_t depth = 1; depth <= kXmlMaxDepth + 1; ++depth) nested += "<a>" + std::to_string(depth);
  const ExtractedText nested_result =
      run_extractors(build_zip({{"word/document.xml", nested}, {"word/endnotes.xml", "<e>end</e>"}}), "", "a.docx");
  EXPECT_TRUE(nested_result.text.starts_with("1 2 3 ")) << nested_result.text.substr(0, 20);
  EXPECT_TRUE(nested_result.text.ends_with(" 1024 end")) << nested_result.text.substr(nested_result.text.size() - 20);

  // An entity bomb in the internal subset is never expanded.
  std::string doctype = "<!DOCTYPE d [<!ENTITY l0 \"lol\">";
  // Ten references per level over nine levels would make &l9; a billion copies of "lol", about 3
  // GB.
  for (int i = 1; i <= 9; ++i) {
    doctype += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doctype += "&l" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  const ExtractedText entity_result =
      run_extractors(build_zip({{"word/document.xml", doctype + "<d><p>&l9;</p><p>after</p></d>"}}), "", "a.docx");
  EXPECT_EQ(entity_result.text, "after");

  // An external entity naming a local file is never read.
  norva::testing::TempDir dir("norva-xxe");
  // The file really exists, so a reader that followed the entity would show its content in the
  // text.
  const std::string secret_path = (dir.path() / "secret.txt").string();
  FILE* f = std::fopen(secret_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("LEAKED", f);
  std::fclose(f);
  const std::string xxe =
      "<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + secret_path + "\">]><d><p>&x;</p><p>safe</p></d>";
  const ExtractedText xxe_result = run_extractors(build_zip({{"ch.xhtml", xxe}}), "", "b.epub");
  EXPECT_EQ(xxe_result.text, "safe");
}

TEST(XmlPullReader, EndTagsMustMatchAndEventsAreTyped) {
  XmlPullReader reader("<?xml version=\"1.0\"?><!DOCTYPE r><r a='>'><e/>t<!--c--><![CDATA[d]]><?p i?></r>");
  std::vector<XmlEventKind> kinds;
  for (XmlEvent e = reader.next(); e.kind != XmlEventKind::End; e = reader.next()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<XmlEventKind>{XmlEventKind::Declaration, XmlEventKind::DocType, XmlEventKind::StartTag,
                                              XmlEventKind::EmptyTag, XmlEventKind::Text, XmlEventKind::Comment,
                                              XmlEventKind::CData, XmlEventKind::ProcessingInstruction,
                                              XmlEventKind::EndTag}));
  for (std::string_view bad : {"<a></b>", "</a>", "<a>x</a></a>", "<!-- open", "<![CDATA[x", "< >", "<!ELEMENT x>"}) {
    XmlPullReader r(bad);
    XmlEvent e = r.next();
    while (e.kind != XmlEventKind::End && e.kind != XmlEventKind::SyntaxError) e = r.next();
    EXPECT_EQ(e.kind, XmlEventKind::SyntaxError) << bad;
    // After an error the reader reports End, so a caller that loops until End can't spin.
    EXPECT_EQ(r.next().kind, XmlEventKind::End);
  }
  std::string out = "kept";
  // Failure must leave the output untouched, even when good text comes before the fault as in "a
  // &amp b". The numbers are a surrogate, zero, and 1114112, one past the last code point
  // 0x10FFFF.
  for (std::string_view bad : {"&nbsp;", "a &amp b", "&#xD800;", "&#0;", "&#1114112;", "&#x;", "bad \xFF"}) {
    EXPECT_FALSE(append_unescaped_xml(bad, out)) << bad;
    EXPECT_EQ(out, "kept");
  }
  // 128512 and 0x1F600 are the same code point, so its four UTF-8 bytes appear twice.
  EXPECT_TRUE(append_unescaped_xml(" &lt;&gt;&quot;&apos;&#128512;&#x1F600;", out));
  EXPECT_EQ(out, "kept <>\"'\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace norva::attachment_text
