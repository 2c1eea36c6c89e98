/*
 * Runs a dialog resource modally, points the text lookup at a library's language files, and reads
 * single elements out of automation arrays. Dialog resources and the default language folder are
 * both found through ThisModule, so they belong to the library holding this code and not to the
 * host executable. The array readers turn a wrong type, a bad index or a failed conversion into an
 * empty text or 0, so callers have no error code to test.
 */
#include "pickers/modal_dialog.h"

#include <commctrl.h>

#include "base/text.h"
#include "session/context.h"
#include "session/lang.h"
#include "ui/win/activation.h"
#include "ui/win/thread_windows.h"

#include <vector>

namespace kw::pickers {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // The function's own address identifies the module. The reference count is left unchanged, so
  // the handle is borrowed and must not be given to FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

INT_PTR RunModalDialog(int id, HWND owner, DLGPROC proc, LPARAM param) {
  // An owner on another thread is dropped too, since owning across threads would join the two
  // threads' input queues.
  if (owner && (!IsWindow(owner) || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()))
    owner = nullptr;
  // The manifest of the picker library selects common controls 6 for the dialog.
  auto scope = ui::ActivationScope::ForModule(ThisModule());
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  // The dialog box itself disables its owner; the caller's other windows (its forms are
  // owned by the same hidden window) are disabled here.
  HWND previous = GetActiveWindow();
  INT_PTR result;
  {
    // The inner block ends this guard before the activation is restored, so the previous window is
    // enabled again by then.
    ui::ThreadWindowsDisabled disabled(owner);
    result = DialogBoxParamW(ThisModule(), MAKEINTRESOURCEW(id), owner, proc, param);
  }
  // The dialog runs a message loop, during which the previous window may have been destroyed.
  if (previous && IsWindow(previous)) SetActiveWindow(previous);
  return result;
}

void UseLanguageFiles(std::string root, const char* library) {
  if (root.empty()) {
    std::vector<wchar_t> path(32768, L'\0');
    DWORD n = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
    root = AppPathFromExecutable(ToUtf8(std::wstring(path.data(), n)));
  }
  // "C:\App" becomes "C:\App\"; an empty root stays empty, as a lone separator would mean the
  // drive's root.
  if (!root.empty() && root.back() != '\\' && root.back() != '/') root += '\\';
  sAppPath = root;
  sProgramId = library;
  InstallUiTextSource();
}

void SetItemText(HWND dialog, int item, const std::string& text) {
  SetDlgItemTextW(dialog, item, FromUtf8(text).c_str());
}

int OwnTextWidth(HWND control) {
  int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // The reported length may exceed the real one, so the text is cut to the count actually copied.
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), length + 1)));
  HDC dc = GetDC(control);
  // A fresh device context carries the system font; measuring with it would give the wrong width.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

std::wstring ArrayText(const VARIANT& array, LONG index) {
  if (V_VT(&array) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&array) || SafeArrayGetDim(V_ARRAY(&array)) != 1)
    return {};
  // An empty range to begin with: no index passes if the bound calls leave it untouched.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(V_ARRAY(&array), 1, &low);
  SafeArrayGetUBound(V_ARRAY(&array), 1, &high);
  if (index < low || index > high) return {};
  VARIANT element, text;
  VariantInit(&element);
  VariantInit(&text);
  std::wstring out;
  // The element is a copy owned here, hence the clearing below. The explicit length keeps embedded
  // null characters.
  if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&array), &index, &element)) &&
      SUCCEEDED(VariantChangeType(&text, &element, 0, VT_BSTR)) && V_BSTR(&text))
    out.assign(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
  VariantClear(&text);
  VariantClear(&element);
  return out;
}

int32_t ArrayInt(const VARIANT& array, LONG index) {
  if (V_VT(&array) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&array) || SafeArrayGetDim(V_ARRAY(&array)) != 1)
    return 0;
  LONG low = 0, high = -1;
  SafeArrayGetLBound(V_ARRAY(&array), 1, &low);
  SafeArrayGetUBound(V_ARRAY(&array), 1, &high);
  if (index < low || index > high) return 0;
  VARIANT element, number;
  VariantInit(&element);
  VariantInit(&number);
  int32_t out = 0;
  if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&array), &index, &element)) &&
      SUCCEEDED(VariantChangeType(&number, &element, 0, VT_I4)))
    out = V_I4(&number);
  VariantClear(&number);
  VariantClear(&element);
  return out;
}

std::string ToUtf8(const std::wstring& w) { return WideToUtf8(w); }

std::wstring FromUtf8(const std::string& s) { return Utf8ToWide(s); }

}  // namespace kw::pickers
