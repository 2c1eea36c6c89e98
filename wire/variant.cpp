/*
 * Holds a tagged value and turns it into text, integers and log strings. The static factories set
 * a kind tag and fill the one storage slot that belongs to it: the shared integer/double union,
 * the string or the item vector. Accessors check the tag before they touch a slot and raise a
 * Conversion error on a mismatch, so the tag and the slot in use must change together. The looser
 * conversions switch on the tag instead, sending doubles through the decimal formatter or the
 * rounding helper. Equality and the debug form recurse into nested arrays.
 */
#include "wire/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw {

const char* VariantKindName(VariantKind kind) {
  switch (kind) {
    case VariantKind::Empty: return "empty";
    case VariantKind::Null: return "null";
    case VariantKind::Bool: return "Boolean";
    case VariantKind::Int32: return "32-bit integer";
    case VariantKind::Int64: return "64-bit integer";
    case VariantKind::Double: return "double";
    case VariantKind::Date: return "date";
    case VariantKind::Text: return "text";
    case VariantKind::Bytes: return "byte array";
    case VariantKind::Array: return "array";
  }
  return "unknown";
}

namespace {

// `to` names a type the way VariantKindName does: a detail of the translated text.
[[noreturn]] void ThrowConversion(VariantKind from, const char* to) {
  // Never returns, which lets toText and toInt64 end in this call without a return value.
  throw Error(ErrorKind::Conversion,
              FormatText(UiText("VariantConversion", "cannot convert a {1} variant to {2}"),
                         {VariantKindName(from), to}));
}

// Exponent-free form of a %.Ne-style mantissa/exponent pair.
std::string PlainDecimal(const std::string& digits, int exp10, bool negative) {
  // digits: significant digits without point; value = 0.d1d2... * 10^(exp10 + 1)
  std::string out = negative ? "-" : "";
  // With digits "15", exp10 0 gives pointPos 1 and "1.5", exp10 -2 gives -1 and "0.015", and exp10
  // 3 gives 4 and "1500". When pointPos equals the digit count no zeros are added and no point is
  // written.
  int pointPos = exp10 + 1;  // digits before the decimal point
  if (pointPos <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-pointPos), '0');
    out += digits;
  } else if (pointPos >= static_cast<int>(digits.size())) {
    out += digits;
    out.append(static_cast<size_t>(pointPos) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(pointPos));
    out += '.';
    out += digits.substr(static_cast<size_t>(pointPos));
  }
  return out;
}

}  // namespace

