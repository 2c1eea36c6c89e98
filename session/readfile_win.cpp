/*
 * Reads a file in chunks through the Win32 API into a local string, which reaches the caller only
 * after the whole read succeeded, so a failure leaves the result empty.
 */
#include <windows.h>

#include "base/text.h"
#include "session/readfile.h"

namespace kw {

bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* bytes) {
  bytes->clear();
  std::u16string wide = Utf8ToUtf16(path);
  // Share everything: the installation's files stay free for editors and other readers.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string data;
  char buf[65536];
  bool ok = true;
  while (true) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes marks the end; a short read does not.
    if (n == 0) break;
    data.append(buf, n);
    // Exactly maxBytes is still accepted, and at most one chunk is held beyond it.
    if (data.size() > maxBytes) {
      ok = false;
      break;
    }
  }
  CloseHandle(h);
  if (!ok) return false;
  *bytes = std::move(data);
  return true;
}

}  // namespace kw
