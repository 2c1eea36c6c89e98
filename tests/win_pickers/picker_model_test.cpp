// The window-free parts of the reference pickers: eight-digit dates, the list filter and
// the preselected row.
#include <gtest/gtest.h>

#include "pickers/picker_model.h"

namespace kw::pickers {
namespace {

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
    if (c.valid) {
      EXPECT_EQ(FormatDate8(d), c.text);
    }
  }
}

TEST(PickerModel, FilterMatchesEitherColumnWithoutCaseAndPreselectsTheTrimmedKey) {
  std::vector<LookupRow> rows = {
      {L"A0001", {L"A0001", L"許俊傑"}},
      {L"b'01 ", {L"b'01 ", L"歐陽'小明"}},
      {L"C0003", {L"C0003", L"Smith"}},
  };
  EXPECT_EQ(FilterRows(rows, L""), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(FilterRows(rows, L"  "), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(FilterRows(rows, L"B'0"), (std::vector<size_t>{1}));
  EXPECT_EQ(FilterRows(rows, L"smi"), (std::vector<size_t>{2}));
  EXPECT_EQ(FilterRows(rows, L"小明"), (std::vector<size_t>{1}));
  EXPECT_TRUE(FilterRows(rows, L"zzz").empty());

  std::vector<size_t> all = {0, 1, 2};
  EXPECT_EQ(PreselectedRow(rows, all, L" b'01"), 1);
  EXPECT_EQ(PreselectedRow(rows, all, L"c0003"), -1) << "keys compare exactly";
  EXPECT_EQ(PreselectedRow(rows, all, L""), -1);
  EXPECT_EQ(PreselectedRow(rows, {2}, L"C0003"), 0) << "a position within the visible rows";
  EXPECT_EQ(PreselectedRow(rows, {0, 2}, L"b'01"), -1);
}

}  // namespace
}  // namespace kw::pickers
