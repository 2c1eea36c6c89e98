#include "mainwindow/pickers.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "base/ui_text.h"
#include "base/variant_win.h"
#include "session/ansi.h"
#include "session/context.h"
#include "ui/win/app.h"

namespace kw {

namespace {

// The callee removes its arguments (52 and 16 bytes on i686); the three argument variants
// stay ours and are cleared by us after the call, as is the result.
using F2WindowsProc = void(__stdcall*)(VARIANT* result, VARIANT context, VARIANT query, VARIANT titles);
using ActiveDateWindowProc = void(__stdcall*)(unsigned char* result, uint32_t appHandle, int32_t mode,
                                              unsigned char* date);

// A picker library for the length of one call; unloaded on every path.
class PickerLibrary {
 public:
  explicit PickerLibrary(const std::string& relative) {
    // Always an absolute path: with an empty root the file is looked for in the current
    // folder, never along the library search path.
    std::wstring rel = ui::Wide(sAppPath + relative);
    DWORD n = GetFullPathNameW(rel.c_str(), 0, nullptr, nullptr);
    if (n == 0) return;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(rel.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // No system error box for a damaged or foreign file: the caller reports the failure.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    module_ = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetThreadErrorMode(oldMode, nullptr);
  }
  ~PickerLibrary() {
    if (module_) FreeLibrary(module_);
  }
  PickerLibrary(const PickerLibrary&) = delete;
  PickerLibrary& operator=(const PickerLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // The export `name` as a function of type Proc, or nullptr.
  template <typename Proc>
  Proc find(const char* name) const {
    FARPROC proc = module_ ? GetProcAddress(module_, name) : nullptr;
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
  }

 private:
  HMODULE module_ = nullptr;
};

void ShowPickerError(const std::string& text) {
  ui::Application::instance().messageBox(text, MB_ICONERROR | MB_OK);
}

BSTR ToBstr(const std::string& utf8) {
  std::wstring w = ui::Wide(utf8);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// A one-dimensional automation array of variants, lower bound 0, taking over `items`.
void MakeArray(std::vector<VARIANT>& items, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (array) {
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i)
      SafeArrayPutElement(array, &i, &items[static_cast<size_t>(i)]);  // copies
  }
  for (VARIANT& item : items) VariantClear(&item);
  if (!array) throw std::bad_alloc();
  V_VT(out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(out) = array;
}

VARIANT TextItem(const std::string& utf8) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = ToBstr(utf8);
  return v;
}

VARIANT IntItem(int32_t value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// Window handles carry 32 significant bits on 64-bit Windows as well.
int32_t AppHandle() {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(ui::Application::instance().handle()));
}

// Element 0 of the picker's result as text. Anything but an array of variants (or of
// strings) whose element 0 exists and converts to text counts as nothing chosen.
std::string ChosenKey(const VARIANT& result) {
  if (V_VT(&result) == VT_EMPTY) return {};
  VARTYPE type = V_VT(&result);
  if (!(type & VT_ARRAY) || (type & VT_BYREF)) return {};
  SAFEARRAY* array = V_ARRAY(&result);
  if (!array || SafeArrayGetDim(array) != 1) return {};
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high)) || low > 0 ||
      high < 0)
    return {};
  LONG index = 0;
  OwnedVariant element;
  VARTYPE elementType = type & ~VT_ARRAY;
  if (elementType == VT_VARIANT) {
    if (FAILED(SafeArrayGetElement(array, &index, element.get()))) return {};
  } else if (elementType == VT_BSTR) {
    BSTR text = nullptr;
    if (FAILED(SafeArrayGetElement(array, &index, &text))) return {};
    V_VT(element.get()) = VT_BSTR;
    V_BSTR(element.get()) = text;
  } else {
    return {};
  }
  OwnedVariant text;
  if (FAILED(VariantChangeType(text.get(), element.get(), 0, VT_BSTR))) return {};
  BSTR b = V_BSTR(&text.value());
  return ui::Narrow(std::wstring(b ? b : L"", b ? SysStringLen(b) : 0));
}

// A short string: length byte, then up to 255 bytes in the ANSI code page.
void ToShortString(const std::string& utf8, unsigned char (&buffer)[256]) {
  std::string ansi = Utf8ToAnsi(utf8);
  if (ansi.size() > 255) ansi.resize(255);
  std::memset(buffer, 0, sizeof buffer);
  buffer[0] = static_cast<unsigned char>(ansi.size());
  std::memcpy(buffer + 1, ansi.data(), ansi.size());
}

std::string FromShortString(const unsigned char (&buffer)[256]) {
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(buffer + 1), buffer[0]));
}

}  // namespace

std::string ShowLookupPicker(const std::string& sSql, const std::string& sKeyField, const std::string& sValue,
                             const std::string& sWhere, const std::array<std::string, 2>& titles) {
  std::string result;
  PickerLibrary library("c_pkg\\FindWindow.DLL");
  if (!library.loaded())
    ShowPickerError(FormatText(UiText("PickerLoadFailed", "{1} Load Faild!"), {"FindWindow"}));
  auto pick = library.find<F2WindowsProc>("F2Windows");
  if (!pick) {
    ShowPickerError(FormatText(UiText("PickerEntryMissing", "Get {1} Component Error!"), {"F2Windows"}));
    return result;
  }

  OwnedVariant context, query, titleArray, chosen;
  std::vector<VARIANT> items = {TextItem(sHostParam4), TextItem(sHostParam5), TextItem(sAppPath),
                                IntItem(AppHandle())};
  MakeArray(items, context.get());
  items = {TextItem(sSql), TextItem(sKeyField), TextItem(sValue), TextItem(sWhere)};
  MakeArray(items, query.get());
  items = {TextItem(titles[0]), TextItem(titles[1])};
  MakeArray(items, titleArray.get());

  pick(chosen.get(), context.value(), query.value(), titleArray.value());
  result = ChosenKey(chosen.value());
  return result;
}

std::string ShowDatePicker(const std::string& sDate, int iMode) {
  std::string text = Trim(sDate);
  PickerLibrary library("c_pkg\\DateWindow.dll");
  if (!library.loaded())
    ShowPickerError(FormatText(UiText("PickerLoadFailed", "{1} Load Faild!"), {"DateWindow"}));
  auto pick = library.find<ActiveDateWindowProc>("ActiveDateWindow");
  if (!pick) {
    ShowPickerError(
        FormatText(UiText("PickerEntryMissing", "Get {1} Component Error!"), {"ActiveDateWindow"}));
    return text;
  }
  unsigned char current[256];
  unsigned char chosen[256] = {};
  ToShortString(text, current);
  pick(chosen, static_cast<uint32_t>(AppHandle()), iMode, current);
  return Trim(FromShortString(chosen));
}

}  // namespace kw
