// Data packets: the result rows of a statement as one byte array, carried inside a byte
// array variant. The decoder adds the rows straight to column storage (wire/column.h),
// which the client dataset keeps as is.
//
// Layout (little-endian; "text" = u32 length + bytes):
//   0  4  magic "KWDP"
//   4  2  version (1)
//   6  2  reserved, 0
//   u32   field count (1..PacketLimits::maxFields)
//   per field: text name (1..maxName bytes), u8 FieldType, u32 size (characters for
//              strings, else 0 or the byte width; informative only)
//   u32   row count
//   per row: null bitmap of ceil(fields/8) bytes (bit i of byte i/8 set = field i null,
//            unused bits 0), then every non-null value in field order:
//              String, Memo  text (UTF-8)      Blob     u32 length + bytes
//              Int32         4 bytes           Int64    8 bytes
//              Double        8-byte IEEE       Bool     u8 0 or 1
//              Date          i32 days since 1899-12-30 (an automation date's whole part)
//              DateTime      8-byte IEEE automation date
//   nothing after the last row.
// The row count is checked against the bytes left (every row takes its bitmap) before any
// storage is reserved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/column.h"
#include "wire/variant.h"

namespace kw {

struct PacketData {
  std::vector<Column> columns;
  size_t rowCount = 0;
};

struct PacketLimits {
  size_t maxFields = 1024;
  size_t maxName = 256;
  size_t maxValue = 256u << 20;
};

// Reads a packet's fields on construction, its rows on demand; malformed input raises
// kw::Error(ErrorKind::Protocol).
class PacketReader {
 public:
  explicit PacketReader(std::string_view bytes, const PacketLimits& limits = {});
  const std::vector<FieldDef>& fields() const { return fields_; }
  uint32_t rowCount() const { return rowCount_; }
  // Adds every row to `columns` (one per field, of the field's type, all of one length)
  // and seals them. On an error the columns are taken back to their rows before the call.
  void addRowsTo(std::vector<Column>& columns);

 private:
  void addRows(std::vector<Column>& columns);
  std::string_view bytes_;
  PacketLimits limits_;
  std::vector<FieldDef> fields_;
  uint32_t rowCount_ = 0;
  size_t rowsAt_ = 0;  // offset of the first row
};

// Decodes a whole packet into new columns.
PacketData DecodePacket(std::string_view bytes, const PacketLimits& limits = {});

// Writes a packet row by row: addRow() starts a row, then one add* call per field in field
// order. Values are converted to the field's type (a Conversion error when impossible).
class PacketBuilder {
 public:
  explicit PacketBuilder(std::vector<FieldDef> fields);

  void addRow();
  void addNull();
  void addText(std::string_view text);
  void addInt(int64_t v);
  void addDouble(double v);
  void addBool(bool v);
  void addDate(double automationDate);  // Date or DateTime field
  void add(const Variant& v);           // by the variant's kind
  void addRow(const std::vector<Variant>& values);

  size_t rowCount() const { return rows_; }
  size_t size() const { return out_.size(); }  // bytes written so far
  // The finished packet; every started row must be complete.
  std::string finish();

 private:
  const FieldDef& nextField();
  void markNull();
  std::vector<FieldDef> fields_;
  std::string out_;
  size_t rowCountPos_ = 0;
  size_t rows_ = 0;
  size_t bitmapPos_ = 0;
  size_t col_ = 0;  // next field of the current row; == fields_.size() when complete
};

}  // namespace kw
