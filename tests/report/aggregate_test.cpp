// Totals over a data band's rows, printed by a small template (aggregates.fr3) over rows
// whose totals are worked out by hand below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "report/model/template_file.h"
#include "report/objects/barcode.h"
#include "report/prepare/prepare.h"
#include "report/script/script_error.h"
#include "tests/report/test_util.h"

namespace kw::report {
namespace {

using testing::ReadText;
using testing::SourcePath;

Template Totals() { return LoadTemplateFromText(ReadText(SourcePath("tests/report/aggregates.fr3"))); }

// Department A: 8 + 7.5 + 4 = 19.5 (min 4, max 8, average 6.5).
// Department B: 10 + 2 = 12 (min 2, max 10, average 6).
// Department C: 6 + 1 + 3 + no value = 10 over 4 rows (min 1, max 6, average 10 / 3).
// All: 41.5 over 9 rows, 8 with a value: average 5.1875, min 1, max 10.
MemoryDataset Hours() {
  MemoryDataset ds({"Dept", "Name", "Hours"});
  const std::vector<std::vector<std::string>> rows = {
      {"A", "Ann", "8"}, {"A", "Bob", "7.5"}, {"A", "Cid", "4"}, {"B", "Dan", "10"}, {"B", "Eve", "2"},
      {"C", "Fay", "6"}, {"C", "Gus", "1"},   {"C", "Hal", "3"}, {"C", "Ivy", ""},
  };
  for (const auto& r : rows) ds.addTextRow(r);
  return ds;
}

PreparedReport Prepare(const Template& t, Dataset& ds) {
  PrepareOptions opt;
  opt.datasets = {{"D", &ds}};
  opt.runStart = EncodeDateTime({2024, 5, 17, 9, 30, 0, 0});
  return PrepareReport(t, opt);
}

std::vector<std::string> Texts(const PreparedReport& r, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& p : r.pages)
    for (const auto& o : p.objects)
      if (r.styleOf(o).name == name) out.push_back(o.text);
  return out;
}

using V = std::vector<std::string>;

TEST(Aggregates, GroupPageRunningAndReportTotals) {
  MemoryDataset ds = Hours();
  PreparedReport r = Prepare(Totals(), ds);
  // 50 mm pages hold eight 20-unit bands above the footer: department B's footer starts page 2.
  ASSERT_EQ(r.pages.size(), 2u);
  // The header prints its group's count and sum before the rows (second pass).
  EXPECT_EQ(Texts(r, "HeadText"), (V{"A: 3 rows, 19.5 h", "B: 2 rows, 12 h", "C: 4 rows, 10 h"}));
  EXPECT_EQ(Texts(r, "RowText"), (V{"Ann 8 running 8", "Bob 7.5 running 15.5", "Cid 4 running 19.5",
                                    "Dan 10 running 29.5", "Eve 2 running 31.5", "Fay 6 running 37.5",
                                    "Gus 1 running 38.5", "Hal 3 running 41.5", "Ivy  running 41.5"}));
  EXPECT_EQ(Texts(r, "FootText"), (V{"sum 19.5 min 4 max 8 so far 19.5", "sum 12 min 2 max 10 so far 31.5",
                                     "sum 10 min 1 max 6 so far 41.5"}));
  EXPECT_EQ(Texts(r, "FootAvg"), (V{"6.50", "6.00", "3.33"}));
  EXPECT_EQ(Texts(r, "TotalText"), (V{"9 rows, 41.5 h, avg 5.1875, min 1, max 10"}));
  // Page 1 holds Ann to Eve, page 2 Fay to Ivy.
  EXPECT_EQ(Texts(r, "PageText"), (V{"page 1: 31.5 h, 5 rows so far", "page 2: 10 h, 9 rows so far"}));
  testing::ExpectMatchesFile("tests/report/golden/aggregates.txt", DumpPreparedReport(r));
}

TEST(Aggregates, TwoPassesGiveTheSameTotalsTwice) {
  // Preparing again from the same template starts every total anew.
  MemoryDataset ds = Hours();
  Template t = Totals();
  std::string first = DumpPreparedReport(Prepare(t, ds));
  EXPECT_EQ(DumpPreparedReport(Prepare(t, ds)), first);
}

TEST(Aggregates, NoRowsGiveZeroAndEmpty) {
  MemoryDataset ds({"Dept", "Name", "Hours"});
  PreparedReport r = Prepare(Totals(), ds);
  EXPECT_EQ(Texts(r, "TotalText"), (V{"0 rows, 0 h, avg , min , max "}));
  EXPECT_TRUE(Texts(r, "HeadText").empty());
}

TEST(Aggregates, RowsTheirEventHidesDoNotCount) {
  Template t = Totals();
  t.script =
      "procedure RowBefore(Sender: String);\nbegin\n  Row.Visible := <D.\"Hours\"> <> '';\nend;\nbegin end.";
  t.findBand("Row")->onBeforePrint = "RowBefore";
  MemoryDataset ds = Hours();
  PreparedReport r = Prepare(t, ds);
  EXPECT_EQ(Texts(r, "HeadText").back(), "C: 3 rows, 10 h");  // Ivy's row is hidden
  EXPECT_EQ(Texts(r, "TotalText"), (V{"8 rows, 41.5 h, avg 5.1875, min 1, max 10"}));
}

TEST(Aggregates, TheScriptsOwnRoutineOfTheSameNameComesFirst) {
  Template t = Totals();
  t.script =
      "var Cap: Integer;\nfunction Max(A, B: Integer): Integer;\nbegin\n  if A > B then Result := A else "
      "Result := B;\nend;\nbegin\n  Cap := 3;\nend.";
  ReportObject m = t.pages[0].bands[0].objects[0];
  m.name = "M";
  m.text = "[Max(1, Cap)] [Min(<D.\"Hours\">, Row)]";
  for (auto& band : t.pages[0].bands) band.objects.clear();  // the others total with Max
  t.findBand("Total")->objects.push_back(m);
  MemoryDataset ds = Hours();
  EXPECT_EQ(Texts(Prepare(t, ds), "M"), (V{"3 1"}));
}

// A barcode's text totals as a memo's does: a group header's ahead of its rows, the
// summary's over all of them. Each symbol's bars are compared with those its text gives
// (the objects sit at the page's left edge).
TEST(Aggregates, InABarcodesText) {
  Template t = Totals();
  ReportObject bar;
  bar.kind = ObjectKind::Barcode;
  bar.barcode = BarcodeKind::Code128;
  bar.width = 100;
  bar.height = 8;
  bar.name = "HeadBar";
  bar.text = "[<D.\"Dept\">][Max(<D.\"Hours\">, Row)]";  // totals no memo prints
  t.findBand("Dept")->objects.push_back(bar);
  bar.name = "TotalBar";
  bar.text = "N[Sum(<D.\"Hours\">, Row, True)]";
  t.findBand("Total")->objects.push_back(bar);
  MemoryDataset ds = Hours();
  PreparedReport r = Prepare(t, ds);
  auto bars = [&](const std::string& name) {
    std::vector<std::string> out;
    for (const auto& p : r.pages)
      for (const auto& o : p.objects)
        if (r.styleOf(o).name == name) out.push_back(std::to_string(o.left) + "+" + std::to_string(o.width));
    return out;
  };
  auto expected = [&](const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& text : texts)
      for (const BarRect& b : BarcodeRects(BarcodeKind::Code128, QrLevel::M, text, bar.width, bar.height))
        out.push_back(std::to_string(static_cast<float>(b.left)) + "+" + std::to_string(static_cast<float>(b.width)));
    return out;
  };
  EXPECT_EQ(bars("HeadBar"), expected({"A8", "B10", "C6"}));
  EXPECT_EQ(bars("TotalBar"), expected({"N41.5"}));
}

