/*
 * Converts between calendar dates and automation dates, doubles that count days from 1899-12-30
 * with the time of day as the fraction, and writes and reads them as text. Encoding, decoding and
 * the weekday all rest on the day serial from DaysFromCivil. FormatDateTime interprets a pattern
 * field by field, after decoding the value into its parts. DateToStr, DateTimeToStr and StrToDate
 * share one short date pattern, so SetShortDateFormat changes what all three write or accept.
 */
#include "base/datetime.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 0001-01-01 is serial 0. The divisions count the leap days of the years before y: for 1899-12-30,
// 1898 full years give 692770 + 474 - 18 + 4 = 693230, and 334 + 29 days more make 693593.
long DaysFromCivil(int y, int m, int d) {
  long days = 0;
  long yy = y - 1;
  days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  return days + d - 1;
}

// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30, the automation epoch.
const long kEpochOffset = DaysFromCivil(1899, 12, 30);

// The calendar's range as automation dates: 0001-01-01 and the last moment of 9999-12-31.
// Before the epoch the fraction counts away from zero, so the first day ends at -693594.
const double kMinDateTime = -693593.99999;
const double kMaxDateTime = 2958465.99999;

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first, matching the weekday number computed in FormatDateTime.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// A function-local static is built on first use, so the default is there even for a caller that
// runs during static initialization.
std::string& DefaultFormat() {
  static std::string format = "yyyy/m/d";
  return format;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The width is a minimum: Num(5, 2) gives 05, while a longer number is not cut.
std::string Num(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

}  // namespace

// The month test must come before DaysInMonth, which relies on it.
bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

// The parts are not checked here; StrToDate validates the date first. 1899-12-29 06:00 is day -1
// with fraction 0.25 and encodes as -1.25.
double EncodeDateTime(const DateParts& p) {
  double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpochOffset);
  double frac = (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.msec) / 86400000.0;
  // Before the epoch the fraction counts away from zero, as automation dates do.
  return days < 0 ? days - frac : days + frac;
}

DateParts DecodeDateTime(double value) {
  // Outside 0001-01-01 .. 9999-12-31 (and for NaN) the value has no calendar date; it is
  // clamped so that callers with a stray double still get a valid one.
  if (!(value >= kMinDateTime)) value = kMinDateTime;
  if (value > kMaxDateTime) value = kMaxDateTime;
  DateParts p;
  double whole = std::trunc(value);
  // The absolute value makes the fraction a time of day on both sides of the epoch: -1.25 is day
  // -1 at 06:00, and -0.25 reads the same as 0.25.
  double frac = std::fabs(value - whole);
  long ms = std::lround(frac * 86400000.0);
  // Rounding can reach a full day: 1.9999999999 gives 86400000 ms, which has to become midnight of
  // day 2, or the hour would come out as 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += value < 0 ? -1 : 1;
  }
  long days = static_cast<long>(whole) + kEpochOffset;
  // The mean year length only gives an estimate; the two loops below move it to the year that
  // contains the day.
  int y = static_cast<int>(days / 365.2425) + 1;
  while (y > 1 && DaysFromCivil(y, 1, 1) > days) --y;
  while (DaysFromCivil(y + 1, 1, 1) <= days) ++y;
  long rest = days - DaysFromCivil(y, 1, 1);
  // rest is the zero-based day of the year. In a common year 59 loses 31 and 28, leaving 0 in
  // month 3: March 1.
  int m = 1;
  while (m < 12 && rest >= DaysInMonth(y, m)) rest -= DaysInMonth(y, m++);
  p.year = y;
  p.month = m;
  p.day = static_cast<int>(rest) + 1;
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

