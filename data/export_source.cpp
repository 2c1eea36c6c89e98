/*
 * Feeds the export from a dataset, narrowing its size_t counts to int and checking positions
 * before they reach it. The reader walks the rows with first, next and eof, and fieldText gives
 * the cells of the current row. The cursor is the dataset's own, so it stays where the export left
 * it.
 */
#include "data/export_source.h"

#include <climits>

#include "base/error.h"
#include "base/ui_text.h"
#include "data/dataset.h"

namespace kw {

namespace {

// The sheet counts in int; a dataset beyond that is refused rather than miscounted.
bool FitsInt(size_t n) { return n <= static_cast<size_t>(INT_MAX); }

}  // namespace

int DataSetExportSource::recordCount() const {
  const size_t n = dataSet_.recordCount();
  if (!FitsInt(n))
    throw Error(ErrorKind::Index, UiText("ExportTooManyRecords", "Too many records to export."));
  return static_cast<int>(n);
}

int DataSetExportSource::fieldCount() const {
  const size_t n = dataSet_.fieldCount();
  if (!FitsInt(n)) throw Error(ErrorKind::Index, UiText("ExportTooManyFields", "Too many fields to export."));
  return static_cast<int>(n);
}

std::string DataSetExportSource::fieldText(int position) const {
  // While the dataset is closed fieldCount is 0, so any position fails here as out of range.
  if (position < 0 || position >= fieldCount())
    throw Error(ErrorKind::Index, FormatText(UiText("ExportFieldIndex", "Field index {1} out of range."),
                                             {std::to_string(position)}));
  // Without this test a read at the end would pass as empty text, because a field beyond the last
  // row counts as null.
  if (dataSet_.eof())
    throw Error(ErrorKind::State, UiText("ExportNoRecord", "The dataset has no current record."));
  return dataSet_.field(static_cast<size_t>(position)).asString();
}

void DataSetExportSource::first() { dataSet_.first(); }
void DataSetExportSource::next() { dataSet_.next(); }
bool DataSetExportSource::eof() const { return dataSet_.eof(); }

}  // namespace kw
