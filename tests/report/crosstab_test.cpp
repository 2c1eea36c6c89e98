// Cross-tab grids over small fixtures whose totals are worked out by hand: empty cells, a
// value in one column only, the orders, outer levels with subtotals, several aggregates,
// and the page parts of a grid larger than a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "report/objects/crosstab.h"

namespace kw::report {
namespace {

// The false flag marks the value as text and the 0 beside it is filler. The order test below
// depends on this flag, since values flagged as numbers sort ahead of texts.
CrossValue T(const std::string& text) { return {text, 0, false}; }
// Builds a numeric value whose text is the shortest plain form, because that text is what shows up
// as a header. std::to_string gives six decimals, so 10 starts as "10.000000" and 2.5 as
// "2.500000".
CrossValue N(double n) {
  std::string text = std::to_string(n);
  // The decimal point stops the trimming, so the zeros of the whole part survive: "10.000000"
  // becomes "10." and not "1".
  text.erase(text.find_last_not_of('0') + 1);
  // A whole number is left with a bare point after the trimming; "2.5" has none at its end and
  // stays as it is.
  if (text.back() == '.') text.pop_back();
  return {text, n, true};
}

// The formatter handed to grid(). It ignores its first argument, so sums, counts and averages are
// written by the same rule: 18 gives "18" and 6.5 gives "6.5".
std::string Plain(std::size_t, double v) {
  std::string text = std::to_string(v);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// The grid as lines of cells joined by "|": each cell's text at its top left position,
// the positions it spans blank.
std::vector<std::string> Dump(const CrossTabGrid& g) {
  // Starting from blanks means that a spanned position and a cell without a value look the same in
  // the dump. Tests that must tell them apart look at the cell itself through CellAt.
  std::vector<std::vector<std::string>> at(g.rows, std::vector<std::string>(g.columns));
  for (const CrossCell& c : g.cells) at[c.row][c.column] = c.text;
  std::vector<std::string> lines;
  for (const auto& row : at) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
    lines.push_back(line);
  }
  return lines;
}

// Finds a cell by its top left position; a position inside a span has no cell of its own. The
// result points into g, so the grid has to be kept in a variable while it is used. A miss records
// a failure and returns the first cell, which lets the test run on to its other checks.
const CrossCell& CellAt(const CrossTabGrid& g, std::size_t row, std::size_t column) {
  for (const CrossCell& c : g.cells)
    if (c.row == row && c.column == column) return c;
  ADD_FAILURE() << "no cell at " << row << "," << column;
  return g.cells.front();
}

// Hours per employee and month.
struct Shift {
  const char* employee;
  const char* month;
  double hours;
};
// Deliberately unsorted. Chen has two January rows that must be added up (8 + 4 = 12), while Lin
// and Wang each appear in a single month. The hours sum to 30.
const Shift kShifts[] = {
    {"Chen", "2026-01", 8}, {"Wang", "2026-03", 7}, {"Chen", "2026-01", 4},
    {"Lin", "2026-02", 5},  {"Chen", "2026-02", 6},
};

// Adds one row value, one column value and one number per shift, so the shape passed in must keep
// one level each way and one aggregate; add() throws on other counts.
CrossTabData HoursBy(CrossTabShape shape) {
  CrossTabData d(std::move(shape));
  for (const Shift& s : kShifts) d.add({T(s.employee)}, {T(s.month)}, {s.hours});
  return d;
}

TEST(CrossTab, SumsWithTotalsEmptyCellsAndAValueInOneColumnOnly) {
  CrossTabData d = HoursBy({});
  // Rows and columns come out sorted although the shifts are not. The right column adds across
  // (Chen 12 + 6 = 18), the last line adds down (February 6 + 5 = 11), and both meet in 30.
  EXPECT_EQ(Dump(d.grid(Plain)), (std::vector<std::string>{
                                     "|2026-01|2026-02|2026-03|Total",
                                     "Chen|12|6||18",
                                     "Lin||5||5",
                                     "Wang|||7|7",
                                     "Total|12|11|7|30",
                                 }));
  CrossTabGrid g = d.grid(Plain);
  EXPECT_EQ(CellAt(g, 1, 1).kind, CrossCellKind::Data);
  EXPECT_FALSE(CellAt(g, 2, 1).value.has_value()) << "no row of Lin in January: no value, not 0";
  EXPECT_EQ(CellAt(g, 1, 4).kind, CrossCellKind::Total);
  EXPECT_EQ(CellAt(g, 4, 4).kind, CrossCellKind::GrandTotal);
  EXPECT_EQ(CellAt(g, 4, 0).kind, CrossCellKind::TotalHeader);
}

// rowTotals governs the line below the last row and columnTotals the column at the right. With the
// first switched off, the right column still stands under its own title.
TEST(CrossTab, TotalsSwitchedOffAndTheirText) {
  CrossTabShape shape;
  shape.rowTotals = false;
  shape.totalText = "合計";
  EXPECT_EQ(Dump(HoursBy(shape).grid(Plain)), (std::vector<std::string>{
                                                  "|2026-01|2026-02|2026-03|合計",
                                                  "Chen|12|6||18",
                                                  "Lin||5||5",
                                                  "Wang|||7|7",
                                              }));
  shape.columnTotals = false;
  // One header column and three months; the totals column is gone.
  EXPECT_EQ(HoursBy(shape).grid(Plain).columns, 4u);
}

TEST(CrossTab, OrdersOfRowAndColumnValues) {
  struct Case {
    ValueOrder order;
    std::vector<std::string> rows;
  };
  // Numbers before texts and by value (2 before 10); texts byte-wise; or as they came.
  const std::vector<CrossValue> values = {T("b"), N(10), T("a"), N(2), T("B")};
  for (const Case& c : std::vector<Case>{
           {ValueOrder::Ascending, {"2", "10", "B", "a", "b"}},
           {ValueOrder::Descending, {"b", "a", "B", "10", "2"}},
           {ValueOrder::None, {"b", "10", "a", "2", "B"}},
       }) {
    CrossTabShape shape;
    shape.rowOrders = {c.order};
    shape.columnOrders = {c.order};
    shape.rowTotals = shape.columnTotals = false;
    CrossTabData d(shape);
    for (const CrossValue& v : values) d.add({v}, {v}, {1.0});
    CrossTabGrid g = d.grid(Plain);
    std::vector<std::string> rows, columns;
    // The headers are collected in the order in which the grid lists its cells, without sorting by
    // position, so the test also relies on that order running top to bottom and left to right.
    for (const CrossCell& cell : g.cells) {
      if (cell.kind == CrossCellKind::RowHeader) rows.push_back(cell.text);
      if (cell.kind == CrossCellKind::ColumnHeader) columns.push_back(cell.text);
    }
    EXPECT_EQ(rows, c.rows) << static_cast<int>(c.order);
    EXPECT_EQ(columns, c.rows) << static_cast<int>(c.order);
  }
}

// The source rows switch between Plant and Office, so the grid has to gather each outer value
// before it can span it. Plant's subtotal in January is 8 + 7 = 15, and the last line adds source
// rows, not subtotals as well: 15 + 1 + 5 = 21. "Feb" stands before "Jan" because the months are
// plain texts here.
TEST(CrossTab, OuterLevelsSpanTheirValuesAndGetSubtotals) {
  CrossTabShape shape;
  shape.rowLevels = 2;
  CrossTabData d(shape);
  d.add({T("Plant"), T("Chen")}, {T("Jan")}, {8.0});
  d.add({T("Office"), T("Lin")}, {T("Feb")}, {5.0});
  d.add({T("Plant"), T("Wang")}, {T("Jan")}, {7.0});
  d.add({T("Plant"), T("Chen")}, {T("Feb")}, {1.0});
  CrossTabGrid g = d.grid(Plain);
  EXPECT_EQ(Dump(g), (std::vector<std::string>{
                         "||Feb|Jan|Total",
                         "Office|Lin|5||5",
                         "|Total|5||5",
                         "Plant|Chen|1|8|9",
                         "|Wang||7|7",
                         "|Total|1|15|16",
                         "Total||6|15|21",
                     }));
  EXPECT_EQ(CellAt(g, 3, 0).rowSpan, 3u) << "Plant spans its two employees and its subtotal";
  EXPECT_EQ(CellAt(g, 6, 0).columnSpan, 2u) << "the grand total's header spans both levels";
  EXPECT_EQ(CellAt(g, 0, 0).kind, CrossCellKind::Corner);
  EXPECT_EQ(CellAt(g, 0, 0).columnSpan, 2u);
}

// Ho has a source row but no value, so its sum and count are 0 while average, minimum and maximum
// stay blank. That differs from a cell no source row reaches, which is blank even for a sum.
// Chen's 8, 4 and 6 give 18, 3, 6, 4 and 8.
TEST(CrossTab, SeveralAggregatesSideBySideAndTotalsFromTheRowsThemselves) {
  CrossTabShape shape;
  shape.cells = {SummaryFunction::Sum, SummaryFunction::Count, SummaryFunction::Avg, SummaryFunction::Min,
                 SummaryFunction::Max};
  shape.cellTitles = {"Σ", "n", "avg", "min", "max"};
  shape.columnLevels = 0;  // totals per employee only
  CrossTabData d(shape);
  // With no column level the column list must be empty, and each aggregate needs its own value, in
  // the order of shape.cells.
  for (const Shift& s : kShifts) d.add({T(s.employee)}, {}, {s.hours, s.hours, s.hours, s.hours, s.hours});
  // A row reached with no value: counted by none of the aggregates.
  d.add({T("Lin")}, {}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  d.add({T("Ho")}, {}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  d.add({T("Wang")}, {}, {9.0, 9.0, 9.0, 9.0, 9.0});
  // The total's average is 39 / 6 rows with a value, not the average of the averages (6.33).
  EXPECT_EQ(Dump(d.grid(Plain)), (std::vector<std::string>{
                                     "|Σ|n|avg|min|max",
                                     "Chen|18|3|6|4|8",
                                     "Ho|0|0|||",
                                     "Lin|5|1|5|5|5",
                                     "Wang|16|2|8|7|9",
                                     "Total|39|6|6.5|4|9",
                                 }));
}

// A grid without data still yields one part, so a caller that loops over the parts gets something
// to draw.
TEST(CrossTab, NoRowsGiveTheCornerAlone) {
  CrossTabData d({});
  EXPECT_TRUE(d.empty());
  CrossTabGrid g = d.grid(Plain);
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_EQ(g.cells[0].kind, CrossCellKind::Corner);
  EXPECT_EQ(CrossTabParts(g, {40}, {20}, 100, 100, 100).size(), 1u);
}

TEST(CrossTab, WrongValueCountsAndAGridPastTheBoundAreRefused) {
  CrossTabData d({});
  // The default shape takes one row value, one column value and one number. Here there is a row
  // value too many, and in the next call the number is missing.
  EXPECT_THROW(d.add({T("a"), T("b")}, {T("c")}, {1.0}), std::invalid_argument);
  EXPECT_THROW(d.add({T("a")}, {T("c")}, {}), std::invalid_argument);
  // A row value per source row and a column value per source row: 600 x 600 cells.
  CrossTabData wide({});
  // Adding is accepted; the size is judged when the grid is built. Distinct values multiply, so
  // 600 source rows on the diagonal would already need 600 x 600 data cells.
  for (int i = 0; i < 600; ++i) wide.add({N(i)}, {N(i)}, {1.0});
  try {
    wide.grid(Plain);
    FAIL() << "a grid past the bound was built";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Script);
    // The message gives the grid's full side: 600 values, one header and one total.
    EXPECT_NE(std::string(e.what()).find("602"), std::string::npos) << e.what();
  }
}

TEST(CrossTab, PartsRepeatTheHeadersRowsFirstThenColumns) {
  // One header row and column; six data columns of 30 and seven data rows of 10.
  CrossTabGrid g;
  // No cells are filled in, because the split works from the counts and the sizes alone. The
  // widths add up to 230 and the heights to 85, the figures of the "exactly fits" case.
  g.headerRows = g.headerColumns = 1;
  g.rows = 8;
  g.columns = 7;
  const std::vector<double> widths = {50, 30, 30, 30, 30, 30, 30};
  const std::vector<double> heights = {15, 10, 10, 10, 10, 10, 10, 10};
  struct Case {
    const char* what;
    // The header's size is taken off each page first. A width of 140 less 50 leaves 90, so three
    // columns of 30. A first height of 45 less 15 leaves three rows, and the following 65 less 15
    // has room for the other four.
    double width, first, height;
    // The ends are exclusive and the header at index 0 is not counted in: {1, 4} means rows 1, 2
    // and 3.
    std::vector<std::vector<std::size_t>> parts;  // row begin, end, column begin, end
  };
  for (const Case& c : std::vector<Case>{
           {"fits", 230, 200, 200, {{1, 8, 1, 7}}},
           {"exactly fits", 230, 85, 85, {{1, 8, 1, 7}}},
           {"columns on following pages", 140, 200, 200, {{1, 8, 1, 4}, {1, 8, 4, 7}}},
           {"rows below, the first page shorter",
            230,
            45,
            65,
            {{1, 4, 1, 7}, {4, 8, 1, 7}}},
           {"both ways: each row part's column parts first",
            110,
            45,
            65,
            {{1, 4, 1, 3}, {1, 4, 3, 5}, {1, 4, 5, 7}, {4, 8, 1, 3}, {4, 8, 3, 5}, {4, 8, 5, 7}}},
           {"a column wider than the page still gets a part of its own",
            60,
            200,
            200,
            {{1, 8, 1, 2}, {1, 8, 2, 3}, {1, 8, 3, 4}, {1, 8, 4, 5}, {1, 8, 5, 6}, {1, 8, 6, 7}}},
       }) {
    std::vector<std::vector<std::size_t>> got;
    for (const CrossTabPart& p : CrossTabParts(g, widths, heights, c.width, c.first, c.height))
      got.push_back({p.rowBegin, p.rowEnd, p.columnBegin, p.columnEnd});
    EXPECT_EQ(got, c.parts) << c.what;
  }
}

}  // namespace
}  // namespace kw::report
