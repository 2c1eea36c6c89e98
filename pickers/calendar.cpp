/*
 * Draws a one-month calendar page in a window class of its own and lets clicks, keys and messages
 * change the selected day. CalendarProc passes messages to Handle, which finds the window's
 * Calendar through GWLP_USERDATA. Every change of day goes through Select, which stores the date,
 * sets the caption and asks for a repaint. Paint and Click work from the same Measure and
 * PageLeft, so a click lands on the cell that was drawn. RegisterCalendar has to succeed before a
 * window of the class can be created.
 */
#include "pickers/calendar.h"

#include <algorithm>
#include <memory>

#include "base/ui_text.h"
#include "pickers/modal_dialog.h"

namespace kw::pickers {

CalendarTexts LoadCalendarTexts() {
  CalendarTexts t;
  const std::string months[12] = {
      UiText("DateMonth1", "January"),  UiText("DateMonth2", "February"),  UiText("DateMonth3", "March"),
      UiText("DateMonth4", "April"),    UiText("DateMonth5", "May"),       UiText("DateMonth6", "June"),
      UiText("DateMonth7", "July"),     UiText("DateMonth8", "August"),    UiText("DateMonth9", "September"),
      UiText("DateMonth10", "October"), UiText("DateMonth11", "November"), UiText("DateMonth12", "December")};
  const std::string weekdays[7] = {UiText("DateSunday", "Sun"),   UiText("DateMonday", "Mon"),
                                   UiText("DateTuesday", "Tue"),  UiText("DateWednesday", "Wed"),
                                   UiText("DateThursday", "Thu"), UiText("DateFriday", "Fri"),
                                   UiText("DateSaturday", "Sat")};
  std::copy(std::begin(months), std::end(months), t.months);
  std::copy(std::begin(weekdays), std::end(weekdays), t.weekdays);
  t.monthTitle = UiText("DateMonthTitle", "{1} {2}");
  return t;
}

namespace {

// One per window, made in WM_NCCREATE and deleted in WM_NCDESTROY. The font belongs to the sender
// of WM_SETFONT and is not deleted here.
struct Calendar {
  CalendarTexts texts = LoadCalendarTexts();
  Date selected{2000, 1, 1};
  HFONT font = nullptr;
  bool focused = false;
};

// Null until WM_NCCREATE has stored the pointer and again after WM_NCDESTROY. Measure, Select,
// Paint and Click use the result without a test, so they may run only between the two.
Calendar* Of(HWND w) { return reinterpret_cast<Calendar*>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

// The page's measures for the window's font: a day cell, the caption row, the weekday row.
struct Metrics {
  int cellW, cellH, top;  // top: where the weekday row begins
};

SIZE TextSize(HDC dc, const std::wstring& text) {
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

std::wstring TitleOf(const Calendar& c, const Date& d) {
  return FromUtf8(FormatText(c.texts.monthTitle, {c.texts.months[d.month - 1], std::to_string(d.year)}));
}

// Measures with the font selected into `dc`, so callers select the window's font first. `min` may
// be null when only the cell sizes are wanted. A text height of 16 gives cellH 22 and a weekday
// row at 26.
Metrics Measure(HWND w, HDC dc, SIZE* min) {
  const Calendar& c = *Of(w);
  int textH = TextSize(dc, L"0").cy;
  int cellW = TextSize(dc, L"00").cx;
  for (const std::string& day : c.texts.weekdays)
    cellW = std::max<int>(cellW, TextSize(dc, FromUtf8(day)).cx);
  cellW += 12;
  int cellH = textH + 6;
  // The caption row: the widest month's title between the two arrows.
  int titleW = 0;
  // All twelve months are measured, so the minimum width does not depend on the month shown.
  for (int m = 1; m <= 12; ++m) titleW = std::max<int>(titleW, TextSize(dc, TitleOf(c, {2000, m, 1})).cx);
  if (min) {
    // Each arrow box is cellH + 8 wide, hence 2 * cellH + 16 beside the title. With cellW 30,
    // cellH 22 and a title of 90 the grid decides: max(210, 150) + 2 = 212.
    min->cx = std::max(7 * cellW, titleW + 2 * cellH + 16) + 2;
    // Caption and its gap, weekday row, 2 pixels for the line, six weeks and 2 to spare: cellH 22
    // gives 26 + 22 + 2 + 132 + 2 = 184.
    min->cy = cellH + 4 + cellH + 2 + 6 * cellH + 2;
  }
  return {cellW, cellH, cellH + 4};
}

// Where the page's cells lie in a client area of `width`: centred.
int PageLeft(const Metrics& m, int width) { return std::max(0, (width - 7 * m.cellW) / 2); }

// The window's text is the month's caption, for a reader of the screen (and the tests).
void Select(HWND w, const Date& d) {
  Calendar& c = *Of(w);
  c.selected = d;
  SetWindowTextW(w, TitleOf(c, d).c_str());
  InvalidateRect(w, nullptr, TRUE);
}

void Paint(HWND w) {
  Calendar& c = *Of(w);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  HGDIOBJ oldFont = SelectObject(dc, c.font ? c.font : GetStockObject(DEFAULT_GUI_FONT));
  RECT client;
  GetClientRect(w, &client);
  // The whole client area is filled here because WM_ERASEBKGND leaves it unerased.
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  Metrics m = Measure(w, dc, nullptr);
  int width = client.right;
  int left = PageLeft(m, width);

  // Caption: the arrows at either end, the month and year between.
  RECT caption = {0, 0, width, m.cellH + 2};
  FillRect(dc, &caption, GetSysColorBrush(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // Click tests the same arrow widths and caption height; change them together.
  RECT prev = {0, 0, m.cellH + 8, caption.bottom}, next = {width - m.cellH - 8, 0, width, caption.bottom};
  DrawTextW(dc, L"\x25C0", -1, &prev, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  DrawTextW(dc, L"\x25B6", -1, &next, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  std::wstring title = TitleOf(c, c.selected);
  DrawTextW(dc, title.c_str(), -1, &caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  // Weekday names, then six weeks from the page's first Sunday.
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  for (int i = 0; i < 7; ++i) {
    RECT r = {left + i * m.cellW, m.top, left + (i + 1) * m.cellW, m.top + m.cellH};
    std::wstring name = FromUtf8(c.texts.weekdays[i]);
    DrawTextW(dc, name.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  HPEN line = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ oldPen = SelectObject(dc, line);
  MoveToEx(dc, left, m.top + m.cellH, nullptr);
  LineTo(dc, left + 7 * m.cellW, m.top + m.cellH);
  // The pen has to leave the device context before it is deleted, since GDI does not delete a
  // selected pen.
  SelectObject(dc, oldPen);
  DeleteObject(line);

  Date day = FirstDayOfPage(c.selected);
  int gridTop = m.top + m.cellH + 2;
  for (int i = 0; i < 42; ++i, day = AddDays(day, 1)) {
    // Seven days to a row: i = 16 falls in column 2 of row 2, both counted from 0.
    RECT r = {left + (i % 7) * m.cellW, gridTop + (i / 7) * m.cellH, left + (i % 7 + 1) * m.cellW,
              gridTop + (i / 7 + 1) * m.cellH};
    // The page also shows days of the neighbouring months, so the day number alone could match two
    // cells.
    bool isSelected = day.year == c.selected.year && day.month == c.selected.month &&
                      day.day == c.selected.day;
    if (isSelected) {
      FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      // DrawFocusRect inverts pixels, so it has to follow the fill; a second call on the same
      // pixels would remove the frame.
      if (c.focused) DrawFocusRect(dc, &r);
    } else {
      // The month is enough here: 42 days in a row cannot reach the same month of another year.
      SetTextColor(dc, GetSysColor(day.month == c.selected.month ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    }
    std::wstring number = std::to_wstring(day.day);
    DrawTextW(dc, number.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, oldFont);
  EndPaint(w, &ps);
}

// A click: an arrow turns the page a month, a day selects that day.
void Click(HWND w, int x, int y) {
  Calendar& c = *Of(w);
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, c.font ? c.font : GetStockObject(DEFAULT_GUI_FONT));
  Metrics m = Measure(w, dc, nullptr);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  RECT client;
  GetClientRect(w, &client);
  if (y < m.cellH + 2) {
    if (x < m.cellH + 8) Select(w, AddMonths(c.selected, -1));
    else if (x >= client.right - m.cellH - 8) Select(w, AddMonths(c.selected, 1));
    // A click on the title between the arrows ends here too and changes nothing.
    return;
  }
  int gridTop = m.top + m.cellH + 2;
  // The lower bound of 1 keeps the division defined if measuring gave no size.
  int col = (x - PageLeft(m, client.right)) / std::max(1, m.cellW);
  int row = (y - gridTop) / std::max(1, m.cellH);
  // Division truncates towards zero, so a point just left of the page also gives column 0 (-5 / 30
  // is 0). The coordinates themselves are therefore tested, which also rules out the weekday row.
  if (y < gridTop || x < PageLeft(m, client.right) || col > 6 || row > 5) return;
  // Row 2, column 3 is 17 days after the page's first day. A day of a neighbouring month turns the
  // page to that month.
  Select(w, AddDays(FirstDayOfPage(c.selected), row * 7 + col));
}

bool ValidDay(const SYSTEMTIME& t) {
  // The month is checked before DaysInMonth is called with it. The weekday and time fields are
  // ignored.
  return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth);
}

LRESULT Handle(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  Calendar* c = Of(w);
  switch (msg) {
    case WM_NCCREATE:
      // A failure here fails the dialog, which hands the caller's text back.
      SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Calendar));
      // The message still has to reach DefWindowProcW, whose result lets the creation go on.
      break;
    case WM_NCDESTROY:
      delete c;
      // Cleared so that a later message finds null instead of the deleted Calendar.
      SetWindowLongPtrW(w, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      if (c) c->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return c ? reinterpret_cast<LRESULT>(c->font) : 0;
    case WM_PAINT: Paint(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (c) c->focused = msg == WM_SETFOCUS;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    // Without this the dialog would take the arrow keys to move between its controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      SetFocus(w);
      Click(w, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_KEYDOWN: {
      // Arrows move a day (left, right) or a week (up, down); Page Up and Down a month.
      static const int kDays[4] = {-1, -7, 1, 7};  // left, up, right, down
      // The four arrow keys have consecutive codes in the order of kDays: VK_DOWN is VK_LEFT + 3
      // and moves 7 days.
      if (wParam >= VK_LEFT && wParam <= VK_DOWN) Select(w, AddDays(c->selected, kDays[wParam - VK_LEFT]));
      else if (wParam == VK_PRIOR) Select(w, AddMonths(c->selected, -1));
      else if (wParam == VK_NEXT) Select(w, AddMonths(c->selected, 1));
      else break;
      return 0;
    }
    case kCalendarGetSelection: {
      // The system does not translate pointers in WM_USER messages, so the sender must be in this
      // process.
      auto* t = reinterpret_cast<SYSTEMTIME*>(lParam);
      if (!t || !c) return FALSE;
      *t = {};
      t->wYear = static_cast<WORD>(c->selected.year);
      t->wMonth = static_cast<WORD>(c->selected.month);
      t->wDay = static_cast<WORD>(c->selected.day);
      t->wDayOfWeek = static_cast<WORD>(WeekdayOf(c->selected));
      return TRUE;
    }
    case kCalendarSetSelection: {
      auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
      // A refused day leaves the selection and the caption as they were.
      if (!t || !c || !ValidDay(*t)) return FALSE;
      Select(w, {t->wYear, t->wMonth, t->wDay});
      return TRUE;
    }
    case kCalendarGetMinSize: {
      auto* size = reinterpret_cast<SIZE*>(lParam);
      if (!size || !c) return FALSE;
      HDC dc = GetDC(w);
      // The answer holds for the current font only, so WM_SETFONT has to come before the question.
      HGDIOBJ old = SelectObject(dc, c->font ? c->font : GetStockObject(DEFAULT_GUI_FONT));
      Measure(w, dc, size);
      SelectObject(dc, old);
      ReleaseDC(w, dc);
      return TRUE;
    }
  }
  return DefWindowProcW(w, msg, wParam, lParam);
}

// No error leaves the window procedure into the system's code.
LRESULT CALLBACK CalendarProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    return Handle(w, msg, wParam, lParam);
  } catch (...) {
    // FALSE for WM_NCCREATE makes the creation of the window fail; other messages just count as
    // handled.
    return msg == WM_NCCREATE ? FALSE : 0;
  }
}

}  // namespace

bool RegisterCalendar(HINSTANCE module) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CalendarProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kCalendarClass;
  // A class left registered under this name counts as success.
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The system refuses this while a window of the class exists, so the dialog has to be gone first.
void UnregisterCalendar(HINSTANCE module) { UnregisterClassW(kCalendarClass, module); }

}  // namespace kw::pickers
