// Cross-tabs and charts prepared from a template over fixtures whose totals are worked out
// by hand: all rows in the summary, each group's in its footer, a table larger than the
// page cut into parts with its headers again, objects below a table moved down, and a
// chart's bars from the same totals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/model/template_file.h"
#include "report/objects/chart.h"
#include "report/pages/prepared_file.h"
#include "report/prepare/prepare.h"

namespace kw::report {
namespace {

// A page of 100 x 100 mm without margins; `bands` are the page's band blocks.
Template Page(const std::string& bands) {
  return LoadTemplateFromText(
      "kw-report-template 1\n"
      "report \"S\"\n"
      "  dataset: \"D\"\n"
      "  page \"P\"\n"
      "    paper: 100 100\n"
      "    paper-size: 256\n"
      "    margins: 0 0 0 0\n" +
      bands);
}

const char* const kRows =
    "    band \"Rows\" master-data\n"
    "      top: 0\n"
    "      height: 0\n"
    "      data: \"D\"\n";

std::string CrossTab(const std::string& name, double top, const std::string& more = "") {
  return "      crosstab \"" + name + "\"\n        rect: 0 " + std::to_string(top) +
         " 50 20\n        font: \"A\" 10\n        data: \"D\"\n        row: \"<D.\\\"Name\\\">\"\n"
         "        column: \"<D.\\\"Month\\\">\"\n        cell: sum \"<D.\\\"Hours\\\">\"\n" +
         more;
}

MemoryDataset Shifts(const std::vector<std::vector<std::string>>& rows) {
  MemoryDataset ds({"Dept", "Name", "Month", "Hours"});
  for (const auto& r : rows) ds.addRow({Value::Text(r[0]), Value::Text(r[1]), Value::Text(r[2]), Value::Float(std::stod(r[3]))});
  return ds;
}

PreparedReport Prepare(const Template& t, MemoryDataset& ds) {
  PrepareOptions options;
  options.datasets = {{"D", &ds}};
  return PrepareReport(t, options);
}

std::vector<std::string> Texts(const PreparedReport& r, std::size_t page) {
  std::vector<std::string> out;
  for (const PreparedObject& o : r.pages.at(page).objects)
    if (r.styleOf(o).kind == ObjectKind::Memo) out.push_back(o.text.str());
  return out;
}

TEST(PrepareCrossTab, TheSummaryTotalsAllRows) {
  MemoryDataset ds =
      Shifts({{"A", "Chen", "Jan", "8"}, {"A", "Lin", "Feb", "5"}, {"B", "Chen", "Jan", "4"}, {"B", "Chen", "Feb", "6"}});
  PreparedReport r = Prepare(Page(std::string(kRows) +
                                  "    band \"Sum\" report-summary\n      top: 0\n      height: 30\n" +
                                  CrossTab("T", 5)),
                             ds);
  ASSERT_EQ(r.pages.size(), 1u);
  // Row by row: the corner, the months, the total column; a row per name; the total row.
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"", "Feb", "Jan", "Total", "Chen", "6", "12", "18", "Lin",
                                                    "5", "", "5", "Total", "11", "12", "23"}));
  // Cells framed edge to edge: the second row starts where the first ends.
  const auto& o = r.pages[0].objects;
  EXPECT_FLOAT_EQ(o[0].top, 5);
  EXPECT_FLOAT_EQ(o[4].top, o[0].top + o[0].height);
  EXPECT_FLOAT_EQ(o[2].left, o[1].left + o[1].width);
}

TEST(PrepareCrossTab, AGroupFooterTotalsItsGroupAndObjectsBelowMoveDown) {
  MemoryDataset ds = Shifts({{"A", "Chen", "Jan", "8"}, {"A", "Lin", "Jan", "2"}, {"B", "Wang", "Feb", "3"}});
  PreparedReport r = Prepare(Page("    band \"G\" group-header\n      top: 0\n      height: 0\n"
                                  "      condition: \"<D.\\\"Dept\\\">\"\n" +
                                  std::string(kRows) +
                                  "    band \"F\" group-footer\n      top: 0\n      height: 40\n" +
                                  CrossTab("T", 0) +
                                  "      memo \"Below\"\n        rect: 0 30 50 10\n        text: \"end\"\n"
                                  "        font: \"A\" 10\n"),
                             ds);
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{
                             "", "Jan", "Total", "Chen", "8", "8", "Lin", "2", "2", "Total", "10", "10", "end",  //
                             "", "Feb", "Total", "Wang", "3", "3", "Total", "3", "3", "end"}));
  // "end" keeps its 10 units under the table's box, which grew from 30 to its four rows.
  const auto& o = r.pages[0].objects;
  const float tableBottom = o[9].top + o[9].height;
  EXPECT_FLOAT_EQ(o[12].top, tableBottom + 10);
  EXPECT_FLOAT_EQ(o[13].top, o[12].top + o[12].height) << "the next group's footer follows the first";
}

