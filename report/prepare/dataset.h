// The dataset interface through which a report reads its rows: a forward cursor over
// named fields. The plug-in adapts its client dataset to it; MemoryDataset serves tests,
// benchmarks and the designer's sample data.
#pragma once

#include <string>
#include <vector>

#include "report/script/value.h"

namespace kw::report {

class Dataset {
 public:
  virtual ~Dataset() = default;

  virtual int fieldCount() const = 0;
  virtual std::string fieldName(int index) const = 0;
  // Index of the field whose name equals `name` without regard to ASCII case; -1 if none.
  virtual int fieldIndex(const std::string& name) const;

  // Values of the current row. Text fields come untrimmed. Undefined at Eof.
  virtual Value fieldValue(int index) const = 0;
  virtual std::string fieldText(int index) const { return fieldValue(index).asText(); }

  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool eof() const = 0;
  virtual int recordCount() const = 0;
};

class MemoryDataset : public Dataset {
 public:
  explicit MemoryDataset(std::vector<std::string> field_names);

  // Appends a row; missing trailing values are empty, extra values are an Index error.
  void addRow(std::vector<Value> values);
  // Convenience: a row of texts.
  void addTextRow(const std::vector<std::string>& texts);

  int fieldCount() const override { return static_cast<int>(names_.size()); }
  std::string fieldName(int index) const override;
  Value fieldValue(int index) const override;
  void first() override { pos_ = 0; }
  void next() override {
    if (pos_ < rows_.size()) ++pos_;
  }
  bool eof() const override { return pos_ >= rows_.size(); }
  int recordCount() const override { return static_cast<int>(rows_.size()); }

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<Value>> rows_;
  std::size_t pos_ = 0;
};

}  // namespace kw::report
