// Column storage of result rows, as the data packet decoder fills it and the client dataset
// keeps it. A year of shifts is about a million rows, most of whose texts repeat (department
// names, shift codes, dates), so the storage is built for that:
//   - nulls: one bit per row;
//   - texts: each distinct text kept once (a dictionary in first-seen order), and per row
//     the number of its text, 1, 2 or 4 bytes wide as the dictionary needs;
//   - integers, Booleans and dates: the difference from the column's first value, 1, 2, 4
//     or 8 bytes wide as the values need;
//   - doubles and date-times: 8 bytes.
// A narrow vector is widened (copied once) when a value does not fit; a dictionary's lookup
// table exists only while rows are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/variant.h"

namespace kw {

enum class FieldType : uint8_t {
  String = 1,
  Int32 = 2,
  Int64 = 3,
  Double = 4,
  Bool = 5,
  Date = 6,
  DateTime = 7,
  Memo = 8,
  Blob = 9,
};

const char* FieldTypeName(FieldType type);

bool IsTextType(FieldType t);  // String, Memo, Blob: a dictionary of texts
bool IsIntType(FieldType t);   // Int32, Int64, Bool, Date (days): packed integers
bool IsRealType(FieldType t);  // Double, DateTime: doubles

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  uint32_t size = 0;
};

// Integers as differences from a base (the first value stored), each 1, 2, 4 or 8 bytes as
// the largest difference needs.
class PackedInts {
 public:
  int64_t at(size_t i) const;
  void push(int64_t v);
  size_t size() const { return size_; }
  void truncate(size_t n);
  void reserve(size_t n) { bytes_.reserve(n * width_); }
  void shrink() { bytes_.shrink_to_fit(); }
  size_t width() const { return width_; }
  size_t memoryBytes() const { return bytes_.capacity(); }

 private:
  void widen(size_t width);
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
  size_t width_ = 1;
  int64_t base_ = 0;
};

// Distinct texts in first-seen order; a text's number is its position.
class TextDictionary {
 public:
  // The number of `text`, added when new. A column's distinct texts stay below 4 GiB
  // (a Protocol error names the column otherwise).
  uint32_t intern(std::string_view text, const std::string& column);
  std::string_view at(uint32_t code) const {
    const uint32_t begin = code == 0 ? 0 : ends_[code - 1];
    return std::string_view(arena_).substr(begin, ends_[code] - begin);
  }
  size_t size() const { return ends_.size(); }
  void truncate(size_t n);
  // Drops the lookup table and the growth slack once the rows are in.
  void seal();
  size_t memoryBytes() const;

 private:
  void rehash(size_t buckets);
  std::string arena_;
  std::vector<uint32_t> ends_;
  std::vector<uint32_t> table_;  // open addressing: code + 1, 0 = empty; built on demand
};

// One column of rows.
class Column {
 public:
  FieldDef def;

  Column() = default;
  explicit Column(FieldDef d) : def(std::move(d)) {}

  size_t size() const { return rows_; }
  bool isNull(size_t row) const { return (nulls_[row / 64] >> (row % 64)) & 1; }
  // By the column's type; a null cell reads as empty, 0 or 0.0.
  std::string_view textAt(size_t row) const { return texts_.at(static_cast<uint32_t>(codes_.at(row))); }
  int64_t intAt(size_t row) const { return ints_.at(row); }
  double realAt(size_t row) const { return reals_[row]; }
  Variant valueAt(size_t row) const;  // Null variant for a null cell

  // Adding rows: one call per row, by the column's type.
  void addNull();
  void addText(std::string_view text);
  void addInt(int64_t v);
  void addReal(double v);

  void reserve(size_t rows);
  // Back to the first `rows` rows (a packet that failed to decode is taken out again).
  void truncate(size_t rows);
  // Done adding rows for now: lookup tables and growth slack go.
  void seal();

  size_t distinctTexts() const { return texts_.size(); }
  size_t memoryBytes() const;  // the heap the column holds

 private:
  void pushNull(bool null);
  size_t rows_ = 0;
  std::vector<uint64_t> nulls_;
  PackedInts codes_;  // texts: the number of each row's text
  TextDictionary texts_;
  PackedInts ints_;
  std::vector<double> reals_;
};

}  // namespace kw