std::string FormatDateTime(std::string_view pattern, double value) {
  // A value outside the calendar (from data or arithmetic) has no text: the day name would
  // index before its table, and the conversion to whole days would overflow.
  if (!(value > kMinDateTime - 0.00001 && value < kMaxDateTime + 0.00001)) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", value);
    throw Error(
        ErrorKind::Conversion,
        FormatText(UiText("DateTimeOutOfRange", "{1} is not a date-time between 0001-01-01 and 9999-12-31"),
                   {buf}));
  }
  // The check above lets through 0.00001 day, just under a second, beyond the limits; decoding
  // clamps such values.
  DateParts p = DecodeDateTime(value);
  long serial = DaysFromCivil(p.year, p.month, p.day);
  // The epoch's serial 693593 gives 693594 % 7 = 6, a Saturday.
  int weekday = static_cast<int>((serial + 1) % 7);  // 0001-01-01 was a Monday
  std::string out;
  // Blanks, colons and quoted text leave this flag standing, so the m in "h:m" still follows an
  // hour.
  bool lastWasHour = false;
  size_t i = 0;
  // Counts the repeats of a letter from i on, in either case, so MMM and mmm are the same field.
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < pattern.size() && Lower(pattern[i + n]) == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    char c = Lower(pattern[i]);
    // Quoted text is copied without its quotes; if the closing quote is missing, it runs to the
    // end of the pattern.
    if (pattern[i] == '"' || pattern[i] == '\'') {
      char q = pattern[i++];
      while (i < pattern.size() && pattern[i] != q) out.push_back(pattern[i++]);
      if (i < pattern.size()) ++i;
      continue;
    }
    size_t n = run(c);
    switch (c) {
      case 'y':
        out += n <= 2 ? Num(p.year % 100, 2) : Num(p.year, 4);
        lastWasHour = false;
        break;
      case 'm': {
        // "m" after an hour, or before seconds, means minutes.
        size_t j = i + n;
        while (j < pattern.size() && (pattern[j] == ' ' || pattern[j] == ':')) ++j;
        // In "h:mm" the flag decides, in "mm:ss" the look-ahead does. Three or more letters stay a
        // month name even there.
        bool minutes = lastWasHour || (j < pattern.size() && Lower(pattern[j]) == 's');
        if (minutes && n <= 2) {
          out += Num(p.minute, n == 2 ? 2 : 1);
        } else if (n == 1) {
          out += std::to_string(p.month);
        } else if (n == 2) {
          out += Num(p.month, 2);
        } else {
          out += n == 3 ? kShortMonths[p.month - 1] : kLongMonths[p.month - 1];
        }
        lastWasHour = false;
        break;
      }
      case 'd':
        if (n == 1) out += std::to_string(p.day);
        else if (n == 2) out += Num(p.day, 2);
        else if (n == 3) out += kShortDays[weekday];
        else out += kLongDays[weekday];
        lastWasHour = false;
        break;
      case 'h': {
        int h = p.hour;
        std::string_view rest = pattern.substr(i + n);
        std::string lowerRest = AsciiLower(rest);
        // The marker may stand anywhere later in the pattern, as in "h:nn am/pm". Hours 0 and 12
        // then both show as 12, and 13 as 1.
        bool twelve = lowerRest.find("am/pm") != std::string::npos ||
                      lowerRest.find("a/p") != std::string::npos;
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += n >= 2 ? Num(h, 2) : std::to_string(h);
        lastWasHour = true;
        break;
      }
      case 'n':
        out += n >= 2 ? Num(p.minute, 2) : std::to_string(p.minute);
        lastWasHour = false;
        break;
      case 's':
        out += n >= 2 ? Num(p.second, 2) : std::to_string(p.second);
        lastWasHour = false;
        break;
      case 'z':
        out += n >= 3 ? Num(p.msec, 3) : std::to_string(p.msec);
        lastWasHour = false;
        break;
      case 'a':
        if (AsciiLower(pattern.substr(i, 5)) == "am/pm") {
          out += p.hour < 12 ? "am" : "pm";
          // run counted only the leading a; the whole marker must be skipped, or its m would be
          // read as a month.
          n = 5;
        } else if (AsciiLower(pattern.substr(i, 3)) == "a/p") {
          out += p.hour < 12 ? "a" : "p";
          n = 3;
        } else {
          out.append(pattern.substr(i, n));
        }
        break;
      default:
        out.push_back(pattern[i]);
        // Repeated literal characters are copied one per turn, so the run length must not be used
        // to advance.
        n = 1;
        if (c != ' ' && c != ':') lastWasHour = false;
        break;
    }
    i += n;
  }
  return out;
}

const std::string& ShortDateFormat() { return DefaultFormat(); }

// The pattern is copied before the assignment, so a view into the current format may be passed.
void SetShortDateFormat(std::string_view pattern) { DefaultFormat() = std::string(pattern); }

std::string DateToStr(double value) { return FormatDateTime(ShortDateFormat(), value); }

std::string DateTimeToStr(double value) {
  // Runs first so that a value outside the calendar throws here instead of being clamped by the
  // decoding below.
  std::string s = DateToStr(value);
  DateParts p = DecodeDateTime(value);
  if (p.hour || p.minute || p.second || p.msec) s += FormatDateTime(" hh:nn:ss", value);
  return s;
}

// Returns false and leaves *value alone when the text does not fit the pattern or names no real
// date. Only the order and widths of y, m and d matter; a pattern lacking one, such as m/yyyy,
// makes every parse fail.
bool StrToDate(std::string_view text, double* value) {
  std::string t = Trim(text);
  std::string order;  // sequence of 'y','m','d' with their widths, from the pattern
  int widths[3] = {0, 0, 0};
  for (char ch : AsciiLower(ShortDateFormat())) {
    int k = ch == 'y' ? 0 : ch == 'm' ? 1 : ch == 'd' ? 2 : -1;
    if (k < 0) continue;
    if (order.empty() || order.back() != ch) order.push_back(ch);
    ++widths[k];
  }
  if (order.size() != 3) return false;
  int parts[3] = {0, 0, 0};
  bool allDigits = !t.empty();
  for (char ch : t) allDigits = allDigits && ch >= '0' && ch <= '9';
  size_t pos = 0;
  for (size_t f = 0; f < 3; ++f) {
    int k = order[f] == 'y' ? 0 : order[f] == 'm' ? 1 : 2;
    if (allDigits) {
      // Without separators the widths must be fixed: under yyyy/m/d, 20240105 splits into 2024, 01
      // and 05.
      int w = k == 0 ? (widths[0] <= 2 ? 2 : 4) : 2;
      if (pos + w > t.size()) return false;
      parts[k] = std::stoi(t.substr(pos, w));
      pos += w;
    } else {
      size_t start = pos;
      while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
      // At most four digits per field, which also keeps std::stoi in range.
      if (pos == start || pos - start > 4) return false;
      parts[k] = std::stoi(t.substr(start, pos - start));
      if (f < 2) {
        if (pos >= t.size()) return false;
        // Any single character is accepted, so 2024-1-5 also reads under yyyy/m/d.
        ++pos;  // the separator
      }
    }
  }
  // Trailing text, such as a time of day, is refused.
  if (pos != t.size()) return false;
  // With a short year in the pattern, 49 means 2049 and 50 means 1950. Under yyyy a typed 24 stays
  // the year 24.
  if (widths[0] <= 2 && parts[0] < 100) parts[0] += parts[0] < 50 ? 2000 : 1900;
  if (!IsValidDate(parts[0], parts[1], parts[2])) return false;
  DateParts p;
  p.year = parts[0];
  p.month = parts[1];
  p.day = parts[2];
  *value = EncodeDateTime(p);
  return true;
}

}  // namespace kw
