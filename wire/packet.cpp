/*
 * Turns typed rows into one byte string and back. On the way in, PacketReader checks the header
 * and field list when constructed, then addRowsTo walks the rows into the caller's columns,
 * undoing a partial load on failure; DecodePacket wraps both steps. On the way out, PacketBuilder
 * writes the header at once, appends a null bitmap and values per row, and fills in the row count
 * in finish(). Its add* methods share the col_ cursor and pass a value on to one another until one
 * matches the field's type.
 */
#include "wire/packet.h"

#include <cmath>
#include <cstring>

#include "base/error.h"
#include "base/ui_text.h"
#include "wire/bytes.h"

namespace kw {

namespace {
constexpr char kMagic[4] = {'K', 'W', 'D', 'P'};
constexpr uint16_t kPacketVersion = 1;

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Protocol, message); }
}  // namespace

// Keeps a view of the packet, not a copy, so the caller's bytes must outlive the reader and stay
// unchanged until the last addRowsTo call.
PacketReader::PacketReader(std::string_view bytes, const PacketLimits& limits)
    : bytes_(bytes), limits_(limits) {
  ByteReader r(bytes);
  if (r.raw(4, "packet magic") != std::string_view(kMagic, 4))
    Fail(UiText("WirePacketBadMagic", "not a data packet (bad magic)"));
  uint16_t version = r.u16("packet version");
  if (version != kPacketVersion)
    Fail(FormatText(UiText("WirePacketVersion", "unsupported data packet version {1}"),
                    {std::to_string(version)}));
  r.u16("packet reserved");
  uint32_t fieldCount = r.u32("field count");
  if (fieldCount == 0 || fieldCount > limits.maxFields)
    Fail(FormatText(UiText("WirePacketFieldCount", "field count {1} outside 1..{2}"),
                    {std::to_string(fieldCount), std::to_string(limits.maxFields)}));
  // A field descriptor takes at least 10 bytes (name length, one name byte, type, size).
  if (fieldCount > r.remaining() / 10)
    Fail(UiText("WirePacketFieldBytes", "field count exceeds the bytes of the packet"));
  fields_.resize(fieldCount);
  for (auto& f : fields_) {
    f.name = std::string(r.lengthPrefixed(limits.maxName, "field name"));
    if (f.name.empty()) Fail(UiText("WirePacketEmptyFieldName", "empty field name"));
    uint8_t type = r.u8("field type");
    if (type < 1 || type > 9)
      Fail(FormatText(UiText("WirePacketFieldType", "field {1} has unknown type {2}"),
                      {f.name, std::to_string(type)}));
    f.type = static_cast<FieldType>(type);
    f.size = r.u32("field size");
  }
  rowCount_ = r.u32("row count");
  // One bit per field, rounded up to whole bytes: 8 fields take 1 byte, 9 take 2. Since fieldCount
  // is at least 1 here, the division below never has a zero divisor, and dividing the remaining
  // bytes avoids the overflow that multiplying rows by bitmap size could bring.
  size_t bitmapBytes = (fieldCount + 7) / 8;
  if (rowCount_ > r.remaining() / bitmapBytes)
    Fail(FormatText(UiText("WirePacketRowBytes", "row count {1} exceeds the bytes of the packet"),
                    {std::to_string(rowCount_)}));
  // addRows starts a fresh reader from this offset, so each addRowsTo call reads the rows from the
  // first one again.
  rowsAt_ = r.position();
}

void PacketReader::addRowsTo(std::vector<Column>& columns) {
  if (columns.size() != fields_.size())
    throw Error(ErrorKind::Internal, "packet columns do not match its fields");
  // The first column's length stands for all of them in the rollback below, which is why the
  // columns must come in with equal lengths.
  const size_t before = columns.empty() ? 0 : columns[0].size();
  try {
    addRows(columns);
  } catch (...) {
    // A failure in the middle of a row leaves the earlier columns one value longer than the later
    // ones; cutting them all to the old length makes them agree again before the error goes on.
    for (auto& c : columns) {
      c.truncate(before);
      c.seal();
    }
    throw;
  }
  for (auto& c : columns) c.seal();  // growth slack would double large results
}

