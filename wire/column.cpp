/*
 * Stores the cells of a result column compactly and gives them back by row number. Adding a cell
 * puts its value into one store chosen by the column's type, then records the null bit and counts
 * the row, so both stay in step. Text goes through the dictionary first, and the code it returns
 * is packed like any other integer. Sealing drops what only adding needs; the dictionary rebuilds
 * its lookup table at the next new row.
 */
#include "wire/column.h"

#include <cstring>

#include "base/error.h"
#include "base/ui_text.h"

namespace kw {

const char* FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::String: return "string";
    case FieldType::Int32: return "int32";
    case FieldType::Int64: return "int64";
    case FieldType::Double: return "double";
    case FieldType::Bool: return "bool";
    case FieldType::Date: return "date";
    case FieldType::DateTime: return "datetime";
    case FieldType::Memo: return "memo";
    case FieldType::Blob: return "blob";
  }
  // Reached only by a number cast to FieldType that matches none of the enumerators.
  return "unknown";
}

bool IsTextType(FieldType t) {
  return t == FieldType::String || t == FieldType::Memo || t == FieldType::Blob;
}
bool IsIntType(FieldType t) {
  return t == FieldType::Int32 || t == FieldType::Int64 || t == FieldType::Bool || t == FieldType::Date;
}
bool IsRealType(FieldType t) { return t == FieldType::Double || t == FieldType::DateTime; }

// ---- PackedInts ----

