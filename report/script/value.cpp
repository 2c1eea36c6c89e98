/*
 * Holds the tagged value that expressions compute with, its conversions, and the conversion
 * between numbers and text in both directions. A type tag says which storage member is live:
 * integers and booleans share one, floats and date-times another, texts have their own.
 * Conversions switch on that tag, and integer conversion goes through the floating one for the
 * types not stored as integers. Failed conversions throw a ScriptError, while the number parser
 * reports failure by returning false. Pattern formatting splits the pattern into sections, parses
 * the chosen one into counts and literals, then rounds and lays out the decimal digits as text.
 */
#include "report/script/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "report/script/script_error.h"

namespace kw::report {

// Stored as exactly 0 or 1 in the member Int uses, so asInt and asFloat can treat both types
// alike.
Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::Bool;
  v.int_ = b ? 1 : 0;
  return v;
}

Value Value::Int(std::int64_t i) {
  Value v;
  v.type_ = Type::Int;
  v.int_ = i;
  return v;
}

Value Value::Float(double d) {
  Value v;
  v.type_ = Type::Float;
  v.float_ = d;
  return v;
}

Value Value::DateTime(double automation_date) {
  Value v;
  v.type_ = Type::DateTime;
  v.float_ = automation_date;
  return v;
}

Value Value::Text(std::string s) {
  Value v;
  v.type_ = Type::Text;
  v.text_ = std::move(s);
  return v;
}

std::string Value::asText() const {
  switch (type_) {
    case Type::Empty: return {};
    case Type::Bool: return int_ ? "True" : "False";
    case Type::Int: return std::to_string(int_);
    case Type::Float: return FloatToStr(float_);
    case Type::DateTime: return DateTimeToStr(float_);
    case Type::Text: return text_;
  }
  return {};
}

double Value::asFloat() const {
  switch (type_) {
    case Type::Empty: return 0;
    case Type::Bool:
    case Type::Int: return static_cast<double>(int_);
    case Type::Float:
    case Type::DateTime: return float_;
    case Type::Text: {
      double d = 0;
      bool integer = false;
      if (!ParseNumber(text_, &d, &integer)) throw ScriptError(ScriptFault::NotANumber, {text_});
      return d;
    }
  }
  return 0;
}

// Empty, texts and floating types pass through asFloat, so a text that is no number throws
// NotANumber there, before the range test.
std::int64_t Value::asInt() const {
  if (type_ == Type::Int || type_ == Type::Bool) return int_;
  double d = asFloat();
  // The limit lies just under 2^63 (about 9.223e18), so the cast below cannot overflow. The
  // negated comparison also catches NaN, which compares false with everything.
  if (!(std::fabs(d) < 9.2e18)) throw ScriptError(ScriptFault::IntegerRange);
  return static_cast<std::int64_t>(std::nearbyint(d));
}

// Zero is tested without rounding: Float 0.4 is true here although asInt gives 0. A text is not
// read as a number, so "1" throws.
bool Value::asBool() const {
  switch (type_) {
    case Type::Empty: return false;
    case Type::Bool:
    case Type::Int: return int_ != 0;
    case Type::Float:
    case Type::DateTime: return float_ != 0;
    case Type::Text:
      if (EqualsNoCase(Trim(text_), "true")) return true;
      if (EqualsNoCase(Trim(text_), "false")) return false;
      throw ScriptError(ScriptFault::NotABoolean, {text_});
  }
  return false;
}

// Strict, without conversion: Int 1 and Float 1.0 differ. A Float holding NaN is unequal even to
// itself.
bool Value::operator==(const Value& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Empty: return true;
    case Type::Bool:
    case Type::Int: return int_ == o.int_;
    case Type::Float:
    case Type::DateTime: return float_ == o.float_;
    case Type::Text: return text_ == o.text_;
  }
  return false;
}

// Checks the syntax by hand before converting, because strtod alone would also take hexadecimal,
// "inf" and "nan". "5." and ".5" pass, a lone "." does not. The outputs are written only on
// success, and is_integer is true only without point and exponent, so "1e3" is not an integer.
bool ParseNumber(std::string_view text, double* out, bool* is_integer) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  bool integer = true;
  if (i < t.size() && t[i] == '.') {
    integer = false;
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    integer = false;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != t.size()) return false;
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // An exponent too large for a double, as in "1e999", makes strtod return infinity, which counts
  // as a failure.
  if (!std::isfinite(d)) return false;
  *out = d;
  *is_integer = integer;
  return true;
}

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Must precede the magnitude test, which would send zero to the exponent form. It also turns
  // negative zero into plain "0".
  if (v == 0) return "0";
  char buf[64];
  double a = std::fabs(v);
  if (a >= 1e15 || a < 1e-5) {
    // One digit before the point and 14 after make 15 significant digits. 1.5e20 prints as
    // "1.50000000000000E+20" and is trimmed to "1.5E20"; 1e-7 ends as "1E-7".
    std::snprintf(buf, sizeof buf, "%.14E", v);
    // Mantissa without trailing zeros; exponent without "+" and leading zeros.
    std::string s = buf;
    std::size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    if (mant.find('.') != std::string::npos) {
      while (mant.back() == '0') mant.pop_back();
      if (mant.back() == '.') mant.pop_back();
    }
    bool neg = exp[0] == '-';
    std::size_t k = (exp[0] == '+' || exp[0] == '-') ? 1 : 0;
    while (k + 1 < exp.size() && exp[k] == '0') ++k;
    return mant + "E" + (neg ? "-" : "") + exp.substr(k);
  }
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

