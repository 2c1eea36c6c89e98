// Cross-tab: the totals of a dataset's rows by the values of row and column expressions
// (hours per employee and month), laid out as a grid of header, data and total cells, and
// that grid cut into page parts that repeat the headers.
//
// Preparation evaluates the expressions and hands each source row over as values; this
// file knows nothing of scripts. A cell keeps every aggregate's running parts (sum, count,
// least, greatest), so a total over cells is worked out from the rows themselves: the
// average of a total row is the average of its rows, not of the averages above it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

// A row or column value: the text it prints and, when it is a number or a date, that
// number, so that 2 sorts before 10 and dates in their order.
struct CrossValue {
  std::string text;
  double number = 0;
  bool numeric = false;
};

// The most cells a grid holds: 500 employees by 12 months by 40 aggregates, and a bound
// that keeps a careless expression (a row per source row) within a 32-bit host's memory.
constexpr std::size_t kMaxCrossTabCells = 250000;

// Ascending and descending compare numbers as numbers, before any text, and texts
// byte-wise (the order the server sorts in).
struct CrossTabShape {
  std::size_t rowLevels = 1;                                    // row expressions, outermost first
  std::size_t columnLevels = 1;                                 // column expressions, outermost first
  std::vector<SummaryFunction> cells = {SummaryFunction::Sum};  // one value per cell each
  std::vector<std::string> cellTitles;   // headers over the values when there are several
  std::vector<ValueOrder> rowOrders;     // per row level; ascending where none is given
  std::vector<ValueOrder> columnOrders;  // per column level
  bool rowTotals = true;                 // a total row at the bottom, a subtotal row per outer row value
  bool columnTotals = true;              // a total column at the right, a subtotal column per outer one
  std::string totalText = "Total";       // the header of a total row or column
};

enum class CrossCellKind {
  Corner,        // above the row headers, beside the column headers
  ColumnHeader,  // a column value, or a cell title under it
  RowHeader,     // a row value
  TotalHeader,   // "Total" at the head of a total row or column
  Data,          // one aggregate of the rows with this row and column value
  Total,         // one aggregate of a total row or column
  GrandTotal,    // where a total row meets a total column
};

struct CrossCell {
  CrossCellKind kind = CrossCellKind::Data;
  std::size_t row = 0, column = 0;          // top left position in the grid
  std::size_t rowSpan = 1, columnSpan = 1;  // header cells span their inner values
  std::size_t function = 0;                 // data and totals: the index into the shape's cells
  std::optional<double> value;              // data and totals; none where no row counted
  std::string text;                         // headers: the value's text; data: the formatted value
};

struct CrossTabGrid {
  std::size_t rows = 0, columns = 0;
  std::size_t headerRows = 0, headerColumns = 0;  // repeated on every page part
  std::vector<CrossCell> cells;                   // row by row, each cell once at its top left position
};

// Formats a data or total value for its aggregate (the display format of the cell).
using CrossFormat = std::function<std::string(std::size_t function, double value)>;

class CrossTabData {
 public:
  explicit CrossTabData(CrossTabShape shape);
  ~CrossTabData();
  CrossTabData(CrossTabData&&) noexcept;
  CrossTabData& operator=(CrossTabData&&) noexcept;

  // One source row: its row values (rowLevels of them), its column values, and each
  // aggregate's input (none for an empty value: counted by none of the aggregates).
  // Throws std::invalid_argument for the wrong number of values.
  void add(const std::vector<CrossValue>& row, const std::vector<CrossValue>& column,
           const std::vector<std::optional<double>>& inputs);
  bool empty() const;

  // The grid: the corner, column headers (one row per column level, plus a row of cell
  // titles when there are several aggregates), row headers (one column per row level),
  // data cells (an empty value where no row has this row and column value), subtotals
  // after each outer level's values and the totals last, as the shape switches them on.
  // Without rows: the corner alone. Throws kw::Error(Script) for a grid of more than
  // kMaxCrossTabCells cells.
  CrossTabGrid grid(const CrossFormat& format) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The sizes of a grid's columns and rows: each column as wide as its widest cell of one
// column (a header spanning several widens the last of them when they are too narrow), each
// row as tall as its tallest cell's line; `padding` around every text.
struct CrossTabSizes {
  std::vector<double> columnWidths, rowHeights;
};
CrossTabSizes MeasureCrossTab(const CrossTabGrid& grid,
                              const std::function<double(const CrossCell&)>& textWidth,
                              const std::function<double(const CrossCell&)>& lineHeight, double padding);

// The data columns cut into runs [begin, end) that fit `width` beside the header columns,
// one column at least each; one empty run for a grid without data columns.
std::vector<std::pair<std::size_t, std::size_t>> CrossTabColumnRuns(const CrossTabGrid& grid,
                                                                    const std::vector<double>& columnWidths,
                                                                    double width);
// The end of the data rows from `begin` that fit `room` below the header rows: one row
// at least (a row taller than the room is shown clipped).
std::size_t CrossTabRowsThatFit(const CrossTabGrid& grid, const std::vector<double>& rowHeights,
                                std::size_t begin, double room);

// One page's part of a grid: the rows and columns of data it shows, besides the header
// rows and columns that every part repeats.
struct CrossTabPart {
  std::size_t rowBegin = 0, rowEnd = 0;        // data rows [begin, end) of the grid
  std::size_t columnBegin = 0, columnEnd = 0;  // data columns
};

// Cuts a grid of the given column widths and row heights into parts: the first part's
// rows fill `firstHeight`, later rows `height` per part; columns fill `width` beside the
// header columns. The order is by rows first: all column parts of the first rows, then
// all column parts of the next rows (each on a page of its own). A part holds at least one
// data row and one data column, so a row or column larger than the page is still shown
// (clipped); the caller starts the table on a new page when the headers and the first row
// do not fit `firstHeight`.
std::vector<CrossTabPart> CrossTabParts(const CrossTabGrid& grid, const std::vector<double>& columnWidths,
                                        const std::vector<double>& rowHeights, double width,
                                        double firstHeight, double height);

}  // namespace kw::report
