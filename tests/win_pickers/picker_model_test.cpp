// The window-free parts of the reference pickers: eight-digit dates, the list filter and
// the preselected row.
#include <gtest/gtest.h>

#include "pickers/picker_model.h"

namespace kw::pickers {
namespace {

// Valid dates run from 16010101 to 99991231 and need exactly eight digits, with no blanks trimmed.
// The leap-year rule shows in 20000229, which is valid because 2000 divides by 400, and 19000229,
// which is not.
TEST(PickerModel, EightDigitDatesNameRealDays) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"20110823", true},   {"20120229", true},  {"20000229", true},  {"16010101", true},
      {"99991231", true},   {"20110229", false}, {"19000229", false}, {"20111301", false},
      {"20110000", false},  {"20110431", false}, {"16001231", false}, {"2011082", false},
      {"201108230", false}, {"2011/08/", false}, {" 2011082", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Date d;
    EXPECT_EQ(ParseDate8(c.text, &d), c.valid);
    // The round trip is checked for valid dates only; after a failed parse nothing is expected of
    // d.
    if (c.valid) {
      EXPECT_EQ(FormatDate8(d), c.text);
    }
  }
}

TEST(PickerModel, CalendarArithmetic) {
  auto eq = [](const Date& a, const Date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  // Monday counts as 1 and Saturday as 6, so Tuesday 23 August 2011 gives 2.
  struct Weekday {
    Date day;
    int weekday;
  } weekdays[] = {
      {{2011, 8, 23}, 2}, {{1601, 1, 1}, 1}, {{2000, 1, 1}, 6}, {{2000, 2, 29}, 2}, {{9999, 12, 31}, 5}};
  for (const Weekday& w : weekdays) EXPECT_EQ(WeekdayOf(w.day), w.weekday) << FormatDate8(w.day);

  // A day missing from the target month becomes that month's last: 31 January 2011 plus one month
  // is 28 February. A move that would leave the years 1601 to 9999 returns the starting date
  // unchanged, so 15 January 1601 less one month stays the 15th.
  struct Move {
    Date from;
    int days, months;
    Date to;
  } moves[] = {
      {{2011, 8, 31}, 1, 0, {2011, 9, 1}},     {{2011, 12, 31}, 1, 0, {2012, 1, 1}},
      {{2012, 3, 1}, -1, 0, {2012, 2, 29}},    {{1900, 3, 1}, -1, 0, {1900, 2, 28}},
      {{2011, 8, 23}, 7, 0, {2011, 8, 30}},    {{1601, 1, 1}, -1, 0, {1601, 1, 1}},
      {{9999, 12, 31}, 1, 0, {9999, 12, 31}},  {{2011, 1, 31}, 0, 1, {2011, 2, 28}},
      {{2012, 1, 31}, 0, 1, {2012, 2, 29}},    {{2011, 3, 31}, 0, -1, {2011, 2, 28}},
      {{2011, 8, 23}, 0, -20, {2009, 12, 23}}, {{1601, 1, 15}, 0, -1, {1601, 1, 15}},
      {{9999, 12, 15}, 0, 1, {9999, 12, 15}},
  };
  for (const Move& m : moves) {
    // A row tests one function only: with months set, its days are ignored.
    Date got = m.months ? AddMonths(m.from, m.months) : AddDays(m.from, m.days);
    EXPECT_TRUE(eq(got, m.to)) << FormatDate8(m.from) << " " << m.days << "d " << m.months << "m gave "
                               << FormatDate8(got);
  }
  // August 2011 begins on a Monday: its page begins on Sunday 31 July.
  EXPECT_TRUE(eq(FirstDayOfPage({2011, 8, 23}), {2011, 7, 31}));
  EXPECT_TRUE(eq(FirstDayOfPage({2011, 5, 9}), {2011, 5, 1}));  // a Sunday itself
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
}

TEST(PickerModel, FilterMatchesEitherColumnWithoutCaseAndPreselectsTheTrimmedKey) {
  std::vector<LookupRow> rows = {
      {L"A0001", {L"A0001", L"許俊傑"}},
      {L"b'01 ", {L"b'01 ", L"歐陽'小明"}},
      {L"C0003", {L"C0003", L"Smith"}},
  };
  EXPECT_EQ(FilterRows(rows, L""), (std::vector<size_t>{0, 1, 2}));
  // A filter of blanks alone counts as no filter and keeps every row.
  EXPECT_EQ(FilterRows(rows, L"  "), (std::vector<size_t>{0, 1, 2}));
  // The results are indexes into rows, not keys.
  EXPECT_EQ(FilterRows(rows, L"B'0"), (std::vector<size_t>{1}));
  EXPECT_EQ(FilterRows(rows, L"smi"), (std::vector<size_t>{2}));
  EXPECT_EQ(FilterRows(rows, L"小明"), (std::vector<size_t>{1}));
  EXPECT_TRUE(FilterRows(rows, L"zzz").empty());

  std::vector<size_t> all = {0, 1, 2};
  // Blanks are ignored on both sides: the wanted key has one in front, the row's key one behind.
  EXPECT_EQ(PreselectedRow(rows, all, L" b'01"), 1);
  EXPECT_EQ(PreselectedRow(rows, all, L"c0003"), -1) << "keys compare exactly";
  EXPECT_EQ(PreselectedRow(rows, all, L""), -1);
  EXPECT_EQ(PreselectedRow(rows, {2}, L"C0003"), 0) << "a position within the visible rows";
  // Row 1 has this key but is filtered out, so nothing is preselected.
  EXPECT_EQ(PreselectedRow(rows, {0, 2}, L"b'01"), -1);
}

}  // namespace
}  // namespace kw::pickers
