#include <gtest/gtest.h>

#include "ui/mask.h"

namespace kw::ui {

// The date fields' mask: four digits, '/', two digits, '/', two digits; literals not saved;
// a blank shows an empty position.
const std::u16string kDateMask = u"!0000/00/00;0; ";

TEST(EditMask, DateMaskShowsSlashesButTextHoldsDigitsOnly) {
  EditMask m(kDateMask);
  EXPECT_EQ(m.display(), u"    /  /  ");
  EXPECT_EQ(m.text(), u"");
  EXPECT_TRUE(m.isEmpty());
  EXPECT_FALSE(m.isComplete());
  size_t caret = 0;
  for (char16_t c : std::u16string(u"20110823")) caret = m.type(caret, c);
  EXPECT_EQ(m.display(), u"2011/08/23");
  EXPECT_EQ(m.text(), u"20110823");
  EXPECT_TRUE(m.isComplete());
  EXPECT_EQ(caret, 10u);
}

TEST(EditMask, TypingSkipsLiteralsAndRefusesWhatDoesNotFit) {
  struct Case {
    size_t caret;
    char16_t ch;
    size_t expected;
  } cases[] = {
      {0, u'2', 1},
      {4, u'1', 6},  // caret on the '/' types into the next input position
      {0, u'x', std::u16string::npos},
      {10, u'1', std::u16string::npos},  // past the end
  };
  for (const auto& c : cases) {
    EditMask m(kDateMask);
    EXPECT_EQ(m.type(c.caret, c.ch), c.expected) << c.caret;
  }
}

TEST(EditMask, PartialDateIsIncompleteAndKeepsBlanks) {
  EditMask m(kDateMask);
  size_t caret = 0;
  for (char16_t c : std::u16string(u"201108")) caret = m.type(caret, c);
  EXPECT_FALSE(m.isComplete());
  EXPECT_EQ(m.text(), u"201108  ");
  caret = m.backspace(caret);  // removes the '8' behind the slash
  EXPECT_EQ(m.display(), u"2011/0 /  ");
  EXPECT_EQ(caret, 6u);
}

TEST(EditMask, SetTextAcceptsDigitsOrDisplayFormAndEmpty) {
  EditMask m(kDateMask);
  m.setText(u"20240229");
  EXPECT_EQ(m.display(), u"2024/02/29");
  m.setText(u"2023/12/01");
  EXPECT_EQ(m.text(), u"20231201");
  m.setText(u"");
  EXPECT_TRUE(m.isEmpty());
  EXPECT_EQ(m.text(), u"");
  m.setText(u"2023ab01");  // letters do not fit digit positions and leave them empty
  EXPECT_EQ(m.display(), u"2023/  /01");
}

}  // namespace kw::ui
