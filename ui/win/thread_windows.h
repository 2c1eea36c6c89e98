// Modal runs disable the calling thread's other top-level windows (the host's among them)
// and enable them again afterwards; this object does both for the time it lives.
#pragma once

#include <windows.h>

#include <vector>

namespace kw::ui {

class ThreadWindowsDisabled {
 public:
  // Disables every visible, enabled top-level window of the calling thread but `keep`.
  explicit ThreadWindowsDisabled(HWND keep);
  // Enables again exactly the windows it disabled that still exist.
  ~ThreadWindowsDisabled();
  ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
  ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

 private:
  static BOOL CALLBACK DisableOne(HWND hwnd, LPARAM self);
  HWND keep_;
  std::vector<HWND> disabled_;
};

}  // namespace kw::ui