TEST(Aggregates, FaultsAreClearErrors) {
  struct Case {
    const char* band;  // where the memo goes
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"Total", "[Sum(<D.\"Hours\">, Nowhere)]",
       "object 'M': in [Sum(<D.\"Hours\">, Nowhere)]: line 1, column 1: an aggregate counts the rows of a "
       "data "
       "band; 'Nowhere' is none"},
      {"Total", "[Count(Dept)]", "'Dept' is none"},  // a group header is no data band
      {"Total", "[Sum(<D.\"Name\">, Row)]", "in [Sum(<D.\"Name\">, Row)]: 'Ann' is not a valid number"},
  };
  for (const auto& c : cases) {
    Template t = Totals();
    ReportObject m = t.pages[0].bands[0].objects[0];
    m.name = "M";
    m.text = c.text;
    t.findBand(c.band)->objects.push_back(m);
    MemoryDataset ds = Hours();
    try {
      Prepare(t, ds);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Aggregates, OutsideAPrintingBandIsAnError) {
  // A page's own objects and a page header have no rows to count; the script's code has none.
  Template t = Totals();
  ReportObject m = t.pages[0].bands[0].objects[0];
  m.text = "[Count(Row)]";
  t.pages[0].objects.push_back(m);
  MemoryDataset ds = Hours();
  try {
    Prepare(t, ds);
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.fault(), ScriptFault::AggregatePlace) << e.what();
    ASSERT_FALSE(e.places().empty());
    EXPECT_EQ(e.places().back().scope, ScriptScope::Object);
    EXPECT_EQ(e.places().back().name, "HeadText");
  }
  t = Totals();
  t.script = "var N: Integer;\nbegin\n  N := Count(Row);\nend.";
  try {
    Prepare(t, ds);
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.fault(), ScriptFault::AggregatePlace) << e.what();
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.column(), 8);
  }
}

}  // namespace
}  // namespace kw::report
