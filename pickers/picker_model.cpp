/*
 * Turns a dataset into lookup rows, filters and preselects them, and does the calendar's date
 * arithmetic without any window. RowsOf feeds FilterRows, whose positions PreselectedRow then
 * searches. Dates move by days through a running day number and by months through a month index,
 * both held within 1601 to 9999.
 */
#include "pickers/picker_model.h"

#include <algorithm>
#include <cwctype>

#include "data/dataset.h"
#include "pickers/modal_dialog.h"

namespace kw::pickers {

namespace {

std::wstring TrimWide(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  return s.substr(b, e - b);
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring CellText(Field& field) { return field.isNull() ? std::wstring() : FromUtf8(field.asString()); }

}  // namespace

std::vector<LookupRow> RowsOf(ClientDataSet& data, const std::string& keyField) {
  std::vector<LookupRow> rows;
  size_t columns = data.fieldCount();
  if (columns == 0) return rows;
  Field* key = data.findField(keyField);
  if (!key) key = &data.field(0);
  // Moves the dataset's own cursor and leaves it at the end.
  for (data.first(); !data.eof(); data.next()) {
    LookupRow row;
    row.key = CellText(*key);
    row.cells[0] = CellText(data.field(0));
    if (columns > 1) row.cells[1] = CellText(data.field(1));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<size_t> FilterRows(const std::vector<LookupRow>& rows, const std::wstring& filter) {
  std::wstring needle = Lower(TrimWide(filter));
  std::vector<size_t> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row numbers are returned, not copies, so the result holds only as long as the rows keep
    // their order.
    if (needle.empty() || Lower(rows[i].cells[0]).find(needle) != std::wstring::npos ||
        Lower(rows[i].cells[1]).find(needle) != std::wstring::npos)
      out.push_back(i);
  }
  return out;
}

int PreselectedRow(const std::vector<LookupRow>& rows, const std::vector<size_t>& visible,
                   const std::wstring& current) {
  // The comparison respects letter case, unlike the filter. With visible rows {2, 5} and the key
  // in row 5 the result is 1, not 5.
  std::wstring wanted = TrimWide(current);
  if (wanted.empty()) return -1;
  for (size_t i = 0; i < visible.size(); ++i)
    if (TrimWide(rows[visible[i]].key) == wanted) return static_cast<int>(i);
  return -1;
}

bool ParseDate8(const std::string& text, Date* date) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // Length and digits are checked first, so stoi cannot throw here.
  Date d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(6, 2))};
  if (d.year < 1601 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  if (d.day > DaysInMonth(d.year, d.month)) return false;
  *date = d;
  return true;
}

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1 March of year 0 of the proleptic Gregorian calendar, and back.
long DayNumber(const Date& d) {
  // January and February count as months 11 and 12 of the year before, which puts the leap day at
  // the year's very end.
  long y = d.month <= 2 ? d.year - 1 : d.year;
  long era = y / 400, yoe = y - era * 400;
  // Gives the days before a month counted from March: April is month 1, and (153 + 2) / 5 = 31.
  long doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

Date FromDayNumber(long n) {
  long era = n / 146097, doe = n - era * 146097;
  // Takes out the leap days gathered so far, so that dividing by 365 cannot run into the next
  // year.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

const Date kFirstDay = {1601, 1, 1}, kLastDay = {9999, 12, 31};

}  // namespace

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

// The 3 aligns the count with Sunday as 0: 1 March 2000 is day 730485, a multiple of 7, and so
// gives 3, Wednesday.
int WeekdayOf(const Date& d) { return static_cast<int>((DayNumber(d) + 3) % 7); }

Date AddDays(const Date& d, int days) {
  long n = DayNumber(d) + days;
  n = std::max(DayNumber(kFirstDay), std::min(DayNumber(kLastDay), n));
  return FromDayNumber(n);
}

Date AddMonths(const Date& d, int months) {
  long index = static_cast<long>(d.year) * 12 + (d.month - 1) + months;
  // January and December both have 31 days, so the day survives at either end.
  if (index < 1601L * 12) return {1601, 1, std::min(d.day, 31)};
  if (index > 9999L * 12 + 11) return {9999, 12, std::min(d.day, 31)};
  Date out{static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, d.day};
  // 31 January plus one month gives 28 February, or 29 in a leap year.
  out.day = std::min(out.day, DaysInMonth(out.year, out.month));
  return out;
}

Date FirstDayOfPage(const Date& d) {
  Date first{d.year, d.month, 1};
  // 1 March 2000 is a Wednesday, so its page starts three days earlier, on 27 February.
  return AddDays(first, -WeekdayOf(first));
}

std::string FormatDate8(const Date& d) {
  char buf[16];
  snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace kw::pickers
