/*
 * Records the windows it disables, so that the destructor enables just those; a window that was
 * already disabled, for instance by an outer modal run, stays so when an inner one ends.
 */
#include "ui/win/thread_windows.h"

namespace kw::ui {

ThreadWindowsDisabled::ThreadWindowsDisabled(HWND keep) : keep_(keep) {
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(this));
}

ThreadWindowsDisabled::~ThreadWindowsDisabled() {
  for (HWND hwnd : disabled_)
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
}

BOOL CALLBACK ThreadWindowsDisabled::DisableOne(HWND hwnd, LPARAM param) {
  auto* self = reinterpret_cast<ThreadWindowsDisabled*>(param);
  if (hwnd != self->keep_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    self->disabled_.push_back(hwnd);
  }
  // TRUE keeps the enumeration going.
  return TRUE;
}

}  // namespace kw::ui
