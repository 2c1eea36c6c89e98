/*
 * Loads data packets into column storage and reads them back through a single cursor. On a closed
 * dataset appendData goes through addRows to adopt, which makes one Field per column and opens the
 * dataset; later packets add rows to the same columns. A Field holds no row data, only its owner,
 * a column index and a label, so its reads depend on where the owner's cursor stands. close
 * destroys the Field objects, so references and pointers to them last no longer than that.
 */
#include "data/dataset.h"

#include <new>

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw {

// ---- Field ----

const Column& Field::column() const { return owner_->column(index_); }

const std::string& Field::fieldName() const { return column().def.name; }
FieldType Field::dataType() const { return column().def.type; }
uint32_t Field::size() const { return column().def.size; }
// An empty label counts as none, so setting "" brings the field name back.
const std::string& Field::displayLabel() const { return label_.empty() ? fieldName() : label_; }

bool Field::isNull() const {
  const Column& c = column();
  size_t row = owner_->recNo();
  // At eof the cursor stands one past the last row. The size test must come first, so that the
  // column is not asked for a row it does not have; a field at eof therefore reads as null.
  return row >= c.size() || c.isNull(row);
}

std::string Field::asString() const {
  if (isNull()) return "";
  const Column& c = column();
  size_t row = owner_->recNo();
  switch (c.def.type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Blob: return std::string(c.textAt(row));
    case FieldType::Int32:
    case FieldType::Int64: return std::to_string(c.intAt(row));
    case FieldType::Bool: return c.intAt(row) ? "True" : "False";
    case FieldType::Date: return DateToStr(static_cast<double>(c.intAt(row)));
    case FieldType::Double: return FormatDouble(c.realAt(row));
    case FieldType::DateTime: return DateTimeToStr(c.realAt(row));
  }
  return "";
}

Variant Field::value() const {
  if (isNull()) return Variant::Null();
  return column().valueAt(owner_->recNo());
}

// Null raises an error here instead of passing as 0; other values convert through Variant.
int64_t Field::asInteger() const {
  if (isNull())
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("DataFieldNull", "field {1} is null"), {fieldName()}));
  return value().toInt64();
}

// ---- ClientDataSet ----

void ClientDataSet::checkActive() const {
  if (!active_)
    throw Error(
        ErrorKind::State,
        FormatText(UiText("DataClosed", "{1}: cannot perform this operation on a closed dataset"), {name()}));
}

// Display labels live in the Field objects and go with them, so they must be set again after the
// next load.
void ClientDataSet::close() {
  active_ = false;
  fields_.clear();
  data_ = PacketData();
  cursor_ = 0;
}

void ClientDataSet::appendData(const Variant& packet) {
  if (packet.kind() != VariantKind::Bytes)
    throw Error(
        ErrorKind::Conversion,
        FormatText(UiText("DataReplyNotPacket", "{1}: the data reply is a {2} variant, not a data packet"),
                   {name(), VariantKindName(packet.kind())}));
  appendData(packet.bytes());
}

void ClientDataSet::adopt(PacketData data) {
  data_ = std::move(data);
  fields_.clear();
  // Fields find their column by index through the owner, so data_ has to be in place before they
  // are used. active_ is set last: if an allocation fails in this loop, the dataset stays closed.
  for (size_t i = 0; i < data_.columns.size(); ++i) fields_.push_back(std::make_unique<Field>(this, i));
  cursor_ = 0;
  active_ = true;
}

void ClientDataSet::appendData(std::string_view packetBytes) {
  // Declared before the try because the handler asks it for the row count. Errors other than lack
  // of memory, such as a field mismatch, pass on unchanged.
  PacketReader reader(packetBytes);
  try {
    addRows(reader);
  } catch (const std::bad_alloc&) {
    // The rows added so far are gone again: the user learns the size and may ask for fewer.
    throw Error(ErrorKind::State, FormatText(UiText("DataOutOfMemory",
                                                    "There is not enough memory for the {1} rows of the "
                                                    "reply. Narrow the conditions to fetch fewer rows."),
                                             {std::to_string(reader.rowCount())}));
  }
}