// Values are read by the column's own type rather than by fields_, so a column of another type
// would take the wrong number of bytes and shift everything after it. Errors leave columns half
// filled; addRowsTo cleans up.
void PacketReader::addRows(std::vector<Column>& columns) {
  ByteReader r(bytes_.substr(rowsAt_));
  const size_t fieldCount = fields_.size();
  const size_t bitmapBytes = (fieldCount + 7) / 8;
  for (auto& c : columns) c.reserve(rowCount_);
  for (uint32_t row = 0; row < rowCount_; ++row) {
    std::string_view bitmap = r.raw(bitmapBytes, "null bitmap");
    for (size_t f = 0; f < fieldCount; ++f) {
      Column& c = columns[f];
      // Field 10, for example, is bit 2 of byte 1. A null field has no bytes among the values, so
      // the reader must not advance for it.
      if ((static_cast<uint8_t>(bitmap[f / 8]) >> (f % 8)) & 1) {
        c.addNull();
        continue;
      }
      switch (c.def.type) {
        case FieldType::String:
        case FieldType::Memo:
        case FieldType::Blob: c.addText(r.lengthPrefixed(limits_.maxValue, "value length")); break;
        case FieldType::Int32: c.addInt(r.i32("int32 value")); break;
        case FieldType::Int64: c.addInt(r.i64("int64 value")); break;
        case FieldType::Date: {
          int32_t days = r.i32("date value");
          if (!IsValidAutomationDate(days))
            Fail(FormatText(UiText("WirePacketDateRange", "date value out of range in field {1}"),
                            {c.def.name}));
          c.addInt(days);
          break;
        }
        case FieldType::Bool: {
          uint8_t b = r.u8("Boolean value");
          if (b > 1)
            Fail(FormatText(UiText("WirePacketBooleanValue", "Boolean value {1} in field {2}"),
                            {std::to_string(b), c.def.name}));
          c.addInt(b);
          break;
        }
        case FieldType::Double: c.addReal(r.f64("double value")); break;
        case FieldType::DateTime: {
          double d = r.f64("date-time value");
          if (!IsValidAutomationDate(d))
            Fail(FormatText(UiText("WirePacketDateTimeRange", "date-time value out of range in field {1}"),
                            {c.def.name}));
          c.addReal(d);
          break;
        }
      }
    }
  }
  // Bytes left after the last row raise an error here, still inside addRowsTo's try, so the rows
  // just added are taken back as well.
  r.expectEnd("last row of the data packet");
}

PacketData DecodePacket(std::string_view bytes, const PacketLimits& limits) {
  PacketReader reader(bytes, limits);
  PacketData data;
  // Building the columns from the reader's own fields gives addRowsTo the matching count and types
  // it depends on.
  for (const auto& f : reader.fields()) data.columns.emplace_back(f);
  reader.addRowsTo(data.columns);
  data.rowCount = reader.rowCount();
  return data;
}

PacketBuilder::PacketBuilder(std::vector<FieldDef> fields) : fields_(std::move(fields)) {
  if (fields_.empty()) throw Error(ErrorKind::Internal, "a data packet needs at least one field");
  ByteWriter w;
  w.raw(std::string_view(kMagic, 4));
  w.u16(kPacketVersion);
  w.u16(0);
  w.u32(static_cast<uint32_t>(fields_.size()));
  for (const auto& f : fields_) {
    w.lengthPrefixed(f.name);
    w.u8(static_cast<uint8_t>(f.type));
    w.u32(f.size);
  }
  // The number of rows is not known yet, so four zero bytes hold its place for finish(). With a
  // single field named "id", the 12 header bytes and 11 descriptor bytes put it at offset 23.
  rowCountPos_ = w.size();
  w.u32(0);
  out_ = w.take();
  // A cursor at the end means no row is open, so the first addRow() passes its check, and finish()
  // accepts a packet without rows.
  col_ = fields_.size();
}

