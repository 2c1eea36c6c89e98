// Answers the plug-in package's dialog as an administrator does: waits for the installer's
// window whose title starts with TITLE, types ROOT into its path field and presses Install.
//   kwinstalldialog TITLE ROOT_WINDOWS_PATH
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  if (IsWindowVisible(hwnd) && std::wstring(text).rfind(s->title, 0) == 0) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

struct Child {
  const wchar_t* cls;
  const wchar_t* text;  // nullptr: any
  HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND hwnd, LPARAM param) {
  auto* c = reinterpret_cast<Child*>(param);
  wchar_t cls[64] = {}, text[256] = {};
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, text, 256);
  if (lstrcmpiW(cls, c->cls) == 0 && (!c->text || lstrcmpW(text, c->text) == 0)) {
    c->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kwinstalldialog TITLE ROOT\n");
    return 2;
  }
  Search search{argv[1]};
  for (int i = 0; i < 600 && !search.found; ++i) {
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  if (!search.found) {
    std::fprintf(stderr, "install dialog: no installer window came\n");
    return 1;
  }
  Child edit{L"Edit", nullptr}, install{L"Button", L"Install"};
  EnumChildWindows(search.found, FindChild, reinterpret_cast<LPARAM>(&edit));
  EnumChildWindows(search.found, FindChild, reinterpret_cast<LPARAM>(&install));
  if (!edit.found || !install.found) {
    std::fprintf(stderr, "install dialog: no path field or Install button\n");
    return 1;
  }
  SendMessageW(edit.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
  // The click moves the focus to the button, which hands the typed path to the installer.
  SendMessageW(install.found, BM_CLICK, 0, 0);
  return 0;
}
