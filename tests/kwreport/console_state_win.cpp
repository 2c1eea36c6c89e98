// Test helper: prints the console's output code page and its screen buffer's mode on one
// line, for kwreport's Windows test to compare before and after a run in the same console.
#include <windows.h>

#include <cstdio>

int main() {
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    std::printf("no console\n");
    return 1;
  }
  std::printf("code page %u, mode %lu\n", GetConsoleOutputCP(), mode);
  return 0;
}
