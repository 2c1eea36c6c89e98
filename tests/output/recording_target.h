// Test doubles for the export: a SpreadsheetTarget that logs every call with its
// arguments (and can be told to fail at one call), and an in-memory ExportSource.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "output/export.h"

namespace kw::test {

class RecordingTarget : public SpreadsheetTarget {
 public:
  // Shared with the hooks so that the window's side is logged in the same sequence.
  explicit RecordingTarget(std::vector<std::string>& log) : log_(log) {}

  // The first call whose logged text starts with `prefix` raises an Automation error
  // after being logged.
  void failAt(std::string prefix) { failPrefix_ = std::move(prefix); }

  // The overrides that go through call can each be made to fail by failAt; sheetRowLimit and
  // abandon do not.
  void setVisible(bool v) override { call("setVisible(" + std::string(v ? "1" : "0") + ")"); }
  void addWorkbook() override { call("addWorkbook"); }
  void activateWorkbook(int i) override { call("activateWorkbook(" + N(i) + ")"); }
  void activateSheet(int i) override { call("activateSheet(" + N(i) + ")"); }
  void addSheetAfterLast() override { call("addSheet"); }
  // Not logged, because it only asks for a value; the expected logs list actions.
  int sheetRowLimit() const override { return rowLimit_; }
  void setSheetRowLimit(int rows) { rowLimit_ = rows; }
  void putCellText(int r, int c, const std::string& t) override {
    call("text(" + N(r) + "," + N(c) + "," + t + ")");
  }
  void putCellInteger(int r, int c, int v) override { call("int(" + N(r) + "," + N(c) + "," + N(v) + ")"); }
  void setColumnNumberFormat(int c, const std::string& f) override {
    call("columnFormat(" + N(c) + "," + f + ")");
  }
  void takeRange(int r1, int c1, int r2, int c2) override {
    call("range(" + N(r1) + "," + N(c1) + "," + N(r2) + "," + N(c2) + ")");
  }
  void mergeRange() override { call("merge"); }
  void setRangeAlignment(int h, int v) override { call("align(" + N(h) + "," + N(v) + ")"); }
  void setRangeFontSize(double p) override { call("fontSize(" + D(p) + ")"); }
  void setRangeRowHeight(double p) override { call("rowHeight(" + D(p) + ")"); }
  void selectRange() override { call("select"); }
  void selectRangeCells() override { call("selectCells"); }
  void setRangeBorderLineStyle(int s) override { call("borders(" + N(s) + ")"); }
  void autoFitRangeColumns() override { call("autoFit"); }
  void saveActiveWorkbookAs(const std::string& f) override { call("saveAs(" + f + ")"); }
  void closeActiveWorkbook() override { call("close"); }
  void quit() override { call("quit"); }
  // Writes to the log directly: call may throw, and an exception leaving a noexcept method would
  // end the program.
  void abandon() noexcept override { log_.push_back("abandon"); }

 private:
  // Tests that set no limit run with the export's own constant.
  int rowLimit_ = kSheetRowLimit;
  static std::string N(int v) { return std::to_string(v); }
  // Cuts to a whole number so that 20.0 is logged as 20; a size of 20.5 would be logged as 20 too.
  static std::string D(double v) { return std::to_string(static_cast<int>(v)); }
  void call(std::string entry) {
    // Decided before the entry is moved into the log. Every text starts with an empty prefix, so
    // an empty one has to mean that no failure is wanted.
    const bool fail = !failPrefix_.empty() && entry.rfind(failPrefix_, 0) == 0;
    log_.push_back(std::move(entry));
    if (fail) {
      // Cleared before the throw, so a failure happens once and later calls go through.
      failPrefix_.clear();
      throw Error(ErrorKind::Automation, "injected failure");
    }
  }

  // A reference to the test's own log, which must outlive the target.
  std::vector<std::string>& log_;
  std::string failPrefix_;
};

class VectorSource : public ExportSource {
 public:
  explicit VectorSource(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}
  int recordCount() const override { return static_cast<int>(rows_.size()); }
  // With no rows to measure, the width is that of a full record; otherwise the first row speaks
  // for all.
  int fieldCount() const override { return rows_.empty() ? 11 : int(rows_[0].size()); }
  std::string fieldText(int p) const override {
    // Reading past the last record is an error, so callers must check eof before each read.
    if (eof()) throw Error(ErrorKind::State, "no current record");
    const auto& row = rows_[pos_];
    // Checked against the current row, not fieldCount, since rows may differ in length.
    if (p < 0 || p >= int(row.size())) throw Error(ErrorKind::Index, "field index out of range");
    return row[p];
  }
  void first() override { pos_ = 0; }
  // Stops one past the last row, so further calls leave eof true.
  void next() override {
    if (pos_ < rows_.size()) ++pos_;
  }
  bool eof() const override { return pos_ >= rows_.size(); }

 private:
  std::vector<std::vector<std::string>> rows_;
  size_t pos_ = 0;
};

}  // namespace kw::test
