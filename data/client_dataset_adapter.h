// The report's view of a client dataset (frxDBDataset1 over DM.dsResu1): fields by name,
// text fields untrimmed, dates and date-times as date values whose text is the dataset's
// own text form, null as empty. The data source is followed anew on every call, so the
// adapter can exist before the data module does; without a dataset it has no rows.
#pragma once

#include "data/dataset.h"
#include "report/prepare/dataset.h"

namespace kw::report {

class ClientDataSetAdapter : public Dataset {
 public:
  explicit ClientDataSetAdapter(DataSource* const* source = nullptr) : source_(source) {}
  // The data source pointer is read through `source` (e.g. &DM->dsResu1) at each call.
  void setSource(DataSource* const* source) { source_ = source; }
  void setDataSet(ClientDataSet* fixed) { fixed_ = fixed; }

  int fieldCount() const override;
  std::string fieldName(int index) const override;
  Value fieldValue(int index) const override;
  std::string fieldText(int index) const override;
  void first() override;
  void next() override;
  bool eof() const override;
  int recordCount() const override;

 private:
  ClientDataSet* data() const;
  DataSource* const* source_ = nullptr;
  ClientDataSet* fixed_ = nullptr;
};

}  // namespace kw::report
