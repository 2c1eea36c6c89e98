/*
 * Field lookup by name for datasets in general, and the in-memory dataset, which evens out its
 * rows as they are added so that reads need check only the field index and the cursor.
 */
#include "report/prepare/dataset.h"

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw::report {

// Scans in field order, so among names that differ only in case the lowest index wins.
int Dataset::fieldIndex(const std::string& name) const {
  int n = fieldCount();
  for (int i = 0; i < n; ++i)
    if (EqualsNoCase(fieldName(i), name)) return i;
  return -1;
}

MemoryDataset::MemoryDataset(std::vector<std::string> field_names) : names_(std::move(field_names)) {}

void MemoryDataset::addRow(std::vector<Value> values) {
  // Must come before the resize, which would silently drop the extra values.
  if (values.size() > names_.size())
    throw Error(ErrorKind::Index,
                UiText("ReportRowTooLong", "row has more values than the dataset has fields"));
  // With three fields, a row of one value gains two default ones; fieldValue relies on this full
  // length.
  values.resize(names_.size());
  rows_.push_back(std::move(values));
}

void MemoryDataset::addTextRow(const std::vector<std::string>& texts) {
  std::vector<Value> values;
  values.reserve(texts.size());
  for (const auto& t : texts) values.push_back(Value::Text(t));
  addRow(std::move(values));
}

std::string MemoryDataset::fieldName(int index) const {
  if (index < 0 || index >= fieldCount())
    throw Error(ErrorKind::Index, FormatText(UiText("ReportFieldIndex", "field index {1} out of range"),
                                             {std::to_string(index)}));
  return names_[static_cast<std::size_t>(index)];
}

Value MemoryDataset::fieldValue(int index) const {
  if (index < 0 || index >= fieldCount())
    throw Error(ErrorKind::Index, FormatText(UiText("ReportFieldIndex", "field index {1} out of range"),
                                             {std::to_string(index)}));
  // True after the last row and, with no rows, from the start, where pos_ and the size are both 0.
  if (pos_ >= rows_.size())
    throw Error(ErrorKind::State, UiText("ReportDatasetAtEnd", "dataset is at its end"));
  return rows_[pos_][static_cast<std::size_t>(index)];
}

}  // namespace kw::report
