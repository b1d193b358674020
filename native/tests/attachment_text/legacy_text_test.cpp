#include "attachment_text/legacy_text.hpp"

#include <gtest/gtest.h>

namespace norva::attachment_text {
namespace {

TEST(LegacyText, MarksPickTheEncodingAndMalformedInputBecomesReplacement) {
  struct Case {
    std::string bytes, expected;
  };
  const Case cases[] = {
      // No mark: windows-1252, its five undefined bytes as C1 controls.
      {"caf\xE9 \x80 \x93q\x94", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\xC3\xA9", "\xC3\x83\xC2\xA9"},  // UTF-8 without a mark is read byte by byte
      // UTF-8 mark: the mark goes, bad sequences are replaced one maximal part each.
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"\xEF\xBB\xBF"
       "a\xE2\x82z\xFF\xED\xA0\x80",
       "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // UTF-16LE and BE, a surrogate pair, lone surrogates and an odd last byte.
      {std::string("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10), "hi\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF\0h\xD8\x3D\0i\xDC\x00", 10), "h\xEF\xBF\xBDi\xEF\xBF\xBD"},
      {std::string("\xFF\xFEx\0y", 5), "x\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_legacy(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace norva::attachment_text
