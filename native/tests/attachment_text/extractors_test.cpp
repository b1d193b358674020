/*
 * Feeds small inputs with a mime type and a file name through run_extractors and checks which
 * extractor answers, with what status and text. The first tests cover what holds for every format:
 * the choice of extractor, the size limit, the JSON form and the shape of a failure. The later
 * ones give tables of input and expected text to expect_texts, which picks the format by file name
 * alone.
 */
#include "attachment_text/extractors.hpp"

#include <gtest/gtest.h>

#include "attachment_text/support/documents.hpp"
#include "core/json/value.hpp"

namespace norva::attachment_text {
namespace {

using testing::build_zip;
using testing::docx_document_xml;

TEST(Extractors, RegistryOrderAndDispatch) {
  std::vector<std::string_view> ids;
  for (const TextExtractor* extractor : extractor_registry()) ids.push_back(extractor->name());
  // The order matters where two extractors could claim one attachment: application/pdf named
  // letter.docx goes to pdf, and text/plain named page.htm goes to html, each standing before its
  // rival in the list.
  EXPECT_EQ(ids, (std::vector<std::string_view>{"pdf", "ooxml", "odf", "epub", "rtf", "html", "plain"}));

  struct Case {
    std::string_view mime, name, extractor;
  };
  // Mime types and suffixes match in any case, and a generic type such as application/octet-stream
  // leaves the choice to the name. With neither a known type nor a known suffix the answer is
  // "none".
  const Case cases[] = {
      {"application/octet-stream", "REPORT.PDF", "pdf"},
      {"application/pdf", "letter.docx", "pdf"},
      {"APPLICATION/PDF", "", "pdf"},
      {"application/pdf", "notes.txt", "pdf"},
      {"", "Sheet.XLSX", "ooxml"},
      {"application/vnd.oasis.opendocument.text", "a.odt", "odf"},
      {"application/epub+zip", "", "epub"},
      {"text/rtf", "", "rtf"},
      {"application/octet-stream", "page.html", "html"},
      {"text/plain", "page.htm", "html"},
      {"", "doc.xhtml", "html"},
      {"text/calendar", "invite.ics", "plain"},
      {"Text/Markdown", "", "plain"},
      {"application/x-toml", "", "plain"},
      {"", "script.PS1", "plain"},
      {"", "component.vue", "plain"},
      {"application/octet-stream", "archive.tar", "none"},
      {"image/png", "", "none"},
      {"", "", "none"},
  };
  for (const Case& c : cases) {
    // The body "x" is no PDF and no archive, so some extractors fail on it. The id is reported
    // even then, which is why the status is checked only for "none".
    const ExtractedText result = run_extractors("x", c.mime, c.name);
    EXPECT_EQ(result.extractor, c.extractor) << c.mime << " " << c.name;
    if (c.extractor == "none") {
      EXPECT_EQ(result.status, TextStatus::SkippedUnsupported);
      EXPECT_FALSE(result.truncated);
    }
  }
}

TEST(Extractors, SizeLimitComesBeforeAnyExtractor) {
  // Exactly kMaxExtractBytes is still extracted; the byte added below makes it too large.
  std::string bytes(kMaxExtractBytes, 'a');
  ExtractedText at_limit = run_extractors(bytes, "text/plain", "");
  EXPECT_EQ(at_limit.status, TextStatus::Ok);
  EXPECT_EQ(at_limit.extractor, "plain");
  EXPECT_EQ(at_limit.text.size(), kMaxExtractBytes);

  bytes += 'a';
  // image/png has no extractor, yet it gets SkippedSize and not SkippedUnsupported, which shows
  // that the size is checked before one is looked for.
  for (std::string_view mime : {"text/plain", "image/png"}) {
    const ExtractedText over = run_extractors(bytes, mime, "");
    EXPECT_EQ(over.status, TextStatus::SkippedSize);
    // No extractor ran, so the id is "registry", and the result counts as truncated though its
    // text is empty.
    EXPECT_EQ(over.extractor, "registry");
    EXPECT_TRUE(over.truncated);
    EXPECT_EQ(over.text, "");
  }
}

TEST(Extractors, ResultIsWrittenInItsFixedOrderWithPagesNull) {
  const std::string docx = build_zip({{"word/document.xml", docx_document_xml({"one", "two"})}});
  // Covers success, failed extraction, no extractor and empty text, since the keys and the null
  // pages have to be the same in all of them.
  const std::pair<std::string, std::string> inputs[] = {
      {"plain text", "a.txt"}, {"{\\rtf1 x}", "a.rtf"}, {"<p>x</p>", "a.html"}, {docx, "a.docx"},
      {"not a zip", "a.odt"},  {"not a pdf", "a.pdf"},  {"x", "a.bin"},         {"", "a.txt"},
  };
  for (const auto& [bytes, name] : inputs) {
    const ExtractedText result = run_extractors(bytes, "", name);
    EXPECT_FALSE(result.pages.has_value()) << name;
    const json::OrderedValue out = extracted_text_json(result);
    std::vector<std::string> keys;
    // Keys are gathered in the order they are written. An object that sorted its keys would put
    // "extractor" first and fail the comparison.
    for (const auto& item : out.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "extractor", "pages", "truncated", "status"}));
    EXPECT_TRUE(out["pages"].is_null());
  }
  // The two paragraphs come out joined by a single space.
  EXPECT_EQ(json::to_text(extracted_text_json(run_extractors(docx, "", "a.docx"))),
            R"({"text":"one two","extractor":"ooxml","pages":null,"truncated":false,"status":"ok"})");
  EXPECT_EQ(json::to_text(extracted_text_json(run_extractors("", "", "a.bin"))),
            R"({"text":"","extractor":"none","pages":null,"truncated":false,"status":"skipped-unsupported"})");
}

