#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include "base/text.h"
#include "kwreport/platform.h"

namespace kw::kwreport {

namespace {

// What the run changed of the console, to be put back: the output code page and the mode
// of the stderr console (0: unchanged).
struct ConsoleState {
  UINT outputCodePage = 0;
  HANDLE stderrHandle = nullptr;
  DWORD stderrMode = 0;
  bool modeChanged = false;
};
ConsoleState g_console;

void RestoreConsole() {
  if (g_console.modeChanged) {
    SetConsoleMode(g_console.stderrHandle, g_console.stderrMode);
    g_console.modeChanged = false;
  }
  if (g_console.outputCodePage != 0) {
    SetConsoleOutputCP(g_console.outputCodePage);
    g_console.outputCodePage = 0;
  }
}

// Ctrl+C, Ctrl+Break, the window closing: the process ends without unwinding, so the
// console is put back here; the system's handling (ending the process) follows.
BOOL WINAPI OnConsoleEvent(DWORD) {
  RestoreConsole();
  return FALSE;
}

}  // namespace

ConsoleScope::ConsoleScope() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

ConsoleScope::~ConsoleScope() {
  RestoreConsole();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

std::vector<std::string> Arguments(int, char**) {
  // Texts on stderr are UTF-8, as the language files are.
  UINT before = GetConsoleOutputCP();
  if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) g_console.outputCodePage = before;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

bool StderrIsTerminal() {
  // A console that takes the line-rewriting sequences; a pipe or file is no console.
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!g_console.modeChanged) {
    g_console.stderrHandle = h;
    g_console.stderrMode = mode;
    g_console.modeChanged = true;
  }
  return true;
}

const char* const kPathSeparators = "/\\";

// The first of these fonts found in the installation's Fonts folder, then in the Windows
// font folder: the collection the native build uses (a site may copy it into the root),
// then the Traditional and Simplified Chinese fonts that Windows brings. Each holds Latin
// glyphs too.
std::string DefaultFontPath(const std::string& root) {
  static const char* const kNames[] = {"wqy-microhei.ttc", "msjh.ttc", "mingliu.ttc", "msyh.ttc",
                                       "simsun.ttc"};
  std::vector<std::filesystem::path> folders = {std::filesystem::u8path(root) / "Fonts"};
  wchar_t windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders.push_back(std::filesystem::path(windows) / "Fonts");
  for (const char* name : kNames) {
    for (const auto& folder : folders) {
      std::error_code ec;
      std::filesystem::path p = folder / name;
      if (std::filesystem::is_regular_file(p, ec)) return p.u8string();
    }
  }
  // None: the PDF fails naming where the first one was looked for.
  return (folders.front() / kNames[0]).u8string();
}

}  // namespace kw::kwreport
