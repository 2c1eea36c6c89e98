// kw::Variant: the value that travels as an argument of a remote call. It mirrors the
// automation variant closely enough for the plug-in's needs: empty, null, Boolean, 32- and
// 64-bit integers, double, date-time (an automation date), text (UTF-8), byte array and a
// one-dimensional array of variants with its lower bound.
//
// Conversions follow automation rules as far as the system relies on them: empty gives ""
// and 0; numbers give decimal text; Booleans "True"/"False" (as integers -1/0); null,
// arrays and byte arrays have no text or number form and raise a Conversion error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

enum class VariantKind : uint8_t {
  Empty = 0,
  Null = 1,
  Bool = 2,
  Int32 = 3,
  Int64 = 4,
  Double = 5,
  Date = 6,
  Text = 7,
  Bytes = 8,
  Array = 9,
};

const char* VariantKindName(VariantKind kind);

class Variant {
 public:
  Variant() = default;  // empty
  static Variant Null();
  static Variant FromBool(bool v);
  static Variant FromInt32(int32_t v);
  static Variant FromInt64(int64_t v);
  static Variant FromDouble(double v);
  static Variant FromDate(double automationDate);
  static Variant FromText(std::string text);
  static Variant FromBytes(std::string bytes);
  // An array with indices lowBound .. lowBound + items.size() - 1.
  static Variant FromArray(std::vector<Variant> items, int32_t lowBound = 0);
  // Shorthand for an array of texts with lower bound 0.
  static Variant TextArray(const std::vector<std::string>& texts);

  VariantKind kind() const { return kind_; }
  bool isEmpty() const { return kind_ == VariantKind::Empty; }
  bool isNull() const { return kind_ == VariantKind::Null; }
  bool isArray() const { return kind_ == VariantKind::Array; }

  // Raw accessors; each raises a Conversion error for a variant of another kind.
  bool asBool() const;
  double asDouble() const;  // Double and Date
  const std::string& text() const;
  const std::string& bytes() const;
  // Moves the bytes out, leaving an empty byte array (a large reply sent without a copy).
  std::string takeBytes();

  // Automation-style conversions (see the header comment).
  std::string toText() const;
  int64_t toInt64() const;

  // Array access by automation index (lowBound .. highBound); Index error outside.
  int32_t lowBound() const;
  int32_t highBound() const;  // lowBound - 1 for an empty array
  size_t count() const;
  const Variant& at(int32_t index) const;
  Variant& at(int32_t index);
  const std::vector<Variant>& items() const;
  std::vector<Variant>& items();

  // Structural equality: same kind and same value (doubles compared bit for bit so that
  // a round trip can be checked exactly).
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

  // Readable form for logs and test messages; never throws.
  std::string debugString() const;

 private:
  VariantKind kind_ = VariantKind::Empty;
  int32_t low_ = 0;
  union {
    int64_t i_ = 0;
    double d_;
  };
  std::string s_;               // Text and Bytes
  std::vector<Variant> items_;  // Array

 public:
  Variant(const Variant&) = default;
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant&) = default;
  Variant& operator=(Variant&&) noexcept = default;
};

// Compares a variant with a text the way an automation comparison does: text and empty
// compare as text (empty as ""); null is never equal; numbers, dates and Booleans would
// need the text as a number and raise a Conversion error, as do arrays and byte arrays.
bool VariantEqualsText(const Variant& v, std::string_view text);

// True for an automation date from 0001-01-01 to 9999-12-31 (the range that has a text
// form); other values, NaN included, have none.
bool IsValidAutomationDate(double value);

// Decimal text of a double: the shortest form with at most 15 significant digits that
// reads back as the value, no exponent for magnitudes between 1e-5 and 1e15 ("1.5",
// "100", "0.1"), otherwise "1.5E20".
std::string FormatDouble(double value);

}  // namespace kw
