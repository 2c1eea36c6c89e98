// The built-in functions of expressions and scripts, one table entry each.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/datetime.h"
#include "base/text.h"
#include "report/script/script_error.h"
#include "report/script/script_tree.h"

namespace kw::report {

namespace {

using Args = std::vector<Value>;
using Context = BuiltinContext;

// Changes only ASCII letters. The bytes of multi-byte UTF-8 characters lie above 'z' and pass
// through untouched.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Positions are 1-based and count UTF-16 units, as in Length and Pos. Copy("hello", 2, 3) takes
// substr(1, 3), which is "ell".
Value Copy(const Args& a, const Context&) {
  std::u16string s = Utf8ToUtf16(a[0].asText());
  std::int64_t index = a[1].asInt(), count = a[2].asInt();
  // A start before the text moves to 1 without shortening the count: Copy("hello", -1, 2) gives
  // "he".
  if (index < 1) index = 1;
  // A start past the end must be caught here, since substr would throw. A count past the end needs
  // no check, as substr stops at the end.
  if (count <= 0 || index > static_cast<std::int64_t>(s.size())) return Value::Text("");
  return Value::Text(
      Utf16ToUtf8(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count))));
}

Value TrimBoth(const Args& a, const Context&) { return Value::Text(Trim(a[0].asText())); }

// Drops leading spaces and control characters. The cast to unsigned matters: where char is signed,
// UTF-8 bytes from 128 up would be negative and be trimmed as well.
Value TrimLeft(const Args& a, const Context&) {
  std::string s = a[0].asText();
  std::size_t k = 0;
  while (k < s.size() && static_cast<unsigned char>(s[k]) <= 32) ++k;
  return Value::Text(s.substr(k));
}

Value TrimRight(const Args& a, const Context&) {
  std::string s = a[0].asText();
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
  return Value::Text(s);
}

// A character outside the basic plane takes two UTF-16 units and so counts as 2.
Value Length(const Args& a, const Context&) {
  return Value::Int(static_cast<std::int64_t>(Utf8ToUtf16(a[0].asText()).size()));
}

Value Pos(const Args& a, const Context&) {
  std::u16string sub = Utf8ToUtf16(a[0].asText()), s = Utf8ToUtf16(a[1].asText());
  // find() would report an empty text at offset 0, giving 1; here it counts as not found.
  if (sub.empty()) return Value::Int(0);
  std::size_t p = s.find(sub);
  // Moves from 0-based to 1-based, leaving 0 for "not found": Pos("lo", "hello") finds offset 3
  // and returns 4.
  return Value::Int(p == std::u16string::npos ? 0 : static_cast<std::int64_t>(p + 1));
}

Value UpperCase(const Args& a, const Context&) { return Value::Text(Upper(a[0].asText())); }
Value LowerCase(const Args& a, const Context&) { return Value::Text(AsciiLower(a[0].asText())); }
Value IntToStr(const Args& a, const Context&) { return Value::Text(std::to_string(a[0].asInt())); }
Value FloatToStrOf(const Args& a, const Context&) { return Value::Text(FloatToStr(a[0].asFloat())); }

Value StrToInt(const Args& a, const Context&) {
  double d = 0;
  bool integer = false;
  // A text that is a number but no integer fails too, with the text itself as the detail.
  if (!ParseNumber(a[0].asText(), &d, &integer) || !integer)
    throw ScriptError(ScriptFault::NotAnInteger, {a[0].asText()});
  return Value::Int(static_cast<std::int64_t>(d));
}

// Goes through a text value so that the text's own conversion to a number applies, whatever type
// the argument had.
Value StrToFloat(const Args& a, const Context&) { return Value::Float(Value::Text(a[0].asText()).asFloat()); }
Value FormatFloatOf(const Args& a, const Context&) {
  return Value::Text(FormatFloat(a[0].asText(), a[1].asFloat()));
}
Value FormatDateTimeOf(const Args& a, const Context&) {
  return Value::Text(FormatDateTime(a[0].asText(), a[1].asFloat()));
}
Value DateToStrOf(const Args& a, const Context&) { return Value::Text(DateToStr(a[0].asFloat())); }
// Date, Time and Now all derive from runStart, not from the clock, so they agree with each other.
// A start of 45000.75 gives date 45000 and time 0.75.
Value Date(const Args&, const Context& c) { return Value::DateTime(std::floor(c.runStart)); }
Value Time(const Args&, const Context& c) { return Value::DateTime(c.runStart - std::floor(c.runStart)); }
Value Now(const Args&, const Context& c) { return Value::DateTime(c.runStart); }
// The result is whatever asInt makes of the argument, so a change to that conversion changes Round
// too.
Value Round(const Args& a, const Context&) { return Value::Int(a[0].asInt()); }

Value Trunc(const Args& a, const Context&) {
  double d = a[0].asFloat();
  // Written as a negated "less than" so that NaN, for which every such comparison is false, is
  // refused along with numbers too large for the cast.
  if (!(std::fabs(d) < 9.2e18)) throw ScriptError(ScriptFault::IntegerRange);
  // Cuts towards zero: -2.7 becomes -2.
  return Value::Int(static_cast<std::int64_t>(std::trunc(d)));
}

Value Abs(const Args& a, const Context&) {
  // INT64_MIN has no positive counterpart in 64 bits, so it takes the floating point path, as do
  // values that are not integers.
  if (a[0].type() == Value::Type::Int && a[0].asInt() != INT64_MIN)
    return Value::Int(std::llabs(a[0].asInt()));
  return Value::Float(std::fabs(a[0].asFloat()));
}

Value Chr(const Args& a, const Context&) {
  std::int64_t c = a[0].asInt();
  // The bound is what fits one UTF-16 unit, so the cast below loses nothing.
  if (c < 0 || c > 0xFFFF) throw ScriptError(ScriptFault::CharCodeOutOfRange);
  return Value::Text(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c))));
}

// Names must be in lower case, as FindBuiltin compares them exactly. The functions index their
// arguments unchecked, so each number must cover the arguments its function reads.
const Builtin kBuiltins[] = {
    {"copy", 3, Copy},
    {"trim", 1, TrimBoth},
    {"trimleft", 1, TrimLeft},
    {"trimright", 1, TrimRight},
    {"length", 1, Length},
    {"pos", 2, Pos},
    {"uppercase", 1, UpperCase},
    {"lowercase", 1, LowerCase},
    {"inttostr", 1, IntToStr},
    {"floattostr", 1, FloatToStrOf},
    {"strtoint", 1, StrToInt},
    {"strtofloat", 1, StrToFloat},
    {"formatfloat", 2, FormatFloatOf},
    {"formatdatetime", 2, FormatDateTimeOf},
    {"datetostr", 1, DateToStrOf},
    {"date", 0, Date},
    {"time", 0, Time},
    {"now", 0, Now},
    {"round", 1, Round},
    {"trunc", 1, Trunc},
    {"abs", 1, Abs},
    {"chr", 1, Chr},
};

}  // namespace

// `lower` must already be in lower case. The result points into the static table and is never to
// be freed; null means no such function.
const Builtin* FindBuiltin(const std::string& lower) {
  for (const Builtin& b : kBuiltins)
    if (lower == b.name) return &b;
  return nullptr;
}

std::vector<const Builtin*> AllBuiltins() {
  std::vector<const Builtin*> all;
  for (const Builtin& b : kBuiltins) all.push_back(&b);
  return all;
}

}  // namespace kw::report
