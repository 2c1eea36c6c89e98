// The spreadsheet application as an automation server: a SpreadsheetTarget whose calls go
// late-bound (by member name) to the object that a programmatic identifier creates, in
// the order, with the member names, kinds and arguments that the export's sheet needs.
// COM must be initialised on the calling thread for the life of the object.
#pragma once

#include <string>

#include "output/export.h"

namespace kw {

// The programmatic identifier of the spreadsheet application.
inline constexpr const wchar_t* kSpreadsheetProgId = L"Excel.Application";

// True when the identifier names a registered class (no object is created).
bool AutomationServerRegistered(const wchar_t* progId = kSpreadsheetProgId);

class AutomationTarget : public SpreadsheetTarget {
 public:
  // Creates the automation object; an identifier that is not registered or a server that
  // cannot be started raises an Automation error.
  explicit AutomationTarget(const wchar_t* progId = kSpreadsheetProgId);
  ~AutomationTarget() override;  // releases whatever release() has not
  AutomationTarget(const AutomationTarget&) = delete;
  AutomationTarget& operator=(const AutomationTarget&) = delete;

  // Releases the application object and every object still held through it. Afterwards
  // every call raises a State error. Must run before COM is uninitialised.
  void release() noexcept;

  void setVisible(bool visible) override;
  void addWorkbook() override;
  void activateWorkbook(int index) override;
  void activateSheet(int index) override;
  void addSheetAfterLast() override;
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
  // ActiveWorkBook.Close(SaveChanges:=False), then Quit; each step on its own, failures
  // ignored.
  void abandon() noexcept override;

 private:
  struct Objects;
  Objects* o_;
};

}  // namespace kw
