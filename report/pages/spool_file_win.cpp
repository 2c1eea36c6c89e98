/*
 * Keeps spooled data in a temporary file that Windows deletes when its handle closes. The
 * constructor tries names until one is new; write and read then move the data in chunks, each at
 * an explicit offset, and the destructor closes the handle.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/pages/spool_file.h"

namespace kw::report {

namespace {

std::string SystemText(DWORD code) {
  std::string text = SystemMessage(code);
  return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace

SpoolFile::SpoolFile() {
  wchar_t dir[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH + 1, dir);
  // For a buffer that is too small the call returns the size needed, so a length above MAX_PATH
  // means dir was not filled.
  if (len == 0 || len > MAX_PATH)
    throw Error(ErrorKind::Io, UiText("SpoolNoTempFolder", "cannot find the temporary folder"));
  // Shared by all spool files of the process, so two created within the same clock tick still get
  // different names.
  static std::atomic<unsigned> counter{0};
  DWORD error = 0;
  // A name of the process, the time and a counter; CREATE_NEW makes taking it exclusive,
  // and a name taken by someone else is only tried again under another.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = std::wstring(dir) + L"kwpages-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + L".tmp";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      return;
    }
    error = GetLastError();
    // Only a taken name is worth another attempt; other errors end the loop at once, and the last
    // one goes into the message.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  throw Error(ErrorKind::Io, SpoolCannotCreateText(WideToUtf8(dir), SystemText(error)));
}

SpoolFile::~SpoolFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

void SpoolFile::write(std::uint64_t offset, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at{};
    // The 64-bit offset travels as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // The call takes a 32-bit length, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three rounds.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size), done = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), p, chunk, &done, &at) || done == 0)
      throw Error(ErrorKind::Io, SpoolCannotWriteText(SystemText(GetLastError())));
    p += done;
    size -= done;
    offset += done;
  }
}

void SpoolFile::read(std::uint64_t offset, void* data, std::size_t size) const {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size), done = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), p, chunk, &done, &at) || done == 0)
      throw Error(ErrorKind::Io, SpoolDamagedText());
    p += done;
    size -= done;
    offset += done;
  }
}

}  // namespace kw::report
