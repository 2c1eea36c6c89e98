// The in-memory client dataset that receives data packets, and the data source that links
// a dataset to a reader (the report's dataset adapter).
//
// Both are plain objects held by their owner (the data module keeps them in unique_ptr);
// a name identifies each in error texts.
//
// A dataset is closed until a packet is loaded. appendData on a closed dataset makes the
// packet its whole content and opens it; on an open dataset the packet's rows are added
// (the fields must match). close() drops fields and rows: fields are those of the packet
// last loaded, never persistent. Rows stay in the packet's column storage
// (wire/column.h: repeated texts kept once, narrow integers), so large results are cheap.
//
// Text forms (asString): dates by DateToStr (the library's short date format), date-times
// by DateTimeToStr, integers in decimal, doubles by FormatDouble, Booleans "True"/"False",
// null as the empty text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_labels.h"
#include "wire/packet.h"
#include "wire/variant.h"

namespace kw {

class ClientDataSet;

// A field of an open dataset; reads refer to the dataset's current row.
class Field {
 public:
  Field(ClientDataSet* owner, size_t index) : owner_(owner), index_(index) {}

  const std::string& fieldName() const;
  FieldType dataType() const;
  uint32_t size() const;
  size_t index() const { return index_; }
  // Display label: the field name until one is set.
  const std::string& displayLabel() const;
  void setDisplayLabel(const std::string& label) { label_ = label; }

  bool isNull() const;
  std::string asString() const;
  Variant value() const;
  int64_t asInteger() const;  // Conversion error for a null or a non-numeric text

 private:
  const Column& column() const;
  ClientDataSet* owner_;
  size_t index_;
  std::string label_;
};

class ClientDataSet : public FieldLabels {
 public:
  explicit ClientDataSet(std::string name) : name_(std::move(name)) {}
  ClientDataSet(const ClientDataSet&) = delete;
  ClientDataSet& operator=(const ClientDataSet&) = delete;

  const std::string& name() const { return name_; }

  bool active() const { return active_; }
  void close();
  // Loads a packet given as a byte array variant (the data reply of a request); any
  // other variant is a Conversion error. A packet that does not decode, or whose rows do
  // not fit in memory (a State error naming the row count), leaves the dataset as it was.
  void appendData(const Variant& packet);
  void appendData(std::string_view packetBytes);

  Field& field(size_t index);                 // Index error outside
  Field* findField(std::string_view name);    // case-insensitive; nullptr when absent
  Field& fieldByName(std::string_view name);  // State error naming the field when absent

  // Cursor. Each raises a State error on a closed dataset.
  void first();
  void next();
  bool eof() const;
  size_t recNo() const;  // 0-based position of the current row
  void moveTo(size_t row);
  size_t recordCount() const;
  // The heap the rows take (0 while closed).
  size_t memoryBytes() const;

  // Column storage of the open dataset (for readers that scan whole columns).
  const Column& column(size_t index) const;

  // FieldLabels, for translation; fieldCount is 0 while closed.
  size_t fieldCount() const override;
  std::string fieldFullName(size_t index) const override;
  void setDisplayLabel(size_t index, const std::string& label) override;

 private:
  friend class Field;
  void checkActive() const;
  void adopt(PacketData data);
  void addRows(PacketReader& reader);
  std::string name_;
  bool active_ = false;
  PacketData data_;
  std::vector<std::unique_ptr<Field>> fields_;
  size_t cursor_ = 0;
};

// Links a dataset to the components that read it; owns nothing.
class DataSource {
 public:
  explicit DataSource(std::string name, ClientDataSet* dataSet = nullptr)
      : name_(std::move(name)), dataSet_(dataSet) {}
  const std::string& name() const { return name_; }
  ClientDataSet* dataSet() const { return dataSet_; }
  void setDataSet(ClientDataSet* dataSet) { dataSet_ = dataSet; }

 private:
  std::string name_;
  ClientDataSet* dataSet_;
};

}  // namespace kw