TEST(Extractors, FailedExtractionIsErrorWithTheExtractorsIdAndNoText) {
  // One input is no archive, one has the ZIP signature but is cut off, and one has a PDF header
  // with nothing behind it. A failure keeps the id of the extractor that was chosen, unlike an
  // unsupported file, which gets "none".
  for (const auto& [bytes, name, id] : {std::tuple{"not a zip", "a.docx", "ooxml"},
                                        {"PK\x03\x04 cut", "a.epub", "epub"},
                                        {"%PDF-1.4 nothing else", "a.pdf", "pdf"}}) {
    const ExtractedText result = run_extractors(bytes, "", name);
    EXPECT_EQ(result.status, TextStatus::Error) << name;
    EXPECT_EQ(result.extractor, id);
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.truncated);
  }
}

struct TextCase {
  std::string input;
  TextStatus status;
  std::string text;
};

// Runs each case with an empty mime, so `name` alone selects the extractor. Inputs are printed
// escaped because many hold control or non-UTF-8 bytes.
void expect_texts(std::string_view name, const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    const ExtractedText result = run_extractors(c.input, "", name);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.input);
    EXPECT_EQ(result.text, c.text) << ::testing::PrintToString(c.input);
  }
}

TEST(Extractors, RtfDropsControlWordsAndSkippedGroups) {
  expect_texts("doc.rtf", {
                              {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0 Hello\\par\r\nWorld}",
                               TextStatus::Ok, "Hello World"},
                              {"{\\rtf1{\\colortbl;\\red255;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
                               "{\\*\\generator W;}{\\pict 0a0b}Body}",
                               TextStatus::Ok, "Body"},
                              // A group nested in a skipped one ends nothing; the skipped one's brace does.
                              {"{\\rtf1{\\fonttbl{\\f0 A;}{\\f1 B;}}x}", TextStatus::Ok, "x"},
                              // An escaped brace acts as a group brace; a hex escape leaves its apostrophe and digits.
                              {"{\\rtf1 a\\{b\\}c caf\\'e9}", TextStatus::Ok, "abc caf'e9"},
                              {"{\\rtf1\\b bold\\b0  and\\u-3913 x\\tab\ty}", TextStatus::Ok, "bold andx\ty"},
                              // Letters of other scripts (windows-1252 here) belong to the control word.
                              {"{\\rtf1 \\f\xE9 x}", TextStatus::Ok, "x"},
                              {"{\\rtf1\\ansi\\par\r\n}", TextStatus::Empty, ""},
                              {std::string("\xFF\xFE{\0\\\0b\0 \0h\0i\0}\0", 16), TextStatus::Ok, "hi"},
                          });
}