bool IsValidAutomationDate(double value) {
  // Both limits are exclusive so that the first and last day keep their times of day. In an
  // automation date the fraction of a negative number still counts forward from midnight, so
  // -693593.75 is 18:00 on the first day, and 2958465.75 is 18:00 on the last.
  return value > -693594.0 && value < 2958466.0;  // false for NaN as well
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero compares equal to 0 as well, so it also prints without a sign.
  if (value == 0) return "0";
  char buf[64];
  int precision = 1;
  // Tries one significant digit first and adds more until the text reads back as the same double:
  // 0.1 stops at precision 1, 0.25 at precision 2.
  for (; precision <= 15; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  // Reached when even 15 digits do not read back exactly; the value is then shown rounded. The sum
  // 0.1 + 0.2 becomes 3.00000000000000e-01 here and ends up as "0.3".
  if (precision > 15) {
    precision = 15;
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
  }
  // buf: [-]d.ddde[+-]xx
  std::string s(buf);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t e = s.find('e');
  // atoi accepts the sign and the zero padding of the exponent, so "-05" becomes -5.
  int exp10 = std::atoi(s.c_str() + e + 1);
  // Collects the mantissa without its point and then drops trailing zeros, always keeping one
  // digit, since PlainDecimal expects bare significant digits.
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // 1e14 still prints in full as a 1 with fourteen zeros, while 1e15 becomes "1E15"; at the small
  // end 1e-5 gives "0.00001" and 1e-6 gives "1E-6".
  if (exp10 >= -5 && exp10 < 15) return PlainDecimal(digits, exp10, negative);
  std::string out = negative ? "-" : "";
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "E" + std::to_string(exp10);
  return out;
}

Variant Variant::Null() {
  Variant v;
  v.kind_ = VariantKind::Null;
  return v;
}
Variant Variant::FromBool(bool b) {
  Variant v;
  v.kind_ = VariantKind::Bool;
  // Stored as 1 or 0, so operator== can compare Booleans through i_; the automation value -1
  // appears only in toInt64.
  v.i_ = b ? 1 : 0;
  return v;
}
Variant Variant::FromInt32(int32_t i) {
  Variant v;
  v.kind_ = VariantKind::Int32;
  v.i_ = i;
  return v;
}
Variant Variant::FromInt64(int64_t i) {
  Variant v;
  v.kind_ = VariantKind::Int64;
  v.i_ = i;
  return v;
}
Variant Variant::FromDouble(double d) {
  Variant v;
  v.kind_ = VariantKind::Double;
  v.d_ = d;
  return v;
}
// Accepts any double; the date range is checked only when toText needs a calendar form.
Variant Variant::FromDate(double d) {
  Variant v;
  v.kind_ = VariantKind::Date;
  v.d_ = d;
  return v;
}
Variant Variant::FromText(std::string text) {
  Variant v;
  v.kind_ = VariantKind::Text;
  v.s_ = std::move(text);
  return v;
}
Variant Variant::FromBytes(std::string bytes) {
  Variant v;
  v.kind_ = VariantKind::Bytes;
  v.s_ = std::move(bytes);
  return v;
}
Variant Variant::FromArray(std::vector<Variant> items, int32_t lowBound) {
  // Computed in 64 bits so the sum cannot wrap. A low bound of 2147483647 is accepted with one
  // item and refused with two, which keeps the highest index within int32_t.
  if (static_cast<int64_t>(lowBound) + static_cast<int64_t>(items.size()) - 1 > INT32_MAX)
    throw Error(ErrorKind::Index, UiText("WireArrayBounds", "array bounds exceed the 32-bit index range"));
  Variant v;
  v.kind_ = VariantKind::Array;
  v.low_ = lowBound;
  v.items_ = std::move(items);
  return v;
}
Variant Variant::TextArray(const std::vector<std::string>& texts) {
  std::vector<Variant> items;
  items.reserve(texts.size());
  for (const auto& t : texts) items.push_back(FromText(t));
  return FromArray(std::move(items));
}

bool Variant::asBool() const {
  if (kind_ != VariantKind::Bool) ThrowConversion(kind_, "Boolean");
  return i_ != 0;
}
double Variant::asDouble() const {
  // A Date yields its raw day number; integer kinds are refused rather than widened.
  if (kind_ != VariantKind::Double && kind_ != VariantKind::Date) ThrowConversion(kind_, "double");
  return d_;
}
const std::string& Variant::text() const {
  if (kind_ != VariantKind::Text) ThrowConversion(kind_, "text");
  return s_;
}
const std::string& Variant::bytes() const {
  if (kind_ != VariantKind::Bytes) ThrowConversion(kind_, "byte array");
  return s_;
}

std::string Variant::takeBytes() {
  // The kind stays Bytes after the move, so later calls to bytes() still pass their check.
  if (kind_ != VariantKind::Bytes) ThrowConversion(kind_, "byte array");
  return std::move(s_);
}

std::string Variant::toText() const {
  switch (kind_) {
    case VariantKind::Empty: return "";
    case VariantKind::Bool: return i_ ? "True" : "False";
    case VariantKind::Int32:
    case VariantKind::Int64: return std::to_string(i_);
    case VariantKind::Double: return FormatDouble(d_);
    case VariantKind::Date:
      // Checked before formatting, so DateTimeToStr only receives values in the valid range; the
      // error shows the raw number instead.
      if (!IsValidAutomationDate(d_))
        throw Error(ErrorKind::Conversion,
                    FormatText(UiText("VariantBadDate", "{1} is not a valid date"), {FormatDouble(d_)}));
      return DateTimeToStr(d_);
    case VariantKind::Text: return s_;
    default: ThrowConversion(kind_, "text");
  }
}

namespace {
int64_t RoundToInt64(double d, VariantKind from) {
  // Must precede the cast, because converting an out-of-range double to an integer is undefined.
  // The upper limit is 2^63 itself and is excluded; -2^63 fits and is allowed. Rounding cannot
  // leave the range afterwards, since doubles that large are already whole. Halves go to the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
    throw Error(
        ErrorKind::Conversion,
        FormatText(UiText("VariantIntegerRange", "a {1} variant is out of the range of a 64-bit integer"),
                   {VariantKindName(from)}));
  return static_cast<int64_t>(std::nearbyint(d));  // banker's rounding in the default mode
}
}  // namespace

int64_t Variant::toInt64() const {
  switch (kind_) {
    case VariantKind::Empty: return 0;
    case VariantKind::Bool: return i_ ? -1 : 0;
    case VariantKind::Int32:
    case VariantKind::Int64: return i_;
    case VariantKind::Double:
    case VariantKind::Date: return RoundToInt64(d_, kind_);
    case VariantKind::Text: {
      std::string t = Trim(s_);
      // Text that is blank after trimming is an error, unlike an Empty variant, which converts to
      // 0.
      if (t.empty()) break;
      // strtoll sets errno on overflow but does not clear it on success, so an old value would
      // make a good number look bad.
      errno = 0;
      char* end = nullptr;
      long long ll = std::strtoll(t.c_str(), &end, 10);
      // Whole numbers return here without passing through a double, which keeps every digit of
      // large values. On overflow the text goes on to the double path, so "9223372036854775808"
      // ends in the range error of RoundToInt64.
      if (*end == '\0' && errno == 0) return ll;
      // A number in another form ("1.5", "1e3") is rounded like a double.
      if (t.find_first_not_of("0123456789+-.eE") != std::string::npos) break;
      // The character filter above keeps out forms strtod would otherwise accept, such as "inf",
      // "nan" and hexadecimal. "1e3" gives 1000; a malformed mix such as "1-2" leaves end before
      // the terminator and is rejected.
      double d = std::strtod(t.c_str(), &end);
      if (*end == '\0') return RoundToInt64(d, kind_);
      break;
    }
    default: break;
  }
  // Unusable text is quoted in the message, while Null, Bytes and Array are reported by kind.
  if (kind_ == VariantKind::Text)
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("VariantNotInteger", "'{1}' is not a valid integer value"), {s_}));
  ThrowConversion(kind_, VariantKindName(VariantKind::Int64));
}

