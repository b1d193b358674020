#include "core/white_space.hpp"

#include <gtest/gtest.h>

namespace norva {
namespace {

TEST(WhiteSpace, UnicodeWhiteSpaceIsTrimmedAtBothEnds) {
  EXPECT_EQ(trim_white_space("\xE2\x80\x83x y\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_white_space(" \t\r\n\xC2\xA0\xC2\x85"), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // a zero-width space is not White_Space
  // Bytes that form no character are never white space, even 0x85 or 0xA0.
  EXPECT_EQ(trim_white_space("\xFF \xA0 \x85"), "\xFF \xA0 \x85");
  EXPECT_EQ(trim_white_space(" \xC2\xA0\xE2\x80 \xE2\x80\xA8"), "\xE2\x80");
  EXPECT_EQ(trim_white_space("\xF0\x9F\x98\x80 "), "\xF0\x9F\x98\x80");
  for (char32_t c : {0x09, 0x0D, 0x85, 0x1680, 0x2000, 0x200A, 0x2028, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {0x08, 0x0E, 0x200B, 0x2060, 0xFEFF}) EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace norva
