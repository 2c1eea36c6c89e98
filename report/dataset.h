// The dataset interface through which a report reads its rows: a forward cursor over
// named fields. The plug-in adapts its client dataset to it; MemoryDataset serves tests,
// benchmarks and the designer's sample data.
#pragma once

#include <string>
#include <vector>

#include "report/value.h"

namespace kw::report {

class Dataset {
 public:
  virtual ~Dataset() = default;

  virtual int FieldCount() const = 0;
  virtual std::string FieldName(int index) const = 0;
  // Index of the field whose name equals `name` without regard to ASCII case; -1 if none.
  virtual int FieldIndex(const std::string& name) const;

  // Values of the current row. Text fields come untrimmed. Undefined at Eof.
  virtual Value FieldValue(int index) const = 0;
  virtual std::string FieldText(int index) const { return FieldValue(index).AsText(); }

  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  virtual int RecordCount() const = 0;
};

class MemoryDataset : public Dataset {
 public:
  explicit MemoryDataset(std::vector<std::string> field_names);

  // Appends a row; missing trailing values are empty, extra values are an Index error.
  void AddRow(std::vector<Value> values);
  // Convenience: a row of texts.
  void AddTextRow(const std::vector<std::string>& texts);

  int FieldCount() const override { return static_cast<int>(names_.size()); }
  std::string FieldName(int index) const override;
  Value FieldValue(int index) const override;
  void First() override { pos_ = 0; }
  void Next() override {
    if (pos_ < rows_.size()) ++pos_;
  }
  bool Eof() const override { return pos_ >= rows_.size(); }
  int RecordCount() const override { return static_cast<int>(rows_.size()); }

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<Value>> rows_;
  std::size_t pos_ = 0;
};

}  // namespace kw::report
