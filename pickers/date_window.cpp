// DateWindow.dll, the reference date picker: a modal calendar with the caller's date
// preselected (today when it is no valid yyyymmdd date). OK returns the chosen day as
// yyyymmdd, whatever the mode; Cancel returns the caller's text unchanged.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "base/ui_text.h"
#include "pickers/calendar.h"
#include "pickers/modal_dialog.h"
#include "pickers/picker_model.h"
#include "pickers/resource.h"

namespace kw::pickers {

namespace {

// Today in the library's date format, eight digits, not the system's.
std::string TodayText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return FormatDate8({now.wYear, now.wMonth, now.wDay});
}

// Carries the day both ways between ActiveDateWindow and DateProc: the preselection going in, the
// choice coming out after OK. It lives on the caller's stack for as long as the modal dialog runs.
struct DateState {
  SYSTEMTIME day = {};
};

// The buttons as wide as their texts need (OK and Cancel alike), the calendar at least as
// wide as the row of buttons.
void Layout(HWND dialog) {
  // Runs after the button texts are set, because the widths are taken from them.
  HWND calendar = GetDlgItem(dialog, IDC_CALENDAR);
  HWND today = GetDlgItem(dialog, IDC_TODAY);
  SIZE need = {};
  SendMessageW(calendar, kCalendarGetMinSize, 0, reinterpret_cast<LPARAM>(&need));
  RECT ok, client;
  GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
  int buttonW = ok.right - ok.left, buttonH = ok.bottom - ok.top;
  // The width from the dialog resource is the least; longer texts only widen it.
  buttonW = std::max(
      buttonW,
      std::max(OwnTextWidth(GetDlgItem(dialog, IDOK)), OwnTextWidth(GetDlgItem(dialog, IDCANCEL))) + 16);
  int todayW = OwnTextWidth(today) + 16;
  int margin = 10, gap = 6;
  // The calendar's frame around its page (a dialog draws a border as a sunken edge).
  RECT outer, inner;
  GetWindowRect(calendar, &outer);
  GetClientRect(calendar, &inner);
  // Outer size less client size is the frame: a page of 212 in a control 204 wide outside and 200
  // inside needs 216.
  int width = need.cx + (outer.right - outer.left) - inner.right;
  int height = need.cy + (outer.bottom - outer.top) - inner.bottom;
  // With a Today button of 120 and two buttons of 80 the row needs 120 + 160 + 18 = 298. A
  // calendar widened this way centres its page.
  if (width < todayW + 2 * buttonW + 3 * gap) width = todayW + 2 * buttonW + 3 * gap;
  SetWindowPos(calendar, nullptr, margin, margin, width, height, SWP_NOZORDER);
  int top = margin + height + margin;
  SetWindowPos(today, nullptr, margin, top, todayW, buttonH, SWP_NOZORDER);
  SetWindowPos(GetDlgItem(dialog, IDCANCEL), nullptr, 0, 0, buttonW, buttonH, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, 0, 0, buttonW, buttonH, SWP_NOMOVE | SWP_NOZORDER);
  // Cancel ends flush with the calendar and OK stands a gap to its left: width 298 and buttons of
  // 80 put them at 228 and 142.
  SetWindowPos(GetDlgItem(dialog, IDCANCEL), nullptr, margin + width - buttonW, top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, margin + width - 2 * buttonW - gap, top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  client = {0, 0, width + 2 * margin, top + buttonH + margin};
  // Turns the client size into the window size. The left and top edges may become negative, so the
  // size below is taken from differences.
  AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  SetWindowPos(dialog, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
               SWP_NOMOVE | SWP_NOZORDER);
}

INT_PTR CALLBACK DateProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<DateState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<DateState*>(lParam);
      // Until this is stored `s` is null, which is why WM_COMMAND tests it.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, FromUtf8(UiText("DateCaption", "Date")).c_str());
      SetItemText(dialog, IDOK, UiText("DateOK", "OK"));
      SetItemText(dialog, IDCANCEL, UiText("DateCancel", "Cancel"));
      SetItemText(dialog, IDC_TODAY, FormatText(UiText("DateToday", "Today: {1}"), {TodayText()}));
      Layout(dialog);
      SendMessageW(GetDlgItem(dialog, IDC_CALENDAR), kCalendarSetSelection, 0,
                   reinterpret_cast<LPARAM>(&s->day));
      SetFocus(GetDlgItem(dialog, IDC_CALENDAR));
      // FALSE keeps the dialog manager from moving the focus set above.
      return FALSE;
    }
    case WM_COMMAND:
      if (!s) break;
      if (LOWORD(wParam) == IDOK) {
        // The day is fetched while the calendar still exists; once the dialog has ended only
        // DateState remains.
        SendMessageW(GetDlgItem(dialog, IDC_CALENDAR), kCalendarGetSelection, 0,
                     reinterpret_cast<LPARAM>(&s->day));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Escape and the close box arrive as IDCANCEL as well.
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (LOWORD(wParam) == IDC_TODAY) {
        // The clock is read at the click, so a dialog left open past midnight selects the new day.
        // The button only selects; OK is still needed.
        SYSTEMTIME day;
        GetLocalTime(&day);
        SendMessageW(GetDlgItem(dialog, IDC_CALENDAR), kCalendarSetSelection, 0,
                     reinterpret_cast<LPARAM>(&day));
        // Gives the focus back from the button, so that the arrow keys go on moving the day.
        SetFocus(GetDlgItem(dialog, IDC_CALENDAR));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

}  // namespace kw::pickers

// Texts are a length byte followed by up to 255 characters, without a terminator; "20110805" is 8
// and then eight digits. `result` must have room for 256 bytes, as all of them are written.
extern "C" __declspec(dllexport) void __stdcall ActiveDateWindow(unsigned char* result, uint32_t appHandle,
                                                                 int32_t mode, unsigned char* date) {
  using namespace kw::pickers;
  if (!result) return;
  unsigned char current[256] = {};
  // At most 1 + 255 bytes, so `current` holds any text; a null `date` counts as empty. Copying
  // before `result` is written also lets both point to the same buffer.
  if (date) std::memcpy(current, date, 1 + static_cast<size_t>(date[0]));
  // Cancelling, or any failure, hands back the caller's text unchanged.
  std::memcpy(result, current, 256);
  try {
    UseLanguageFiles("", "DateWindow");
    DateState s;
    Date d;
    if (ParseDate8(std::string(reinterpret_cast<const char*>(current + 1), current[0]), &d)) {
      s.day.wYear = static_cast<WORD>(d.year);
      s.day.wMonth = static_cast<WORD>(d.month);
      s.day.wDay = static_cast<WORD>(d.day);
    } else {
      GetLocalTime(&s.day);
    }
    auto owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(appHandle));
    // `result` already holds the caller's text, so the early returns need no further work.
    if (!RegisterCalendar(ThisModule())) return;
    // Unregisters on every way out, exceptions included, because the class points to a window
    // procedure in this library, which the caller may unload.
    struct Unregister {
      ~Unregister() { UnregisterCalendar(ThisModule()); }
    } unregister;
    if (RunModalDialog(IDD_DATE, owner, DateProc, reinterpret_cast<LPARAM>(&s)) != IDOK) return;
    std::string text = FormatDate8({s.day.wYear, s.day.wMonth, s.day.wDay});
    // Only the length and the digits are replaced; the bytes behind them keep what was copied
    // before.
    result[0] = static_cast<unsigned char>(text.size());
    std::memcpy(result + 1, text.data(), text.size());
  } catch (...) {
    std::memcpy(result, current, 256);
  }
  (void)mode;  // every mode returns yyyymmdd
}