void ClientDataSet::addRows(PacketReader& reader) {
  // The rows go straight from the packet's bytes into the columns: a new dataset's columns
  // are adopted only once complete, an open one's are taken back by the reader on an error.
  if (!active_) {
    PacketData incoming;
    for (const auto& f : reader.fields()) incoming.columns.emplace_back(f);
    reader.addRowsTo(incoming.columns);
    // eof and recordCount go by rowCount, not by the columns' sizes, so both paths of this method
    // must keep it in step with the rows added.
    incoming.rowCount = reader.rowCount();
    return adopt(std::move(incoming));
  }
  if (reader.fields().size() != data_.columns.size())
    throw Error(ErrorKind::State, FormatText(UiText("DataPacketFields",
                                                    "{1}: the data packet's fields do not match the dataset"),
                                             {name()}));
  // Fields are paired by position, so the same fields in another order are refused. Names may
  // differ in case, types must be equal, and sizes are not compared. The whole check runs before
  // any row is added.
  for (size_t i = 0; i < reader.fields().size(); ++i) {
    const FieldDef& a = data_.columns[i].def;
    const FieldDef& b = reader.fields()[i];
    if (!EqualsNoCase(a.name, b.name) || a.type != b.type)
      throw Error(
          ErrorKind::State,
          FormatText(UiText("DataPacketField",
                            "{1}: the data packet's field {2} does not match the dataset's field {3}"),
                     {name(), b.name, a.name}));
  }
  reader.addRowsTo(data_.columns);
  // Raised only after the rows are in, so an error above leaves the old count. The cursor does not
  // move: with 100 rows read to eof it stands at 100, and after a packet of 20 more it is on the
  // first new row, with eof false again.
  data_.rowCount += reader.rowCount();
}

Field& ClientDataSet::field(size_t index) {
  checkActive();
  if (index >= fields_.size())
    throw Error(ErrorKind::Index,
                FormatText(UiText("DataFieldIndex", "{1}: field index {2} out of bounds ({3} fields)"),
                           {name(), std::to_string(index), std::to_string(fields_.size())}));
  return *fields_[index];
}

// Does not check for an open dataset: while closed the list is empty and the result is nullptr. If
// two fields share a name, the first one is found.
Field* ClientDataSet::findField(std::string_view fieldName) {
  for (auto& f : fields_)
    if (EqualsNoCase(f->fieldName(), fieldName)) return f.get();
  return nullptr;
}

Field& ClientDataSet::fieldByName(std::string_view fieldName) {
  // Checked first so that a closed dataset is reported as closed and not as lacking the field.
  checkActive();
  Field* f = findField(fieldName);
  if (!f)
    throw Error(ErrorKind::State,
                FormatText(UiText("DataFieldNotFound", "{1}: field '{2}' not found"), {name(), fieldName}));
  return *f;
}

void ClientDataSet::first() {
  checkActive();
  cursor_ = 0;
}

void ClientDataSet::next() {
  checkActive();
  // With 3 rows the cursor runs 0, 1, 2, 3 and then stays at 3, the eof position; further calls
  // change nothing.
  if (cursor_ < data_.rowCount) ++cursor_;
}

bool ClientDataSet::eof() const {
  checkActive();
  // An empty dataset is at eof at once, since 0 >= 0.
  return cursor_ >= data_.rowCount;
}

size_t ClientDataSet::recNo() const {
  checkActive();
  return cursor_;
}

void ClientDataSet::moveTo(size_t row) {
  checkActive();
  // A row equal to the row count is accepted: it is the eof position, the same place next() stops
  // at.
  if (row > data_.rowCount)
    throw Error(ErrorKind::Index, FormatText(UiText("DataRowIndex", "{1}: row {2} out of bounds"),
                                             {name(), std::to_string(row)}));
  cursor_ = row;
}

size_t ClientDataSet::recordCount() const {
  checkActive();
  return data_.rowCount;
}

size_t ClientDataSet::memoryBytes() const {
  size_t bytes = 0;
  for (const auto& c : data_.columns) bytes += c.memoryBytes();
  return bytes;
}

const Column& ClientDataSet::column(size_t index) const {
  checkActive();
  if (index >= data_.columns.size())
    throw Error(ErrorKind::Index, FormatText(UiText("DataColumnIndex", "{1}: column {2} out of bounds"),
                                             {name(), std::to_string(index)}));
  return data_.columns[index];
}

// Gives 0 instead of an error while closed, so a loop over the fields, such as TranslateObject's,
// simply does nothing.
size_t ClientDataSet::fieldCount() const { return active_ ? fields_.size() : 0; }

std::string ClientDataSet::fieldFullName(size_t index) const {
  // field() is not const because it hands out a changeable Field; the cast serves only to read the
  // name with the same open and range checks.
  return const_cast<ClientDataSet*>(this)->field(index).fieldName();
}

void ClientDataSet::setDisplayLabel(size_t index, const std::string& label) {
  field(index).setDisplayLabel(label);
}

}  // namespace kw