void PacketBuilder::addRow() {
  if (col_ != fields_.size()) throw Error(ErrorKind::Internal, "previous packet row incomplete");
  // An offset rather than a pointer, because appending values may reallocate the buffer before
  // markNull comes back to the bitmap.
  bitmapPos_ = out_.size();
  out_.append((fields_.size() + 7) / 8, '\0');
  col_ = 0;
  ++rows_;
}

// Moves the cursor past the field it returns. A method that then hands the value to another add*
// method must step col_ back first, or the value would land in the following field.
const FieldDef& PacketBuilder::nextField() {
  if (col_ >= fields_.size()) throw Error(ErrorKind::Internal, "packet row has too many values");
  return fields_[col_++];
}

// Expects nextField() to have run, so the field meant is the one before the cursor: with col_ at
// 11, field 10 sets bit 2 of byte 1.
void PacketBuilder::markNull() {
  size_t f = col_ - 1;
  out_[bitmapPos_ + f / 8] = static_cast<char>(out_[bitmapPos_ + f / 8] | (1 << (f % 8)));
}

void PacketBuilder::addNull() {
  nextField();
  markNull();
}

namespace {
// Writes the lowest n bytes of v, least significant first, whatever the host's byte order: 0x0102
// with n = 4 gives 02 01 00 00.
void PutLE(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutDouble(std::string& out, double d) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof d);
  std::memcpy(&bits, &d, sizeof d);
  PutLE(out, bits, 8);
}
}  // namespace

void PacketBuilder::addText(std::string_view text) {
  const FieldDef& f = nextField();
  switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Blob:
      if (text.size() > UINT32_MAX)
        throw Error(ErrorKind::Protocol, UiText("WirePacketValueTooLong", "value too long"));
      PutLE(out_, text.size(), 4);
      out_.append(text.data(), text.size());
      return;
    // Gives the field back, then lets add() parse the text according to the field's type.
    default: --col_; add(Variant::FromText(std::string(text)));
  }
}

// A Bool field stores 1 for any non-zero value, since the reader rejects a Boolean byte above 1.
// An int32 field raises an error instead of cutting off high bits.
void PacketBuilder::addInt(int64_t v) {
  const FieldDef& f = nextField();
  switch (f.type) {
    case FieldType::Int32:
      if (v < INT32_MIN || v > INT32_MAX)
        throw Error(
            ErrorKind::Conversion,
            FormatText(UiText("WirePacketInt32Range", "value out of range for int32 field {1}"), {f.name}));
      PutLE(out_, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
      return;
    case FieldType::Int64: PutLE(out_, static_cast<uint64_t>(v), 8); return;
    case FieldType::Bool: out_.push_back(v ? 1 : 0); return;
    case FieldType::Double: PutDouble(out_, static_cast<double>(v)); return;
    default:
      --col_;
      if (f.type == FieldType::Date || f.type == FieldType::DateTime) return addDate(static_cast<double>(v));
      return addText(std::to_string(v));
  }
}

void PacketBuilder::addDouble(double v) {
  const FieldDef& f = nextField();
  switch (f.type) {
    case FieldType::Double: PutDouble(out_, v); return;
    case FieldType::Date:
    case FieldType::DateTime: --col_; return addDate(v);
    case FieldType::String:
    case FieldType::Memo: --col_; return addText(FormatDouble(v));
    default:
      if (!std::isfinite(v))
        throw Error(ErrorKind::Conversion,
                    FormatText(UiText("WirePacketNonFinite", "non-finite value for field {1}"), {f.name}));
      // nearbyint follows the current rounding mode, by default halves to even: 2.5 becomes 2 and
      // 3.5 becomes 4.
      --col_;
      return addInt(static_cast<int64_t>(std::nearbyint(v)));
  }
}

void PacketBuilder::addBool(bool v) {
  const FieldDef& f = nextField();
  if (f.type == FieldType::Bool) {
    out_.push_back(v ? 1 : 0);
    return;
  }
  --col_;
  if (IsTextType(f.type)) return addText(v ? "True" : "False");
  // True becomes -1 in numeric fields, the automation convention, while a Bool field stores it as
  // 1 above.
  addInt(v ? -1 : 0);
}

void PacketBuilder::addDate(double d) {
  const FieldDef& f = nextField();
  // Checked before the field type is looked at, so an invalid date is also refused where it would
  // end up as text or a plain number.
  if (!IsValidAutomationDate(d))
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("WirePacketDateOutOfRange", "date out of range for field {1}"), {f.name}));
  switch (f.type) {
    case FieldType::Date: {
      double days = std::floor(d);
      if (days < INT32_MIN || days > INT32_MAX)
        throw Error(
            ErrorKind::Conversion,
            FormatText(UiText("WirePacketDateOutOfRange", "date out of range for field {1}"), {f.name}));
      PutLE(out_, static_cast<uint32_t>(static_cast<int32_t>(days)), 4);
      return;
    }
    case FieldType::DateTime:
    case FieldType::Double: PutDouble(out_, d); return;
    default:
      --col_;
      if (IsTextType(f.type)) return addText(Variant::FromDate(d).toText());
      return addInt(static_cast<int64_t>(std::floor(d)));
  }
}