TEST(Extractors, HtmlDropsScriptsStylesAndTags) {
  // Entities are decoded once, so "&amp;lt;" becomes "&lt;" and not "<", while numeric ones and
  // "&copy;" stay as written. A run of raw white space, U+00A0 and U+3000 included, becomes one
  // space, but two "&nbsp;" in a row leave two. A script or tag that never closes takes the rest
  // of the input with it. Bytes that are not UTF-8 are read as windows-1252.
  expect_texts("page.html",
               {
                   {"<p>a&amp;b</p><script>var x = '<p>';</script>  c", TextStatus::Ok, "a&b c"},
                   {"x &#38; &copy; &amp;lt; &lt;&gt;&quot;&apos;", TextStatus::Ok, "x &#38; &copy; &lt; <>\"'"},
                   {"a&nbsp;&nbsp;b", TextStatus::Ok, "a  b"},
                   {"<STYLE>p{}</Style><SCRIPT src=x></script>Kept <B>Case</B>", TextStatus::Ok, "Kept Case"},
                   {"<style>a</style><script>b</script>c<script>d", TextStatus::Ok, "c"},
                   {"before <b unclosed text", TextStatus::Ok, "before"},
                   {"line\r\n\tbreak\xC2\xA0\xE3\x80\x80"
                    "end",
                    TextStatus::Ok, "line break end"},
                   {"\xEF\xBB\xBFmarked", TextStatus::Ok, "\xEF\xBB\xBFmarked"},
                   {"caf\xE9 cr\xE8me", TextStatus::Ok, "caf\xC3\xA9 cr\xC3\xA8me"},
                   {"<p> </p><br/>&nbsp;", TextStatus::Empty, ""},
               });
}

TEST(Extractors, PlainTextIsUtf8OrLegacyAndNotTrimmed) {
  // Valid UTF-8 is taken as it is, without its mark; HTML keeps the mark. Other input goes to the
  // legacy decoding, where byte 0x80 becomes the euro sign. In the case of 7 bytes the UTF-8 mark
  // is removed first, then FF FE marks the rest as UTF-16LE, which leaves "x". Outer white space
  // stays, but text of nothing else counts as Empty and is returned as "".
  expect_texts("notes.txt", {
                                {"  Grüße\n", TextStatus::Ok, "  Grüße\n"},
                                {"\xEF\xBB\xBFmarked", TextStatus::Ok, "marked"},
                                {std::string("\xFF\xFEh\0\xE9\0", 6), TextStatus::Ok, "h\xC3\xA9"},
                                {"caf\xE9 \x80", TextStatus::Ok, "caf\xC3\xA9 \xE2\x82\xAC"},
                                // A UTF-8 mark on text that is not UTF-8: read as windows-1252 without it.
                                {"\xEF\xBB\xBF\xE9t\xE9", TextStatus::Ok, "\xC3\xA9t\xC3\xA9"},
                                {std::string("\xEF\xBB\xBF\xFF\xFEx\0", 7), TextStatus::Ok, "x"},
                                {" \r\n\t\xC2\xA0", TextStatus::Empty, ""},
                                {"", TextStatus::Empty, ""},
                            });
}

}  // namespace
}  // namespace norva::attachment_text