namespace {

// One parsed pattern section. "#,##0.0#" gives minInt 1, minDec 1, maxDec 2 and thousands set.
struct Section {
  std::string prefix, suffix;
  int minInt = 0;
  int minDec = 0, maxDec = 0;
  bool thousands = false;
  bool hasDigits = false;
};

// Runs through three stages: prefix, number, suffix. The first other character or quoted text
// after a placeholder ends the number for good, so later placeholders are plain suffix text: "0 0"
// has the suffix " 0".
Section ParseSection(std::string_view p) {
  Section s;
  bool in_number = false, after_number = false, after_point = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '"' || c == '\'') {
      std::size_t end = p.find(c, i + 1);
      // An unclosed quote takes the rest of the section as literal.
      if (end == std::string_view::npos) end = p.size();
      std::string lit(p.substr(i + 1, end - i - 1));
      (in_number || after_number ? s.suffix : s.prefix) += lit;
      if (in_number) after_number = true, in_number = false;
      i = end;
      continue;
    }
    bool placeholder = c == '0' || c == '#' || c == '.' || c == ',';
    if (placeholder && !after_number) {
      in_number = true;
      s.hasDigits = true;
      if (c == '.') {
        after_point = true;
      } else if (c == ',') {
        if (!after_point) s.thousands = true;
      } else if (after_point) {
        ++s.maxDec;
        // The last "0" decides, so a "#" before it becomes mandatory too: "0.#0" has minDec 2.
        if (c == '0') s.minDec = s.maxDec;
      } else if (c == '0') {
        ++s.minInt;
      }
      continue;
    }
    if (in_number) {
      in_number = false;
      after_number = true;
    }
    (after_number ? s.suffix : s.prefix) += c;
  }
  return s;
}

// A semicolon inside quotes does not split. The quotes stay in the output because ParseSection
// interprets them again. There is at least one section, even if empty.
std::vector<std::string> SplitSections(std::string_view p) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : p) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double v) {
  if (pattern.empty() || !std::isfinite(v)) return FloatToStr(v);
  auto sections = SplitSections(pattern);
  std::string chosen = sections[0];
  bool sign = v < 0;
  // A negative section has to show the sign itself, as "(0.00)" does, so the minus is dropped. If
  // that section is missing or empty, the first one is used with a minus.
  if (v < 0 && sections.size() >= 2 && !sections[1].empty()) {
    chosen = sections[1];
    sign = false;
  }
  if (v == 0 && sections.size() >= 3 && !sections[2].empty()) chosen = sections[2];
  Section s = ParseSection(chosen);
  if (!s.hasDigits) return s.prefix + s.suffix;
  // From this size on the pattern is dropped entirely, including its prefix and suffix.
  if (std::fabs(v) >= 1e18) return FloatToStr(v);
  // Three guard digits, then halves rounded away from zero as users expect of "0.00". The
  // pattern sets the number of decimals, so the text is sized from what it needs.
  int precision = s.maxDec + 3;
  // The first call only measures. The buffer gets one more byte for the terminating null, which
  // the resize then removes.
  int length = std::snprintf(nullptr, 0, "%.*f", precision, std::fabs(v));
  std::string digits(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(digits.data(), digits.size(), "%.*f", precision, std::fabs(v));
  digits.resize(static_cast<std::size_t>(length));
  std::size_t dot = digits.find('.');
  std::string int_part = digits.substr(0, dot);
  std::string all = int_part + digits.substr(dot + 1, static_cast<std::size_t>(s.maxDec));
  // Rounds in decimal text: 1.005 under "0.00" is printed as "1.00500", so `all` is "100", the
  // next digit is 5 and the result is "101", that is 1.01.
  if (digits[dot + 1 + static_cast<std::size_t>(s.maxDec)] >= '5') {
    std::size_t k = all.size();
    while (k > 0) {
      if (all[k - 1] == '9') {
        all[k - 1] = '0';
        --k;
        continue;
      }
      ++all[k - 1];
      break;
    }
    // The carry ran past the first digit: 9.996 turns "999" into "000", then "1000", which splits
    // into "10" and "00".
    if (k == 0) all.insert(0, "1");
  }
  int_part = all.substr(0, all.size() - static_cast<std::size_t>(s.maxDec));
  std::string frac = all.substr(int_part.size());
  while (static_cast<int>(frac.size()) > s.minDec && frac.back() == '0') frac.pop_back();
  // Tested after rounding, so -0.001 under "0.00" gives "0.00".
  bool zero = int_part.find_first_not_of('0') == std::string::npos &&
              frac.find_first_not_of('0') == std::string::npos;
  if (zero) sign = false;  // no "-0"
  std::size_t nz = int_part.find_first_not_of('0');
  // Leading zeros go first, then minInt restores the required ones: 0.5 gives ".5" under "#.0" and
  // "0.5" under "0.0".
  int_part = nz == std::string::npos ? "" : int_part.substr(nz);
  while (static_cast<int>(int_part.size()) < s.minInt) int_part.insert(0, "0");
  if (s.thousands && int_part.size() > 3) {
    std::string grouped;
    int count = 0;
    for (std::size_t i = int_part.size(); i-- > 0;) {
      grouped.insert(grouped.begin(), int_part[i]);
      // Counts from the right; the test on i prevents a comma before the first digit. Padding
      // zeros are grouped too: 5 under "0,000" gives "0,005".
      if (++count % 3 == 0 && i > 0) grouped.insert(grouped.begin(), ',');
    }
    int_part = grouped;
  }
  std::string out = s.prefix;
  // The minus follows the prefix: -5 under "$0.00" gives "$-5.00".
  if (sign) out += '-';
  out += int_part;
  if (!frac.empty()) out += "." + frac;
  out += s.suffix;
  return out;
}

}  // namespace kw::report
