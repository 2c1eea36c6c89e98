#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <filesystem>

#include "base/text.h"
#include "kwreport/platform.h"
#include "report/export/font_map.h"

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

std::uint64_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

const char* const kPathSeparators = "/\\";

// The font map's stand-ins (report/export/font_map.txt) where the installation's Fonts
// folder or the Windows font folder holds their files: copied into <root>\Fonts, they make
// the very PDF the Linux build makes. Names whose stand-in is missing, and every other name,
// take the first of these fonts found, each with Latin glyphs too: the map's Chinese
// default, the collection the native build used before, then the Traditional and
// Simplified Chinese fonts that Windows brings.
std::unique_ptr<report::FontSource> DefaultFonts(const std::string& root) {
  std::vector<std::filesystem::path> folders = {std::filesystem::u8path(root) / "Fonts"};
  wchar_t windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders.push_back(std::filesystem::path(windows) / "Fonts");
  auto find = [&](const std::string& name) -> std::string {
    for (const auto& folder : folders) {
      std::error_code ec;
      std::filesystem::path p = folder / std::filesystem::u8path(name);
      if (std::filesystem::is_regular_file(p, ec)) return p.u8string();
    }
    return "";
  };
  const std::vector<report::FontMapEntry>& map = report::FontMap();
  const report::FontMapEntry& fallback = map.back();
  std::string fallbackFile = std::filesystem::u8path(fallback.path).filename().u8string();
  std::unique_ptr<report::FileFontSource> source;
  if (std::string path = find(fallbackFile); !path.empty())
    source = std::make_unique<report::FileFontSource>(path, fallback.faceIndex);
  for (const char* name : {"wqy-microhei.ttc", "msjh.ttc", "mingliu.ttc", "msyh.ttc", "simsun.ttc"}) {
    if (source) break;
    if (std::string path = find(name); !path.empty()) source = std::make_unique<report::FileFontSource>(path);
  }
  // None: the PDF fails naming where the first one was looked for.
  if (!source) source = std::make_unique<report::FileFontSource>((folders.front() / fallbackFile).u8string());
  for (const auto& e : map) {
    if (e.name == "*") continue;
    if (std::string path = find(std::filesystem::u8path(e.path).filename().u8string()); !path.empty())
      source->map(e.name, path, e.faceIndex);
  }
  return source;
}

}  // namespace kw::kwreport
