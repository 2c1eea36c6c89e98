/*
 * Moves the preview settings between registry values and a map of UTF-8 names and texts, which
 * SettingsFromValues and SettingsToValues convert to and from PreviewSettings.
 */
#include "report/win/preview_store.h"

#include <windows.h>

#include <vector>

#include "base/text.h"

namespace kw::report {
namespace {

// Texts longer than this are not ours.
constexpr DWORD kMaxValueBytes = 64 * 1024;

}  // namespace

PreviewSettings ReadPreviewSettings() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kPreviewSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return {};
  std::map<std::string, std::string> values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0, size = 0;
    // This call fetches the name, type and size; the text itself is read by name once both have
    // passed the test.
    LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ || size > kMaxValueBytes) continue;
    // One element more than the whole characters: 6 bytes give 4 elements, the last for the
    // terminator. An odd 5 bytes give 3, still room for the read.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      continue;
    data.back() = L'\0';  // a stored text need not end with a terminator
    values[WideToUtf8(name)] = WideToUtf8(data.data());
  }
  RegCloseKey(key);
  return SettingsFromValues(values);
}

void WritePreviewSettings(const PreviewSettings& settings) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kPreviewSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const auto& [name, value] : SettingsToValues(settings)) {
    std::wstring w = Utf8ToWide(value);
    // The byte count includes the terminator, as REG_SZ expects: "abc" is stored as 8 bytes.
    RegSetValueExW(key, Utf8ToWide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                   static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

}  // namespace kw::report
