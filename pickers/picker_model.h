// The parts of the reference pickers that need no window: the lookup list's rows, its
// filter and preselection, and the calendar's eight-digit dates.
#pragma once

#include <string>
#include <vector>

namespace kw {
class ClientDataSet;
}

namespace kw::pickers {

struct LookupRow {
  std::wstring key;       // the key field's text, as the server sent it
  std::wstring cells[2];  // the first two columns, as shown
};

// Every row of an open dataset; the key is the field named `keyField` (any case), the
// first column when there is no such field. A dataset without columns gives no rows.
std::vector<LookupRow> RowsOf(ClientDataSet& data, const std::string& keyField);

// Positions of the rows that contain `filter` in either shown column, without regard to
// letter case; every row for a blank filter.
std::vector<size_t> FilterRows(const std::vector<LookupRow>& rows, const std::wstring& filter);

// Position within `visible` of the first row whose key, trimmed, equals `current`
// trimmed; -1 when there is none or `current` is blank.
int PreselectedRow(const std::vector<LookupRow>& rows, const std::vector<size_t>& visible,
                   const std::wstring& current);

struct Date {
  int year = 0, month = 0, day = 0;
};

// Exactly eight digits yyyymmdd naming a day of the calendar (years 1601 to 9999, the
// calendar control's range); false otherwise.
bool ParseDate8(const std::string& text, Date* date);
std::string FormatDate8(const Date& date);

// The calendar's arithmetic, within the years 1601 to 9999: a move past either end stays
// at that end (the first or last day, or month).
int DaysInMonth(int year, int month);
int WeekdayOf(const Date& date);  // 0 Sunday to 6 Saturday
Date AddDays(const Date& date, int days);
// The same day `months` later, or the last day of that month when it is shorter.
Date AddMonths(const Date& date, int months);
// The first day shown on the calendar's page of `date`'s month: the Sunday on or before the
// month's first day. The page shows six weeks from there.
Date FirstDayOfPage(const Date& date);

}  // namespace kw::pickers
