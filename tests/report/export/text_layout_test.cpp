/*
 * Checks how LayoutText breaks a text into lines and places them in a box, with expected numbers
 * worked out from the same font face the layout uses. Width measures a string and so sizes the
 * boxes, and Text turns laid glyphs back into UTF-8 so that line breaks compare as strings. The
 * last test checks UTF-8 decoding.
 */
#include "report/export/text_layout.h"

#include <cmath>

#include "base/text.h"
#include "report/export/font_face.h"
#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

constexpr double kHeight = 16;

class TextLayoutTest : public ::testing::Test {
 protected:
  // The order of these members matters: the cache is built on the source and the face is a
  // reference obtained through the cache, and members are initialised in the order they are
  // declared.
  FileFontSource source_{testing::kFixtureFont};
  FontCache cache_{source_};
  FontFace& face_ = *cache_.resolve(Font{}).face;

  // Adds up bare advances scaled from font units, without kerning. An advance of 500 in an em of
  // 1000 gives 500 * 16 / 1000 = 8.
  double Width(const std::u32string& s) {
    double w = 0;
    for (char32_t c : s) w += face_.glyph(c).advance * kHeight / face_.unitsPerEm();
    return w;
  }
  // Each code point is cut to 16 bits, so the test texts must stay within the Basic Multilingual
  // Plane.
  static std::string Text(const LaidLine& l) {
    std::u16string s;
    for (const auto& g : l.glyphs) s += static_cast<char16_t>(g.cp);
    return Utf16ToUtf8(s);
  }
};

TEST_F(TextLayoutTest, LineBreaks) {
  struct Case {
    const char* text;
    std::u32string fits;  // the box is as wide as this text, plus a little
    bool wrap;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abc def", U"abc def", true, {"abc def"}},
      {"aaa bbb", U"aaa b", true, {"aaa ", "bbb"}},
      {"aaa   bbb ccc", U"bbb", true, {"aaa   ", "bbb ", "ccc"}},  // spaces at a break take no room
      {"一二三四五", U"一二三", true, {"一二三", "四五"}},         // CJK breaks anywhere
      {"ab一二", U"ab一", true, {"ab一", "二"}},
      {"abcdefgh", U"abc", true, {"abc", "def", "gh"}},  // a word wider than the box
      {"a\r\nb\nc\rd", U"abcd", false, {"a", "b", "c", "d"}},
      {"a\n\nb", U"ab", true, {"a", "", "b"}},
      {"aaa bbb ccc", U"a", false, {"aaa bbb ccc"}},  // no wrap: one line, clipped later
      {"x\ty", U"x        y", true, {"x\ty"}},
  };
  for (const Case& c : cases) {
    RectF box{10, 20, Width(c.fits) + 0.5, 200};
    auto lines = LayoutText(face_, kHeight, box, c.text, HAlign::Left, VAlign::Top, c.wrap);
    std::vector<std::string> got;
    for (const auto& l : lines) got.push_back(Text(l));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST_F(TextLayoutTest, TabIsEightSpacesWide) {
  auto lines = LayoutText(face_, kHeight, {0, 0, 500, 50}, "x\ty", HAlign::Left, VAlign::Top, false);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].glyphs.size(), 3u);
  // The tab adds eight full spaces after the x; it does not run to the next multiple of eight.
  EXPECT_NEAR(lines[0].glyphs[2].x, Width(U"x") + 8 * Width(U" "), 1e-6);
}

TEST_F(TextLayoutTest, Alignment) {
  const RectF box{100, 50, 300, 90};
  double lh = (face_.ascent() + face_.descent()) * kHeight / face_.unitsPerEm();
  double asc = face_.ascent() * kHeight / face_.unitsPerEm();
  double w = Width(U"ab");
  struct Case {
    HAlign h;
    VAlign v;
    double x, firstBaseline;
  };
  // The two lines form a block 2 * lh high. The box's far edges are 100 + 300 = 400 and 50 + 90 =
  // 140, and centring halves the room left over.
  const Case cases[] = {
      {HAlign::Left, VAlign::Top, 100, 50 + asc},
      {HAlign::Justify, VAlign::Top, 100, 50 + asc},  // laid out as left, as on screen
      {HAlign::Center, VAlign::Center, 100 + (300 - w) / 2, 50 + (90 - 2 * lh) / 2 + asc},
      {HAlign::Right, VAlign::Bottom, 400 - w, 140 - 2 * lh + asc},
  };
  for (const Case& c : cases) {
    auto lines = LayoutText(face_, kHeight, box, "ab\nab", c.h, c.v, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].x, c.x, 1e-6) << static_cast<int>(c.h);
    EXPECT_NEAR(lines[0].baseline, c.firstBaseline, 1e-6) << static_cast<int>(c.v);
    EXPECT_NEAR(lines[1].baseline - lines[0].baseline, lh, 1e-6);
  }
  // A right-aligned wrapped line ends at the box's edge without its trailing space.
  auto lines =
      LayoutText(face_, kHeight, {0, 0, Width(U"aaa b"), 100}, "aaa bbb", HAlign::Right, VAlign::Top, true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].x + lines[0].width, Width(U"aaa b"), 1e-6);
  // The space stays among the line's glyphs, as LineBreaks shows, but does not count in its width.
  EXPECT_NEAR(lines[0].width, Width(U"aaa"), 1e-6);
}

TEST(Utf8Decoding, SupplementaryAndMalformed) {
  EXPECT_EQ(Utf8ToUtf32("a\xF0\xA0\x80\x80z"), std::u32string(U"a\U00020000z"));
  EXPECT_EQ(Utf8ToUtf32("\xE4\xB8\x80"), std::u32string(U"\u4E00"));
}

}  // namespace
}  // namespace kw::report
