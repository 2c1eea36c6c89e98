#include <gtest/gtest.h>

#include "base/text.h"

namespace kw {

TEST(Text, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim("  \t\r\n abc \x01\x1f "), "abc");
  EXPECT_EQ(Trim(" a b "), "a b");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\x7f"), "\x7f");  // DEL is above 32 and stays
  EXPECT_EQ(Trim(u" 夜班 "), u"夜班");
}

TEST(Text, Utf8RoundTripKeepsChineseAndSupplementaryCharacters) {
  const std::string s = "班 \xF0\x9F\x98\x80 x";
  std::u16string w = Utf8ToUtf16(s);
  EXPECT_EQ(w.size(), 6u);  // 班, blank, surrogate pair, blank, x
  EXPECT_EQ(Utf16ToUtf8(w), s);
}

TEST(Text, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD");  // overlong form
  EXPECT_EQ(Utf8ToUtf16("\xFF" "b"), u"\uFFFD" u"b");
}

TEST(Text, CaseInsensitiveComparisonIsAsciiOnly) {
  EXPECT_TRUE(EqualsNoCase("ServerInformation", "SERVERINFORMATION"));
  EXPECT_FALSE(EqualsNoCase("abc", "abd"));
}

}  // namespace kw
