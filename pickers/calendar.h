// The date picker's calendar: a month page drawn by us, so that its month and weekday
// names come from the picker's language file rather than the system's locale. A child
// window of class kCalendarClass, registered by RegisterCalendar for the library's module;
// its window text is the caption of the month shown ("August 2011").
#pragma once

#include <windows.h>

#include <string>

#include "pickers/picker_model.h"

namespace kw::pickers {

inline constexpr const wchar_t* kCalendarClass = L"KwCalendar";

// Messages of the calendar. The selected day travels as a SYSTEMTIME (year, month, day).
enum : UINT {
  kCalendarGetSelection = WM_USER + 1,  // lParam: SYSTEMTIME* to fill
  kCalendarSetSelection = WM_USER + 2,  // lParam: const SYSTEMTIME*; FALSE when no valid day
  kCalendarGetMinSize = WM_USER + 3,    // lParam: SIZE* to fill, for its font and texts
};

// The month and weekday names and the caption of a month ("{1} {2}": month, year), read
// once from the language files when the calendar is made.
struct CalendarTexts {
  std::string months[12];
  std::string weekdays[7];  // from Sunday
  std::string monthTitle;
};
CalendarTexts LoadCalendarTexts();

// Registers the class for `module` (the dialog's module); false when that fails.
bool RegisterCalendar(HINSTANCE module);
void UnregisterCalendar(HINSTANCE module);

}  // namespace kw::pickers
