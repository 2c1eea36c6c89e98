#include <windows.h>

#include "base/text.h"
#include "session/context.h"

namespace kw {

void InitAppPath() {
  // Room for 261 characters: the classic path limit and its terminator.
  wchar_t buf[261] = {};
  DWORD n = GetModuleFileNameW(nullptr, buf, 261);
  std::u16string path(reinterpret_cast<const char16_t*>(buf), n < 261 ? n : 260);
  sAppPath = AppPathFromExecutable(Utf16ToUtf8(path));
}

}  // namespace kw
