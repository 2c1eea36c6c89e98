// The spreadsheet export of the result rows, written once against two small interfaces:
// ExportSource, a cursor over the rows (the client dataset adapts to it), and
// SpreadsheetTarget, whose calls map one to one onto the automation calls that the export
// makes on the spreadsheet application, so that the automation target is a thin layer and
// the built-in writer (xlsx_writer.h) sees the very same call sequence.
#pragma once

#include <functional>
#include <string>

namespace kw {

// The sheet's fixed layout. Rows and columns count from 1.
inline constexpr int kExportColumns = 12;  // running number + the eleven result fields
inline constexpr int kTitleRow = 1;
inline constexpr int kHeadingRow = 2;
inline constexpr int kFirstDataRow = 3;
inline constexpr double kTitleFontSize = 20;
inline constexpr double kTitleRowHeight = 30;
inline constexpr double kTableRowHeight = 20;
// Rows of one sheet; the rows past it continue on another sheet below the same title and
// headings.
inline constexpr int kSheetRowLimit = 1048576;
// Values of the automation interface that the export passes through unchanged.
inline constexpr int kAlignCentre = -4108;
inline constexpr int kLineContinuous = 1;
inline constexpr const char* kTextNumberFormat = "@";

// Message keys of the twelve headings, column 1 first.
extern const char* const kHeadingKeys[kExportColumns];
// Columns that get the text number format, in the order they are given it.
inline constexpr int kTextColumns[] = {1, 2, 5, 11};

// Fields whose texts are both blank make a record that is not exported (NC004, NC005).
inline constexpr int kSkipFieldA = 8;
inline constexpr int kSkipFieldB = 9;

// Read-only cursor over the rows to export.
class ExportSource {
 public:
  virtual ~ExportSource() = default;
  // All records, the skipped ones included.
  virtual int recordCount() const = 0;
  virtual int fieldCount() const = 0;
  // Text of the field at `position` (from 0) of the current record; raises an Index error
  // for a position outside the fields.
  virtual std::string fieldText(int position) const = 0;
  virtual void first() = 0;
  virtual void next() = 0;
  // True once the cursor is past the last record (at once for an empty dataset).
  virtual bool eof() const = 0;
};

// The spreadsheet application as the export drives it. Every call may raise kw::Error;
// cell, column and range calls act on the active sheet. The comment of each call names
// the automation members it stands for.
class SpreadsheetTarget {
 public:
  virtual ~SpreadsheetTarget() = default;
  virtual void setVisible(bool visible) = 0;     // Application.visible := visible
  virtual void addWorkbook() = 0;                // Application.workbooks.add
  virtual void activateWorkbook(int index) = 0;  // Application.workbooks[index].Activate
  virtual void activateSheet(int index) = 0;     // Application.Sheets[index].Activate
  // Application.Sheets.Add(After := Sheets[Sheets.Count]): a sheet after the last, which
  // becomes the active one.
  virtual void addSheetAfterLast() = 0;
  // The rows of a sheet (a test may make it small).
  virtual int sheetRowLimit() const { return kSheetRowLimit; }
  virtual void putCellText(int row, int column, const std::string& text) = 0;  // cells[r,c] :=
  virtual void putCellInteger(int row, int column, int value) = 0;             // cells[r,c] :=
  // Application.columns[column].NumberFormatLocal := format
  virtual void setColumnNumberFormat(int column, const std::string& format) = 0;
  // Application.range[cells[first], cells[last]] (cells(last) is fetched first): makes
  // this range the current one for the range calls below.
  virtual void takeRange(int firstRow, int firstColumn, int lastRow, int lastColumn) = 0;
  virtual void mergeRange() = 0;                                     // range.Merge
  virtual void setRangeAlignment(int horizontal, int vertical) = 0;  // Horizontal/VerticalAlignment
  virtual void setRangeFontSize(double points) = 0;                  // range.font.size
  virtual void setRangeRowHeight(double points) = 0;                 // range.RowHeight
  virtual void selectRange() = 0;                                    // range.Select
  virtual void selectRangeCells() = 0;                               // range.Cells.Select
  virtual void setRangeBorderLineStyle(int style) = 0;               // range.Borders.LineStyle
  virtual void autoFitRangeColumns() = 0;                            // range.Columns.AutoFit
  // Application.ActiveWorkBook.SaveAs(fileName), the name used exactly as given.
  virtual void saveActiveWorkbookAs(const std::string& fileName) = 0;
  virtual void closeActiveWorkbook() = 0;  // Application.ActiveWorkBook.close
  virtual void quit() = 0;                 // Application.Quit
  // Clean-up after a failed call: closes the workbook without saving, if one is open, and
  // tells the application to quit, so that no invisible application stays behind. Must
  // not raise; whatever fails here is ignored.
  virtual void abandon() noexcept = 0;
};

// Texts by message key (the plug-in passes GetMessageText).
using MessageLookup = std::function<std::string(const std::string& key)>;

// What the export does to the window around it.
struct ExportHooks {
  // Panel2's caption becomes the progress text, before each exported record.
  std::function<void(const std::string& text)> setProgressCaption;
  // Lets the window process its pending messages, once per dataset record.
  std::function<void()> processMessages;
  // Asked after processMessages: true stops the export as cancelled (ExportCancelled).
  std::function<bool()> cancelRequested;
  // Clean-up of the window, however the export ends: release the target and everything
  // obtained through it, undo the COM initialisation, hide Panel2, enable PageControl1.
  std::function<void()> cleanUp;
  // The closing message ("ID0025" + file name, and when the rows fill more than one sheet,
  // a sentence saying how many), only after a successful export.
  std::function<void(const std::string& text)> showClosingMessage;
};

// Writes the title, headings and the column formats (automation steps 6 to 17).
void WriteSheetHeader(SpreadsheetTarget& target, const MessageLookup& lookup);

// Raised by the export when the user cancelled it; the workbook was abandoned unsaved, so
// no file (not even a partial one) is left.
struct ExportCancelled {
  int exported = 0;  // records written before the cancel
};

// The sentence added to the closing message when the rows fill `sheets` sheets.
std::string SheetsNote(int sheets, int rowsPerSheet);

// The export from the protected block on: the caller has checked the dataset, got the
// file name (blank names stop before this), initialised COM, created the target, shown
// Panel2 and disabled PageControl1. Creates the workbook, writes the header and every
// record that is not skipped, formats the table, saves under `fileName` exactly as given,
// closes and quits. Data rows past the target's sheetRowLimit continue on a sheet added
// after the last, with the same title and headings; the running number goes on. On any
// error or a cancel the target is abandoned, hooks.cleanUp runs and the error (or
// ExportCancelled) propagates without the closing message; on success cleanUp runs, then
// the closing message is shown.
void ExportToSpreadsheet(ExportSource& source, SpreadsheetTarget& target, const std::string& fileName,
                         const MessageLookup& lookup, const ExportHooks& hooks);

}  // namespace kw
