// Date-time values and their text forms.
//
// A date-time is an automation date: days since 30 December 1899, the fraction being the
// time of day. Patterns use the usual letters, case-insensitive: yyyy/yy year, m/mm month
// (minutes right after h or before s), mmm/mmmm month name, d/dd day, ddd/dddd day name,
// h/hh hour, n/nn minute, s/ss second, z/zzz milliseconds, am/pm; text in double or single
// quotes is literal, every other character is copied.
#pragma once

#include <string>
#include <string_view>

namespace kw {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

double EncodeDateTime(const DateParts& p);
DateParts DecodeDateTime(double value);
bool IsValidDate(int year, int month, int day);

std::string FormatDateTime(std::string_view pattern, double value);

// The library's own default short date format: the pattern of every date-to-text and
// text-to-date conversion that names no pattern of its own. Process-wide, never reset;
// the start-up sets it to "YYYYMMDD".
const std::string& ShortDateFormat();
void SetShortDateFormat(std::string_view pattern);

// Text forms under the short date format. DateTimeToStr adds " hh:nn:ss" when the value
// has a time of day.
std::string DateToStr(double value);
std::string DateTimeToStr(double value);

// Reads a date written in the short date format (digits in the pattern's y/m/d order,
// separators as in the pattern, or none at all for an all-digit pattern). False when the
// text is no valid date.
bool StrToDate(std::string_view text, double* value);

}  // namespace kw
