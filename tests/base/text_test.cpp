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
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "b"),
            u"\uFFFD"
            u"b");
}

// What one U+FFFD replaces: a whole sequence that is complete but not allowed, the rest of
// a truncated text, else the one byte where the sequence breaks.
TEST(Text, DecodeUtf8GivesEachSequenceAndWhatAReplacementSpans) {
  struct Case {
    const char* bytes;
    char32_t cp;
    size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE7\x8F\xADx", U'\u73ED', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xC0\x80", 0xFFFD, 2, false},          // overlong
      {"\xED\xA0\x80", 0xFFFD, 3, false},      // a surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 4, false},  // past U+10FFFF
      {"\xE7\x8F", 0xFFFD, 2, false},          // truncated at the end
      {"\xE7"
       "A\x80",
       0xFFFD, 1, false},          // broken by a non-continuation byte
      {"\x80", 0xFFFD, 1, false},  // a lone continuation byte
      {"\xFF", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    Utf8Char ch = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(ch.cp, c.cp) << c.bytes;
    EXPECT_EQ(ch.length, c.length) << c.bytes;
    EXPECT_EQ(ch.valid, c.valid) << c.bytes;
  }
}

TEST(Text, CaseInsensitiveComparisonIsAsciiOnly) {
  EXPECT_TRUE(EqualsNoCase("ServerInformation", "SERVERINFORMATION"));
  EXPECT_FALSE(EqualsNoCase("abc", "abd"));
}

}  // namespace kw