TEST(PrepareCrossTab, ATableLargerThanThePageIsCutIntoPartsWithItsHeaders) {
  // 30 names by 12 months: taller and wider than a page of 378 units.
  std::vector<std::vector<std::string>> rows;
  for (int n = 1; n <= 30; ++n)
    for (int m = 1; m <= 12; ++m) {
      char name[8], month[16];
      std::snprintf(name, sizeof name, "N%02d", n);
      std::snprintf(month, sizeof month, "2026-%02d", m);
      rows.push_back({"A", name, month, "1"});
    }
  MemoryDataset ds = Shifts(rows);
  PreparedReport r = Prepare(Page(std::string(kRows) +
                                  "    band \"Sum\" report-summary\n      top: 0\n      height: 20\n" +
                                  CrossTab("T", 0, "        totals: none\n")),
                             ds);
  ASSERT_EQ(r.pages.size(), 4u);
  auto has = [&](std::size_t page, const std::string& text) {
    auto t = Texts(r, page);
    return std::find(t.begin(), t.end(), text) != t.end();
  };
  // Rows first: the first names' column parts, then the last names' column parts.
  struct Expect {
    std::size_t page;
    const char* text;
    bool shown;
  };
  for (const Expect& e : std::vector<Expect>{{0, "N01", true},
                                             {0, "2026-01", true},
                                             {0, "N30", false},
                                             {0, "2026-12", false},
                                             {1, "N01", true},  // the row headers again
                                             {1, "2026-12", true},
                                             {1, "2026-01", false},
                                             {2, "N30", true},
                                             {2, "2026-01", true},  // the column headers again
                                             {2, "N01", false},
                                             {3, "N30", true},
                                             {3, "2026-12", true}})
    EXPECT_EQ(has(e.page, e.text), e.shown) << "page " << e.page + 1 << " " << e.text;
  for (std::size_t p = 0; p < r.pages.size(); ++p) {
    EXPECT_EQ(Texts(r, p).front(), "") << "the corner heads every part";
    for (const PreparedObject& o : r.pages[p].objects) {
      EXPECT_LE(o.left + o.width, r.pages[p].width + 1e-3) << "page " << p + 1;
      EXPECT_LE(o.top + o.height, r.pages[p].height + 1e-3) << "page " << p + 1;
    }
  }
}

TEST(PrepareChart, BarsFromTheTotalsOfItsBand) {
  MemoryDataset ds = Shifts({{"A", "Chen", "Jan", "8"}, {"B", "Lin", "Jan", "2"}, {"A", "Wang", "Feb", "8"}});
  PreparedReport r = Prepare(Page(std::string(kRows) +
                                  "    band \"Sum\" report-summary\n      top: 0\n      height: 200\n"
                                  "      chart \"C\"\n        rect: 0 0 300 200\n        font: \"A\" 10\n"
                                  "        data: \"D\"\n        chart: bars\n        title: \"Hours on page [Page]\"\n"
                                  "        category: \"<D.\\\"Dept\\\">\"\n"
                                  "        series: sum \"<D.\\\"Hours\\\">\" \"Hours\"\n"),
                             ds);
  ASSERT_EQ(r.pages.size(), 1u);
  ASSERT_EQ(r.pages[0].objects.size(), 1u);
  const PreparedObject& o = r.pages[0].objects[0];
  EXPECT_EQ(r.styleOf(o).kind, ObjectKind::Chart);
  std::vector<ChartShape> shapes;
  ASSERT_TRUE(DecodeChartShapes(o.text.str(), &shapes));
  std::vector<std::string> texts;
  std::vector<double> bars;
  for (const ChartShape& s : shapes) {
    if (s.kind == ChartShape::Kind::Text) texts.push_back(s.text);
    if (s.kind == ChartShape::Kind::Rect && s.height > 10) bars.push_back(s.height);
  }
  EXPECT_EQ(texts.front(), "Hours on page 1");
  ASSERT_EQ(bars.size(), 2u) << "A and B";
  EXPECT_NEAR(bars[0] / bars[1], 16.0 / 2.0, 0.01) << "kept to a hundredth of a unit";

  // A saved prepared report keeps the chart's shapes as they were drawn.
  PreparedReport back = LoadPreparedFromText(SavePreparedToText(r));
  ASSERT_EQ(back.pages.at(0).objects.size(), 1u);
  EXPECT_EQ(back.styleOf(back.pages[0].objects[0]).kind, ObjectKind::Chart);
  EXPECT_EQ(back.pages[0].objects[0].text.str(), o.text.str());
}