int32_t Variant::lowBound() const {
  if (kind_ != VariantKind::Array) ThrowConversion(kind_, "array");
  return low_;
}
int32_t Variant::highBound() const {
  if (kind_ != VariantKind::Array) ThrowConversion(kind_, "array");
  return static_cast<int32_t>(static_cast<int64_t>(low_) + static_cast<int64_t>(items_.size()) - 1);
}
size_t Variant::count() const {
  if (kind_ != VariantKind::Array) ThrowConversion(kind_, "array");
  return items_.size();
}
const Variant& Variant::at(int32_t index) const {
  if (kind_ != VariantKind::Array) ThrowConversion(kind_, "array");
  // Subtracting in 64 bits avoids overflow when the index and the low bound lie far apart. With
  // low bound 1, index 3 maps to position 2.
  int64_t pos = static_cast<int64_t>(index) - low_;
  if (pos < 0 || pos >= static_cast<int64_t>(items_.size()))
    throw Error(ErrorKind::Index,
                FormatText(UiText("VariantIndex", "variant array index {1} out of bounds {2}..{3}"),
                           {std::to_string(index), std::to_string(low_), std::to_string(highBound())}));
  return items_[static_cast<size_t>(pos)];
}
Variant& Variant::at(int32_t index) {
  // Reuses the checks of the const overload; casting const away is valid because this object is
  // not const here.
  return const_cast<Variant&>(static_cast<const Variant&>(*this).at(index));
}
const std::vector<Variant>& Variant::items() const {
  if (kind_ != VariantKind::Array) ThrowConversion(kind_, "array");
  return items_;
}
// Adding or removing elements through this reference shifts highBound, while the low bound stays
// put.
std::vector<Variant>& Variant::items() {
  if (kind_ != VariantKind::Array) ThrowConversion(kind_, "array");
  return items_;
}

bool Variant::operator==(const Variant& o) const {
  // No conversion takes place: an Int32 1 and an Int64 1 are unequal.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case VariantKind::Empty:
    case VariantKind::Null: return true;
    case VariantKind::Bool:
    case VariantKind::Int32:
    case VariantKind::Int64: return i_ == o.i_;
    case VariantKind::Double:
    // Comparing bits makes a NaN equal to an identical NaN and keeps 0.0 and -0.0 apart.
    case VariantKind::Date: return std::memcmp(&d_, &o.d_, sizeof d_) == 0;
    case VariantKind::Text:
    case VariantKind::Bytes: return s_ == o.s_;
    case VariantKind::Array: return low_ == o.low_ && items_ == o.items_;
  }
  return false;
}

std::string Variant::debugString() const {
  switch (kind_) {
    case VariantKind::Empty: return "<empty>";
    case VariantKind::Null: return "<null>";
    case VariantKind::Bool: return i_ ? "true" : "false";
    case VariantKind::Int32:
    case VariantKind::Int64: return std::to_string(i_);
    case VariantKind::Double: return FormatDouble(d_);
    // Prints the day number without DateTimeToStr, so a date outside the valid range does not
    // raise here.
    case VariantKind::Date: return "date(" + FormatDouble(d_) + ")";
    case VariantKind::Text: return "\"" + s_ + "\"";
    case VariantKind::Bytes: return "<" + std::to_string(s_.size()) + " bytes>";
    case VariantKind::Array: {
      // Starts with the low bound: the integers 1 and 2 from index 0 give "[0: 1, 2]", and an
      // empty array gives "[0:]".
      std::string out = "[" + std::to_string(low_) + ":";
      for (size_t i = 0; i < items_.size(); ++i) out += (i ? ", " : " ") + items_[i].debugString();
      return out + "]";
    }
  }
  return "?";
}

bool VariantEqualsText(const Variant& v, std::string_view text) {
  switch (v.kind()) {
    case VariantKind::Empty: return text.empty();
    case VariantKind::Null: return false;
    case VariantKind::Text: return v.text() == text;
    default:
      throw Error(ErrorKind::Conversion,
                  FormatText(UiText("VariantCompare", "cannot compare a {1} variant with the text '{2}'"),
                             {VariantKindName(v.kind()), text}));
  }
}

}  // namespace kw