void PacketBuilder::add(const Variant& v) {
  switch (v.kind()) {
    case VariantKind::Empty:
    case VariantKind::Null: return addNull();
    case VariantKind::Bool: return addBool(v.asBool());
    case VariantKind::Int32:
    case VariantKind::Int64: return addInt(v.toInt64());
    case VariantKind::Double: return addDouble(v.asDouble());
    case VariantKind::Date: return addDate(v.asDouble());
    case VariantKind::Text: {
      // Looks at the field without moving the cursor, so the add* method chosen below still
      // consumes it and no step back is needed.
      const FieldDef& f = fields_.at(col_);
      if (IsTextType(f.type)) return addText(v.text());
      if (f.type == FieldType::Double || f.type == FieldType::DateTime) {
        char* end = nullptr;
        double d = std::strtod(v.text().c_str(), &end);
        // strtod stops at the first character it cannot use, so "12abc" leaves end on "a" and is
        // refused; empty text needs its own test because end would then sit on the terminator.
        if (v.text().empty() || *end)
          throw Error(ErrorKind::Conversion,
                      FormatText(UiText("WirePacketNotANumber", "'{1}' is not a number for field {2}"),
                                 {v.text(), f.name}));
        return f.type == FieldType::Double ? addDouble(d) : addDate(d);
      }
      return addInt(v.toInt64());
    }
    case VariantKind::Bytes: return addText(v.bytes());
    case VariantKind::Array:
      throw Error(ErrorKind::Conversion,
                  UiText("WirePacketArray", "an array cannot be stored in a data packet field"));
  }
}

// The count is compared before the row is started, so a wrong number of values leaves the packet
// as it was.
void PacketBuilder::addRow(const std::vector<Variant>& values) {
  if (values.size() != fields_.size())
    throw Error(ErrorKind::Internal, "packet row has " + std::to_string(values.size()) + " values for " +
                                         std::to_string(fields_.size()) + " fields");
  addRow();
  for (const auto& v : values) add(v);
}

// Moves the buffer out, so the builder is spent afterwards and must not be used for more rows or a
// second finish().
std::string PacketBuilder::finish() {
  if (col_ != fields_.size()) throw Error(ErrorKind::Internal, "last packet row incomplete");
  if (rows_ > UINT32_MAX)
    throw Error(ErrorKind::Protocol, UiText("WirePacketTooManyRows", "too many rows for one data packet"));
  // Overwrites the placeholder in little-endian order; 300 rows give 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out_[rowCountPos_ + i] = static_cast<char>((rows_ >> (8 * i)) & 0xFF);
  return std::move(out_);
}

}  // namespace kw
