#include "output/export.h"

#include <exception>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw {

const char* const kHeadingKeys[kExportColumns] = {"MYID020", "MYID001", "MYID002", "MYID006",
                                                  "MYID008", "MYID004", "MYID005", "MYID007",
                                                  "MYID021", "MYID022", "MYID023", "MYID010"};

namespace {

void WriteHeaderRows(SpreadsheetTarget& target, const MessageLookup& lookup) {
  target.putCellText(kTitleRow, 1, lookup("TitleName1"));
  for (int c = 1; c <= kExportColumns; ++c) target.putCellText(kHeadingRow, c, lookup(kHeadingKeys[c - 1]));
  for (int c : kTextColumns) target.setColumnNumberFormat(c, kTextNumberFormat);
  target.takeRange(kTitleRow, 1, kTitleRow, kExportColumns);
  target.mergeRange();
  target.setRangeAlignment(kAlignCentre, kAlignCentre);
  target.setRangeFontSize(kTitleFontSize);
  target.setRangeRowHeight(kTitleRowHeight);
}

// The table of the active sheet, from the heading row to `lastRow`.
void FormatTable(SpreadsheetTarget& target, int lastRow) {
  target.takeRange(kHeadingRow, 1, lastRow, kExportColumns);
  target.selectRange();
  target.setRangeAlignment(kAlignCentre, kAlignCentre);
  target.selectRangeCells();
  target.setRangeBorderLineStyle(kLineContinuous);
  target.autoFitRangeColumns();
  target.setRangeRowHeight(kTableRowHeight);
}

}  // namespace

void WriteSheetHeader(SpreadsheetTarget& target, const MessageLookup& lookup) {
  target.activateSheet(1);
  WriteHeaderRows(target, lookup);
}

std::string SheetsNote(int sheets, int rowsPerSheet) {
  return FormatText(UiText("ExportSheetsNote", "The rows fill {1} sheets of at most {2} rows each."),
                    {std::to_string(sheets), std::to_string(rowsPerSheet)});
}

namespace {

// NC004 is read first; NC005 only when NC004 is blank.
bool IsSkipped(const ExportSource& source) {
  return IsBlank(source.fieldText(kSkipFieldA)) && IsBlank(source.fieldText(kSkipFieldB));
}

// The protected block: everything between creating the target and its clean-up.
void WriteWorkbook(ExportSource& source, SpreadsheetTarget& target, const std::string& fileName,
                   const MessageLookup& lookup, const ExportHooks& hooks, int* sheets) {
  target.setVisible(false);
  target.addWorkbook();
  target.activateWorkbook(1);

  int row = kFirstDataRow;
  int number = 0;  // records exported, across the sheets
  source.first();
  WriteSheetHeader(target, lookup);
  const int lastDataRow = target.sheetRowLimit();
  if (lastDataRow < kFirstDataRow)
    throw Error(ErrorKind::Automation,
                FormatText(UiText("ExportSheetTooSmall", "A sheet of {1} rows has no room for data."),
                           {std::to_string(lastDataRow)}));

  // The progress prefix is looked up once, at the first exported record, rather than
  // re-reading the language files for every record.
  bool havePrefix = false;
  std::string progressPrefix;
  while (!source.eof()) {
    if (!IsSkipped(source)) {
      if (row > lastDataRow) {
        FormatTable(target, lastDataRow);
        target.addSheetAfterLast();
        WriteHeaderRows(target, lookup);
        row = kFirstDataRow;
        ++*sheets;
      }
      ++number;
      if (!havePrefix) {
        progressPrefix = lookup("ID0024");
        havePrefix = true;
      }
      if (hooks.setProgressCaption)
        hooks.setProgressCaption(progressPrefix + std::to_string(number) + "/" +
                                 std::to_string(source.recordCount()));
      target.putCellInteger(row, 1, number);
      const int fields = source.fieldCount();
      for (int n = 0; n < fields; ++n) target.putCellText(row, n + 2, source.fieldText(n));
      ++row;
    }
    if (hooks.processMessages) hooks.processMessages();
    if (hooks.cancelRequested && hooks.cancelRequested()) throw ExportCancelled{number};
    source.next();
  }

  FormatTable(target, row - 1);
  target.saveActiveWorkbookAs(fileName);
  target.closeActiveWorkbook();
  target.quit();
}

}  // namespace

void ExportToSpreadsheet(ExportSource& source, SpreadsheetTarget& target, const std::string& fileName,
                         const MessageLookup& lookup, const ExportHooks& hooks) {
  int sheets = 1;
  try {
    WriteWorkbook(source, target, fileName, lookup, hooks, &sheets);
  } catch (...) {
    // Unlike a bare release, abandoning also closes the workbook and quits, so a failed
    // export leaves no invisible application running.
    target.abandon();
    if (hooks.cleanUp) {
      try {
        hooks.cleanUp();
      } catch (...) {
        // The first error is the one the user needs to see.
      }
    }
    throw;
  }
  if (hooks.cleanUp) hooks.cleanUp();
  if (hooks.showClosingMessage) {
    std::string text = lookup("ID0025") + fileName;
    if (sheets > 1) text += "\n" + SheetsNote(sheets, target.sheetRowLimit() - (kFirstDataRow - 1));
    hooks.showClosingMessage(text);
  }
}

}  // namespace kw
