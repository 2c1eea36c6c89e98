// The values that report expressions and scripts compute with: empty, boolean, 64-bit
// integer, floating number, date-time (an automation date) and text (UTF-8). Conversions
// between them follow the loose rules of a variant: a text converts to a number when it
// reads as one, and everything has a text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw::report {

class Value {
 public:
  enum class Type { Empty, Bool, Int, Float, DateTime, Text };

  Value() = default;
  static Value Bool(bool b);
  static Value Int(std::int64_t i);
  static Value Float(double d);
  static Value DateTime(double automation_date);
  static Value Text(std::string s);

  Type type() const { return type_; }
  bool isEmpty() const { return type_ == Type::Empty; }
  bool isText() const { return type_ == Type::Text; }
  bool isNumeric() const { return type_ == Type::Int || type_ == Type::Float || type_ == Type::DateTime; }

  // The text form: "" for empty, "True"/"False", decimal numbers (FloatToStr for floats),
  // date-times under the process-wide short date format (with the time when it has one).
  std::string asText() const;
  // Numbers; a text must read as a number (blanks around it allowed), empty is 0.
  // Throws kw::Error(ErrorKind::Script) when there is no such form.
  double asFloat() const;
  std::int64_t asInt() const;  // floats are rounded to the nearest, halves to even
  bool asBool() const;         // numbers: non-zero; texts: "true"/"false" in any case

  const std::string& text() const { return text_; }  // valid for Text only

  bool operator==(const Value& o) const;  // same type and same content
  bool operator!=(const Value& o) const { return !(*this == o); }

 private:
  Type type_ = Type::Empty;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
};

// 15 significant digits, no exponent between 1e-5 and 1e15, "." as decimal separator.
std::string FloatToStr(double v);

// Formats a number by a pattern: "0" digit always shown, "#" digit when significant,
// "." decimal point, "," thousands separators, text in quotes literal, up to three
// sections "positive;negative;zero". An empty pattern gives FloatToStr.
std::string FormatFloat(std::string_view pattern, double v);

// Reads a decimal number (optional sign, digits, ".", exponent); blanks around allowed.
bool ParseNumber(std::string_view text, double* out, bool* is_integer);

}  // namespace kw::report
