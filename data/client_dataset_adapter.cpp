/*
 * Presents the current client dataset to the report as typed values and texts. Each call asks
 * data() afresh for an open dataset; when there is none, counts are 0, eof is true and cursor
 * moves do nothing, while field access raises the index error. The adapter keeps no position of
 * its own: first and next move the dataset's cursor, which other readers of that dataset share.
 */
#include "data/client_dataset_adapter.h"

#include "base/error.h"
#include "base/ui_text.h"

namespace kw::report {

namespace {

Error NoSuchField(int index) {
  return Error(ErrorKind::Index,
               FormatText(UiText("DataNoSuchField", "field {1} does not exist"), {std::to_string(index)}));
}

}  // namespace

ClientDataSet* ClientDataSetAdapter::data() const {
  // A dataset given to setDataSet wins over the data source even while it is closed: the result is
  // then nullptr, with no fallback to the source.
  if (fixed_) return fixed_->active() ? fixed_ : nullptr;
  if (!source_ || !*source_) return nullptr;
  ClientDataSet* d = (*source_)->dataSet();
  return d && d->active() ? d : nullptr;
}

int ClientDataSetAdapter::fieldCount() const {
  ClientDataSet* d = data();
  return d ? static_cast<int>(d->fieldCount()) : 0;
}

std::string ClientDataSetAdapter::fieldName(int index) const {
  ClientDataSet* d = data();
  if (!d || index < 0) throw NoSuchField(index);
  return d->field(static_cast<size_t>(index)).fieldName();
}

Value ClientDataSetAdapter::fieldValue(int index) const {
  ClientDataSet* d = data();
  if (!d || index < 0) throw NoSuchField(index);
  Field& f = d->field(static_cast<size_t>(index));
  // Null must be ruled out before the typed reads below, which go to the column's storage by row.
  if (d->eof() || f.isNull()) return Value();
  const Column& c = d->column(static_cast<size_t>(index));
  size_t row = d->recNo();
  switch (f.dataType()) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Blob: return Value::Text(f.asString());
    case FieldType::Int32:
    case FieldType::Int64: return Value::Int(c.intAt(row));
    case FieldType::Bool: return Value::Bool(c.intAt(row) != 0);
    case FieldType::Double: return Value::Float(c.realAt(row));
    // A Date column stores an integer and a DateTime column a real; both end as the same kind of
    // Value.
    case FieldType::Date: return Value::DateTime(static_cast<double>(c.intAt(row)));
    case FieldType::DateTime: return Value::DateTime(c.realAt(row));
  }
  return Value::Text(f.asString());
}

std::string ClientDataSetAdapter::fieldText(int index) const {
  ClientDataSet* d = data();
  if (!d || index < 0) throw NoSuchField(index);
  if (d->eof()) return "";
  return d->field(static_cast<size_t>(index)).asString();
}

void ClientDataSetAdapter::first() {
  if (ClientDataSet* d = data()) d->first();
}

void ClientDataSetAdapter::next() {
  if (ClientDataSet* d = data()) d->next();
}

bool ClientDataSetAdapter::eof() const {
  ClientDataSet* d = data();
  return !d || d->eof();
}

int ClientDataSetAdapter::recordCount() const {
  ClientDataSet* d = data();
  return d ? static_cast<int>(d->recordCount()) : 0;
}

}  // namespace kw::report
