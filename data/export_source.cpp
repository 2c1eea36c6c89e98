#include "data/export_source.h"

#include <climits>

#include "base/error.h"
#include "data/dataset.h"

namespace kw {

namespace {

// The sheet counts in int; a dataset beyond that is refused rather than miscounted.
int Count(size_t n, const char* what) {
  if (n > static_cast<size_t>(INT_MAX))
    throw Error(ErrorKind::Index, std::string("Too many ") + what + " to export.");
  return static_cast<int>(n);
}

}  // namespace

int DataSetExportSource::recordCount() const { return Count(dataSet_.recordCount(), "records"); }

int DataSetExportSource::fieldCount() const { return Count(dataSet_.fieldCount(), "fields"); }

std::string DataSetExportSource::fieldText(int position) const {
  if (position < 0 || position >= fieldCount())
    throw Error(ErrorKind::Index, "Field index " + std::to_string(position) + " out of range.");
  if (dataSet_.eof()) throw Error(ErrorKind::State, "The dataset has no current record.");
  return dataSet_.field(static_cast<size_t>(position)).asString();
}

void DataSetExportSource::first() { dataSet_.first(); }
void DataSetExportSource::next() { dataSet_.next(); }
bool DataSetExportSource::eof() const { return dataSet_.eof(); }

}  // namespace kw
