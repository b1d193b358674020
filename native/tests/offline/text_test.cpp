/*
 * Exercises the gzip pair and the text extraction helpers through their return values alone, with
 * no files or shared state. The gzip tests compress, compare exact bytes, decompress again, and
 * then feed in damaged data. The body text tests run tables of input and expected output, and a
 * failing row prints its input, or "-" when the input was absent.
 */
#include <gtest/gtest.h>

#include "offline/body_text.hpp"
#include "offline/gzip.hpp"
#include "offline/text.hpp"

namespace norva::offline {
namespace {

TEST(Gzip, FixedHeaderAndRoundTrip) {
  std::string text = "Grüße, 世界 " + std::string(10000, 'a');
  auto gz = gzip_compress(text);
  ASSERT_TRUE(gz.ok());
  const unsigned char header[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};
  ASSERT_GE(gz->size(), sizeof header);
  // The length is passed along because the header holds zero bytes: without it the string would
  // end at the first zero, after three bytes.
  EXPECT_EQ(gz->substr(0, 10), std::string(reinterpret_cast<const char*>(header), sizeof header));
  EXPECT_EQ(*gzip_decompress(*gz), text);
  EXPECT_EQ(*gzip_decompress(*gzip_compress("")), "");
  EXPECT_EQ(*gzip_compress(text), *gz);  // the same text always gives the same bytes
}

TEST(Gzip, DamagedMembersFail) {
  std::string gz = *gzip_compress("some text to compress, some text to compress");
  // The cases are a stream cut in half, one shorter than the ten-byte header, text with no header,
  // and a whole header followed by bytes that open with a reserved deflate block type.
  for (const std::string& bad : {gz.substr(0, gz.size() / 2), gz.substr(0, 5), std::string("plain"),
                                 gz.substr(0, 10) + std::string(20, '\xff')}) {
    auto out = gzip_decompress(bad);
    EXPECT_FALSE(out.ok()) << bad.size();
  }
}

TEST(BodyText, CollapsesUnicodeWhiteSpace) {
  // The literal is split before "c" because a hex escape takes every hex digit that follows it,
  // and c is one.
  EXPECT_EQ(collapse_whitespace("  a \t\r\n b\xC2\xA0"
                                "c\xE3\x80\x80\xE2\x80\xA8 d  "),
            "a b c d");
  EXPECT_EQ(collapse_whitespace("\xC2\xA0 \n"), "");
}

TEST(BodyText, FullTextFromHtmlOrPlainText) {
  struct Case {
    std::optional<std::string> html, text;
    std::string expected;
  };
  // Plain text wins unless it is absent or blank, as the row with "  \n " shows. "x&amp;lt;y" must
  // become "x<y", so the result of decoding &amp; is itself decoded once more.
  const Case cases[] = {
      {"<p>A&amp;B</p><script>var x = '<b>';</script>C", std::nullopt, "A&B C"},
      {"<STYLE>p { color: red }</Style>D", std::nullopt, "D"},
      {"E<unclosed", std::nullopt, "E"},
      {"E<script>never closed", std::nullopt, "E"},
      {"x&amp;lt;y &nbsp;&quot;q&quot; &#39;s&#39; &gt; &copy;", std::nullopt, "x<y \"q\" 's' > &copy;"},
      {"<b>Crème</b> 中文", "  \n ", "Crème 中文"},
      {"<b>ignored</b>", " plain\n\ntext ", "plain text"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_fts_text(c.html, c.text), c.expected) << c.html.value_or("-");
}

TEST(BodyText, AttachmentNamesFromHeaders) {
  struct Case {
    std::optional<std::string> headers;
    std::string expected;
  };
  // A usable filename beats name, and a filename that is not a string gives way to it. The two
  // spaces before "c" come from one nameless entry that still takes a place in the list; the other
  // two add nothing.
  const Case cases[] = {
      {R"({"attachments":[{"filename":"a.pdf","name":"x"},{"name":"b.txt"},{"size":3},7,{"filename":""},{"name":"c"}]})",
       "a.pdf b.txt  c"},
      {R"({"attachments":[{"filename":5,"name":"n"}]})", "n"},
      {R"([{"attachments":[{"filename":"a"}]}])", ""},
      {R"({"attachments":{"filename":"a"}})", ""},
      {"not json", ""},
      {std::nullopt, ""},
      // Nesting deeper than a reader should follow counts as not JSON.
      {R"({"attachments":[{"filename":"a"}],"deep":)" + std::string(200, '[') + std::string(200, ']') + "}", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attachment_names_from_headers(c.headers), c.expected) << c.headers.value_or("-");
}

}  // namespace
}  // namespace norva::offline
