/*
 * Converts between the process's ANSI code page and UTF-8 by way of UTF-16, asking each Windows
 * function first for the size and then for the text.
 */
#include <windows.h>

#include "base/text.h"
#include "session/ansi.h"

namespace kw {

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return std::string();
  int len = static_cast<int>(ansi.size());
  // The explicit length keeps a terminator out of the count, so n covers just the text.
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, nullptr, 0);
  if (n <= 0) return std::string(ansi.size(), '?');
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, wide.data(), n);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  std::u16string wide = Utf8ToUtf16(utf8);
  const wchar_t* w = reinterpret_cast<const wchar_t*>(wide.data());
  int len = static_cast<int>(wide.size());
  // No best-fit look-alikes: what does not map becomes the system's default '?'.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(CP_ACP, flags, w, len, nullptr, 0, nullptr, nullptr);
  // The marks are counted in UTF-16 units here, so a surrogate pair would give two.
  if (n <= 0) return std::string(wide.size(), '?');
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, flags, w, len, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace kw
