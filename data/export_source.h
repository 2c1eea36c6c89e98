// The result dataset as the export reads it: fields by position, each by the dataset's own
// text form, and the dataset's cursor.
#pragma once

#include <string>

#include "output/export.h"

namespace kw {

class ClientDataSet;

class DataSetExportSource : public ExportSource {
 public:
  // The dataset must stay open for the life of the adapter; nothing of it is changed but
  // its cursor.
  explicit DataSetExportSource(ClientDataSet& dataSet) : dataSet_(dataSet) {}

  int recordCount() const override;
  int fieldCount() const override;
  std::string fieldText(int position) const override;
  void first() override;
  void next() override;
  bool eof() const override;

 private:
  ClientDataSet& dataSet_;
};

}  // namespace kw