// A growing memo beside a cross-tab grows as in any band (it printed at its box's height
// before); what is below the table's box moves down by as much as the table or its
// neighbours grew, and grows itself.
TEST(PrepareCrossTab, GrowingMemosBesideAndBelowItGrow) {
  MemoryDataset ds = Shifts({{"A", "Chen", "Jan", "8"}, {"A", "Lin", "Jan", "2"}});
  auto memo = [](const std::string& name, const std::string& rect, const std::string& text) {
    return "      memo \"" + name + "\"\n        rect: " + rect + "\n        font: \"A\" 10\n" +
           "        can-grow: true\n        text: \"" + text + "\"\n";
  };
  PreparedReport r = Prepare(Page(std::string(kRows) +
                                  "    band \"Sum\" report-summary\n      top: 0\n      height: 40\n" +
                                  CrossTab("T", 0) + memo("Beside", "60 0 40 10", "1[Chr(10)]2[Chr(10)]3[Chr(10)]4[Chr(10)]5[Chr(10)]6[Chr(10)]7[Chr(10)]8") +
                                  memo("Below", "0 30 40 10", "x[Chr(10)]y")),
                             ds);
  ASSERT_EQ(r.pages.size(), 1u);
  const PreparedObject *beside = nullptr, *below = nullptr;
  double tableEnd = 0;
  for (const PreparedObject& o : r.pages[0].objects) {
    if (o.text.str().rfind("1\n", 0) == 0) beside = &o;
    else if (o.text.str() == "x\ny") below = &o;
    else if (o.left < 55) tableEnd = std::max(tableEnd, static_cast<double>(o.top + o.height));
  }
  ASSERT_TRUE(beside && below);
  EXPECT_NEAR(beside->top, 0, 1e-3);
  EXPECT_NEAR(beside->height, 80, 1e-3) << "eight lines of 10";
  EXPECT_GT(tableEnd, 20) << "the table grew past its box";
  EXPECT_LT(tableEnd, 80);
  // What is below the table's box moves as one by the most the table or its neighbours
  // grew: the memo beside grew by 70, so 30 + 70.
  EXPECT_NEAR(below->top, 100, 1e-3);
  EXPECT_NEAR(below->height, 20, 1e-3) << "two lines of 10";
}

// A chart's title may print totals as a memo does: in a group footer, of its group.
TEST(PrepareChart, ItsTitleTotalsTheRowsItsBandSees) {
  MemoryDataset ds = Shifts({{"A", "Chen", "Jan", "8"}, {"A", "Lin", "Jan", "2"}, {"B", "Wang", "Feb", "3"}});
  PreparedReport r = Prepare(Page("    band \"G\" group-header\n      top: 0\n      height: 0\n"
                                  "      condition: \"<D.\\\"Dept\\\">\"\n" +
                                  std::string(kRows) +
                                  "    band \"F\" group-footer\n      top: 0\n      height: 100\n"
                                  "      chart \"C\"\n        rect: 0 0 300 100\n        font: \"A\" 10\n"
                                  "        data: \"D\"\n        chart: bars\n"
                                  "        title: \"[Sum(<D.\\\"Hours\\\">, Rows)] h, [Count(Rows)] rows\"\n"
                                  "        category: \"<D.\\\"Name\\\">\"\n"
                                  "        series: sum \"<D.\\\"Hours\\\">\" \"Hours\"\n"),
                             ds);
  std::vector<std::string> titles;
  for (const PreparedPage& page : r.pages)
    for (const PreparedObject& o : page.objects) {
      std::vector<ChartShape> shapes;
      ASSERT_TRUE(DecodeChartShapes(o.text.str(), &shapes));
      titles.push_back(shapes.at(0).text);
    }
  EXPECT_EQ(titles, (std::vector<std::string>{"10 h, 2 rows", "3 h, 1 rows"}));
}

}  // namespace
}  // namespace kw::report
