#include <gtest/gtest.h>

#include "base/datetime.h"

namespace kw {

TEST(DateTime, EncodeAndDecodeKnownDates) {
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30}), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime({1900, 1, 1}), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime({2011, 8, 23}), 40778.0);
  DateParts p = DecodeDateTime(40778.75);
  EXPECT_EQ(p.year, 2011);
  EXPECT_EQ(p.month, 8);
  EXPECT_EQ(p.day, 23);
  EXPECT_EQ(p.hour, 18);
}

TEST(DateTime, FormatPatterns) {
  double d = EncodeDateTime({2011, 8, 3, 14, 5, 9});
  struct Case { const char* pattern; const char* text; } cases[] = {
      {"YYYYMMDD", "20110803"},
      {"yyyy/mm/dd", "2011/08/03"},
      {"yyyy/m/d", "2011/8/3"},
      {"yy-mm-dd hh:nn:ss", "11-08-03 14:05:09"},
      {"hh:mm", "14:05"},
      {"d mmm yyyy", "3 Aug 2011"},
      {"dddd", "Wednesday"},
      {"\"Day\" d", "Day 3"},
      {"h am/pm", "2 pm"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, d), c.text) << c.pattern;
}

TEST(DateTime, ShortDateFormatGovernsTextForms) {
  std::string saved = ShortDateFormat();
  SetShortDateFormat("YYYYMMDD");
  EXPECT_EQ(DateToStr(EncodeDateTime({2011, 8, 23})), "20110823");
  double v = 0;
  ASSERT_TRUE(StrToDate("20110823", &v));
  EXPECT_DOUBLE_EQ(v, 40778.0);
  EXPECT_FALSE(StrToDate("20110832", &v));
  EXPECT_FALSE(StrToDate("2011082", &v));
  SetShortDateFormat("yyyy/m/d");
  ASSERT_TRUE(StrToDate("2011/8/23", &v));
  EXPECT_DOUBLE_EQ(v, 40778.0);
  SetShortDateFormat(saved);
}

}  // namespace kw
