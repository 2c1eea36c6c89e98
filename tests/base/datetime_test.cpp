/*
 * Checks the conversion between calendar dates and a double that counts days from 1899-12-30, with
 * the time of day as the fraction, and the text forms made from it. Encoding feeds the formatting
 * and parsing checks, so a fault in it shows up in several tests. The short date format is shared
 * state: the test that changes it puts the saved one back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/datetime.h"
#include "base/error.h"

namespace kw {

TEST(DateTime, EncodeAndDecodeKnownDates) {
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30}), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime({1900, 1, 1}), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime({2011, 8, 23}), 40778.0);
  // The fraction is a share of 24 hours: 0.75 * 24 = 18.
  DateParts p = DecodeDateTime(40778.75);
  EXPECT_EQ(p.year, 2011);
  EXPECT_EQ(p.month, 8);
  EXPECT_EQ(p.day, 23);
  EXPECT_EQ(p.hour, 18);
}

TEST(DateTime, FormatPatterns) {
  // One-digit month, day, minute and second show whether a pattern pads. The same mm gives the
  // month 08 in a date but the minutes 05 after hh.
  double d = EncodeDateTime({2011, 8, 3, 14, 5, 9});
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"YYYYMMDD", "20110803"}, {"yyyy/mm/dd", "2011/08/03"},
      {"yyyy/m/d", "2011/8/3"}, {"yy-mm-dd hh:nn:ss", "11-08-03 14:05:09"},
      {"hh:mm", "14:05"},       {"d mmm yyyy", "3 Aug 2011"},
      {"dddd", "Wednesday"},    {"\"Day\" d", "Day 3"},
      {"h am/pm", "2 pm"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, d), c.text) << c.pattern;
}

// The first and last days of the calendar format; anything beyond them, or no number at
// all, is a conversion error rather than a read before the day-name table or an overflow.
TEST(DateTime, FormatHoldsToTheCalendarRange) {
  // The fraction runs forward from midnight even when the day number is negative: -693593.5 is
  // noon of day -693593, not of the day before.
  struct Case {
    double value;
    const char* text;
  } inRange[] = {
      {-693593.0, "0001-01-01 Monday 00:00"},
      {-693593.5, "0001-01-01 Monday 12:00"},
      {2958465.0, "9999-12-31 Friday 00:00"},
      {2958465.75, "9999-12-31 Friday 18:00"},
  };
  for (const auto& c : inRange)
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd dddd hh:nn", c.value), c.text) << c.value;
  // -693594.5 is noon of the day before 0001-01-01, and 2958466 is the midnight that ends
  // 9999-12-31.
  const double outside[] = {-1000000,
                            -693594.5,
                            2958466.0,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (double v : outside) {
    try {
      FormatDateTime("dddd", v);
      // Records the failure without leaving the loop, so the remaining values are still tried.
      ADD_FAILURE() << v << " was formatted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Conversion) << v;
      EXPECT_NE(std::string(e.what()).find("not a date-time"), std::string::npos) << e.what();
    }
  }
}

TEST(DateTime, ShortDateFormatGovernsTextForms) {
  std::string saved = ShortDateFormat();
  SetShortDateFormat("YYYYMMDD");
  EXPECT_EQ(DateToStr(EncodeDateTime({2011, 8, 23})), "20110823");
  double v = 0;
  ASSERT_TRUE(StrToDate("20110823", &v));
  EXPECT_DOUBLE_EQ(v, 40778.0);
  // Day 32 has the right length but is no date; the next text is one digit short of the pattern.
  EXPECT_FALSE(StrToDate("20110832", &v));
  EXPECT_FALSE(StrToDate("2011082", &v));
  SetShortDateFormat("yyyy/m/d");
  ASSERT_TRUE(StrToDate("2011/8/23", &v));
  EXPECT_DOUBLE_EQ(v, 40778.0);
  SetShortDateFormat(saved);
}

}  // namespace kw
