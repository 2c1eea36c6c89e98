// The built-in spreadsheet writer: a SpreadsheetTarget that produces the export's sheet as
// an .xlsx file, for machines without a spreadsheet application. It takes the very call
// sequence that the export makes on the automation target and writes the same sheet:
// merged, centred 20-point title row 30 points high; text number format on the columns
// given it; the table (heading row and data rows) centred, bordered and 20 points high;
// columns fitted to their widest text.
//
// Memory stays bounded for any number of rows: rows go to the file in order as they are
// completed (the library's constant-memory mode). The table format is applied to each row
// as it is written, since every row from the heading row on is in the table; when the
// table range arrives it is checked against the rows written, and a call sequence that
// this writer cannot reproduce exactly raises an Automation error instead of writing a
// different sheet. A sheet added after the last takes the rows from then on (the previous
// one is complete). The workbook is assembled in a temporary file and moved to the name
// given to saveActiveWorkbookAs; an abandoned workbook leaves no file behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "output/export.h"

namespace kw {

class XlsxWriter : public SpreadsheetTarget {
 public:
  // `tempDir`: folder of the workbook while it is assembled (UTF-8); empty means the
  // system's temporary folder. `sheetRowLimit`: the rows of a sheet, at most the file
  // format's (smaller in tests, so that a second sheet needs few rows).
  explicit XlsxWriter(std::string tempDir = {}, int sheetRowLimit = kSheetRowLimit);
  ~XlsxWriter() override;  // discards a workbook that was not saved
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  void setVisible(bool visible) override;
  void addWorkbook() override;
  void activateWorkbook(int index) override;
  void activateSheet(int index) override;
  void addSheetAfterLast() override;
  int sheetRowLimit() const override;
  void putCellText(int row, int column, const std::string& text) override;
  void putCellInteger(int row, int column, int value) override;
  void setColumnNumberFormat(int column, const std::string& format) override;
  void takeRange(int firstRow, int firstColumn, int lastRow, int lastColumn) override;
  void mergeRange() override;
  void setRangeAlignment(int horizontal, int vertical) override;
  void setRangeFontSize(double points) override;
  void setRangeRowHeight(double points) override;
  void selectRange() override;
  void selectRangeCells() override;
  void setRangeBorderLineStyle(int style) override;
  void autoFitRangeColumns() override;
  void saveActiveWorkbookAs(const std::string& fileName) override;
  void closeActiveWorkbook() override;
  void quit() override;
  void abandon() noexcept override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Width of a text in character cells: East Asian wide and fullwidth characters count 2,
// every other character (and every invalid byte) 1.
int TextDisplayWidth(std::string_view utf8);

// Column width (in the sheet's character units) that fitting gives a column whose widest
// text is `displayWidth` cells: a small margin added, within the sheet's limits.
double FittedColumnWidth(int displayWidth);

}  // namespace kw