namespace {

// The difference as stored: the low `width` bytes of the two's complement, read back with
// sign extension. Wrap-around keeps base + difference exact for any pair of int64 values.
int64_t ReadSigned(const uint8_t* p, size_t width) {
  // memcpy is used because packed values may start at addresses not aligned for their type.
  switch (width) {
    case 1: return static_cast<int8_t>(p[0]);
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

size_t WidthFor(int64_t d) {
  if (d >= INT8_MIN && d <= INT8_MAX) return 1;
  if (d >= INT16_MIN && d <= INT16_MAX) return 2;
  if (d >= INT32_MIN && d <= INT32_MAX) return 4;
  return 8;
}

void WriteSigned(uint8_t* p, int64_t d, size_t width) {
  // Little-endian hosts only (both targets are); the low bytes come first.
  std::memcpy(p, &d, width);
}

}  // namespace

int64_t PackedInts::at(size_t i) const {
  // The sum is done unsigned, where wrap-around is defined; signed overflow would not be.
  const uint64_t d = static_cast<uint64_t>(ReadSigned(bytes_.data() + i * width_, width_));
  return static_cast<int64_t>(static_cast<uint64_t>(base_) + d);
}

// The first value becomes the base and is stored as difference 0. After 1000, the value 1200 gives
// 200, which does not fit a signed byte, so the vector goes to 2 bytes per value.
void PackedInts::push(int64_t v) {
  if (size_ == 0) base_ = v;
  const int64_t d = static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(base_));
  const size_t need = WidthFor(d);
  if (need > width_) widen(need);
  bytes_.resize(bytes_.size() + width_);
  WriteSigned(bytes_.data() + size_ * width_, d, width_);
  ++size_;
}

void PackedInts::widen(size_t width) {
  std::vector<uint8_t> wider;
  // Room is reserved for as many values as the old buffer could hold, so an earlier reserve()
  // keeps its effect at the new width.
  wider.reserve(std::max(bytes_.capacity() / width_, size_ + 1) * width);
  wider.resize(size_ * width);
  for (size_t i = 0; i < size_; ++i)
    WriteSigned(wider.data() + i * width, ReadSigned(bytes_.data() + i * width_, width_), width);
  bytes_ = std::move(wider);
  width_ = width;
}

// The width stays as it is, even if the values left would fit a narrower one. After a cut to 0 the
// next push sets a new base.
void PackedInts::truncate(size_t n) {
  if (n >= size_) return;
  size_ = n;
  bytes_.resize(n * width_);
}

// ---- TextDictionary ----

namespace {

uint64_t HashText(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  // The table index uses only the low bits, so higher ones are folded into them.
  return h ^ (h >> 29);
}

}  // namespace

// The bucket count must be a power of two, as the mask relies on it, and larger than the number of
// texts, or probing would find no free slot.
void TextDictionary::rehash(size_t buckets) {
  table_.assign(buckets, 0);
  const size_t mask = buckets - 1;
  for (uint32_t code = 0; code < ends_.size(); ++code) {
    size_t i = HashText(at(code)) & mask;
    while (table_[i]) i = (i + 1) & mask;
    table_[i] = code + 1;
  }
}

uint32_t TextDictionary::intern(std::string_view text, const std::string& column) {
  // Keeps the table at most half full, and also rebuilds it after seal() or truncate() emptied it.
  // The 33rd text gives 66 > 64, and doubling until at least 132 makes 256 buckets.
  if ((ends_.size() + 1) * 2 > table_.size()) {
    size_t buckets = 64;
    while (buckets < (ends_.size() + 1) * 4) buckets *= 2;
    rehash(buckets);
  }
  const size_t mask = table_.size() - 1;
  size_t i = HashText(text) & mask;
  // Ends at the text itself or at the first free slot, which is where a new text is entered below.
  for (; table_[i]; i = (i + 1) & mask)
    if (at(table_[i] - 1) == text) return table_[i] - 1;
  // Checked before anything is appended, so the stored texts are unchanged when this throws; ends_
  // holds 32-bit offsets.
  if (arena_.size() + text.size() > UINT32_MAX || ends_.size() >= UINT32_MAX - 1)
    throw Error(
        ErrorKind::Protocol,
        FormatText(UiText("WireColumnTooLarge", "column {1} holds more than 4 GiB of text"), {column}));
  arena_.append(text.data(), text.size());
  ends_.push_back(static_cast<uint32_t>(arena_.size()));
  const uint32_t code = static_cast<uint32_t>(ends_.size() - 1);
  table_[i] = code + 1;
  return code;
}

void TextDictionary::truncate(size_t n) {
  if (n >= ends_.size()) return;
  arena_.resize(n == 0 ? 0 : ends_[n - 1]);
  ends_.resize(n);
  table_.clear();  // rebuilt from the texts left when rows are added again
}

void TextDictionary::seal() {
  table_.clear();
  table_.shrink_to_fit();
  arena_.shrink_to_fit();
  ends_.shrink_to_fit();
}

size_t TextDictionary::memoryBytes() const {
  return arena_.capacity() + ends_.capacity() * sizeof(uint32_t) + table_.capacity() * sizeof(uint32_t);
}

// ---- Column ----

Variant Column::valueAt(size_t row) const {
  if (isNull(row)) return Variant::Null();
  switch (def.type) {
    case FieldType::String:
    case FieldType::Memo: return Variant::FromText(std::string(textAt(row)));
    case FieldType::Blob: return Variant::FromBytes(std::string(textAt(row)));
    case FieldType::Int32: return Variant::FromInt32(static_cast<int32_t>(intAt(row)));
    case FieldType::Int64: return Variant::FromInt64(intAt(row));
    case FieldType::Bool: return Variant::FromBool(intAt(row) != 0);
    case FieldType::Date: return Variant::FromDate(static_cast<double>(intAt(row)));
    case FieldType::Double: return Variant::FromDouble(realAt(row));
    case FieldType::DateTime: return Variant::FromDate(realAt(row));
  }
  return Variant::Null();
}

// Opens a new word at each 64th row. It must run once per row, after the value is stored.
void Column::pushNull(bool null) {
  if (rows_ % 64 == 0) nulls_.push_back(0);
  if (null) nulls_.back() |= uint64_t{1} << (rows_ % 64);
  ++rows_;
}

// A null still takes a place in the value store, so that row numbers match. In a text column it
// enters the empty text in the dictionary, which then counts as a distinct text.
void Column::addNull() {
  if (IsTextType(def.type)) codes_.push(texts_.intern({}, def.name));
  else if (IsIntType(def.type)) ints_.push(0);
  else reals_.push_back(0);
  pushNull(true);
}

void Column::addText(std::string_view text) {
  codes_.push(texts_.intern(text, def.name));
  pushNull(false);
}

void Column::addInt(int64_t v) {
  ints_.push(v);
  pushNull(false);
}

void Column::addReal(double v) {
  reals_.push_back(v);
  pushNull(false);
}

void Column::reserve(size_t rows) {
  // Rounded up to whole words: 65 rows need two.
  nulls_.reserve((rows_ + rows + 63) / 64);
  if (IsTextType(def.type)) codes_.reserve(rows_ + rows);
  else if (IsIntType(def.type)) ints_.reserve(rows_ + rows);
  else reals_.reserve(rows_ + rows);
}

void Column::truncate(size_t rows) {
  if (rows >= rows_) return;
  if (IsTextType(def.type)) {
    // Texts are numbered in first-seen order: those first seen after `rows` go with them.
    size_t keep = 0;
    // With codes 0, 1, 0, 2 and three rows kept, the highest code left is 1, so two texts stay.
    for (size_t r = 0; r < rows; ++r) keep = std::max<size_t>(keep, static_cast<size_t>(codes_.at(r)) + 1);
    texts_.truncate(keep);
  }
  // The stores this type does not use are empty, and cutting them does nothing.
  codes_.truncate(rows);
  ints_.truncate(rows);
  if (reals_.size() > rows) reals_.resize(rows);
  rows_ = rows;
  nulls_.resize((rows + 63) / 64);
  // Bits of the dropped rows must be cleared, because pushNull only sets bits. For 70 rows the
  // second word keeps its low 6 bits.
  if (rows % 64) nulls_.back() &= (uint64_t{1} << (rows % 64)) - 1;
}

void Column::seal() {
  texts_.seal();
  codes_.shrink();
  ints_.shrink();
  reals_.shrink_to_fit();
  nulls_.shrink_to_fit();
}

size_t Column::memoryBytes() const {
  return nulls_.capacity() * sizeof(uint64_t) + codes_.memoryBytes() + texts_.memoryBytes() +
         ints_.memoryBytes() + reals_.capacity() * sizeof(double);
}

}  // namespace kw
