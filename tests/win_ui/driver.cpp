/*
 * Drives the reference host from outside its process. An InstallTree lays out a fresh folder with
 * the program files and settings, a Host starts kwhost.exe in it, and the free functions find its
 * windows, read them and post input to them. Top windows are found by process and class, controls
 * by the name in their "kw.name" property. Posted input is handled later, so a test calls Sync
 * before it reads the result. Relay and the functions for recorded requests deal with the
 * application server, whose port and files come from environment variables.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <json.hpp>
#include <mutex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace kwtest {

std::string Utf8(const std::wstring& w) { return kw::WideToUtf8(w); }

std::wstring Wide(const std::string& s) { return kw::Utf8ToWide(s); }

// Wine shows the Unix root as drive Z:, so "/tmp/a" becomes "Z:\tmp\a".
std::wstring WinePath(const std::string& unixPath) {
  std::wstring w = L"Z:" + Wide(unixPath);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

// Returns 0 both for a folder without PDFs and for one that cannot be searched. FindFirstFileW
// already delivers the first match, hence the count before the first FindNextFileW.
int CountPdfs(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((WinePath(dir) + L"\\*.pdf").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return n;
}

namespace {
std::string EnvOr(const char* name, const char* fallback);
}  // namespace

namespace {
// A variable that is set but empty counts as not set and gives the fallback.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Removes a test tree with the file API: a command interpreter started for it costs seconds
// per tree where the 32-bit build runs under emulation. Links are removed, never followed.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      // Following these two entries would lead back into this folder or up into its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      const DWORD attributes = fd.dwFileAttributes;
      // A link to a folder carries both attributes. It must not be entered, or the files it points
      // to would be deleted with the tree.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(path);
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // On a link this removes the link itself and leaves its target alone.
        RemoveDirectoryW(path.c_str());
      } else {
        // DeleteFileW refuses read-only files, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(h, &fd));
    // An open search keeps the folder in use, so it is closed before the folder itself is removed
    // below.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}
}  // namespace

// The name decides the folder, and whatever an earlier run left there is deleted first. Two trees
// with the same name therefore cannot be in use at the same time.
InstallTree::InstallTree(const std::string& name) {
  std::string base = EnvOr("KW_BINARY_DIR", ".");
  root_ = WinePath(base + "/test-trees/" + name + "/");
  // The trailing backslash is cut off because RemoveTree adds its own.
  RemoveTree(root_.substr(0, root_.size() - 1));
  // The empty name comes first and creates the root: CreateDirectoryW makes one level at a time,
  // so the subfolders need it to exist.
  for (const wchar_t* sub : {L"", L"bin", L"c_dsbin", L"c_rpt", L"c_pkg", L"Language"}) {
    std::wstring p = root_ + sub;
    // The common parent has to exist before the root. From the second round on, this call fails
    // because the folder is there, which does no harm.
    CreateDirectoryW(WinePath(base + "/test-trees").c_str(), nullptr);
    CreateDirectoryW(p.c_str(), nullptr);
  }
  std::wstring build = WinePath(base + "/");
  CopyFileW((build + L"hosttool\\kwhost.exe").c_str(), path(L"bin\\kwhost.exe").c_str(), FALSE);
  CopyFileW((build + L"host\\KWTD08.dll").c_str(), path(L"bin\\KWTD08.dll").c_str(), FALSE);
  // The condition window needs an application server to start up: the one the tests run
  // with, unless a test writes other settings.
  AppServer server = RunningAppServer();
  if (server.available) WriteClientSettings(*this, server.port, server.guid);
}

// The tree stays on disk, so its host.log can still be read after the run; the next tree of that
// name clears it away.
InstallTree::~InstallTree() = default;

// Only "en" has a subfolder of its own; another value, such as "zh", takes the files directly in
// install/Language. Files already in the tree are overwritten.
void InstallTree::copyLanguage(const std::string& set) {
  std::string src = EnvOr("KW_SOURCE_DIR", ".") + "/install/Language/" + (set == "en" ? "en/" : "");
  for (const wchar_t* f : {L"Language.ini", L"KWTD08_set.ini", L"FindWindow_set.ini", L"DateWindow_set.ini"})
    CopyFileW((WinePath(src) + f).c_str(), path(std::wstring(L"Language\\") + f).c_str(), FALSE);
}

// Writes the bytes unchanged, without converting line ends, and replaces an existing file. The
// folder has to be in the tree already.
void InstallTree::writeFile(const std::wstring& relative, const std::string& bytes) {
  HANDLE h = CreateFileW(path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

Host::Host(const std::wstring& root, const std::wstring& args) {
  logPath_ = root + L"host.log";
  // Without this, a host that fails to start would leave the log of an earlier run to be read as
  // its own.
  DeleteFileW(logPath_.c_str());
  // CreateProcessW may write into the command line, so it is built in a string of its own and
  // passed by data(). The quotes keep paths with spaces together.
  std::wstring cmd = L"\"" + root + L"bin\\kwhost.exe\" --log \"" + logPath_ + L"\" " + args;
  STARTUPINFOW si = {sizeof si};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, root.c_str(), &si, &pi_)) {
    // A null process handle marks a host that did not start; wait and the destructor test for it.
    pi_ = {};
  }
}

// Ends a host that is still running, as after a failed assertion. Termination is not immediate, so
// the second wait gives the process time to let go of its files before another tree of the same
// name is set up.
Host::~Host() {
  if (pi_.hProcess) {
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
}

namespace {
// Search terms and result, passed through EnumWindows by pointer.
struct FindArgs {
  DWORD pid;
  const wchar_t* cls;
  bool visibleOnly;
  HWND found;
};
// Returning FALSE ends the enumeration at the first match, TRUE goes on to the next window.
// EnumWindows goes from the top of the window order down, so the uppermost match wins.
BOOL CALLBACK FindTop(HWND hwnd, LPARAM lp) {
  auto* a = reinterpret_cast<FindArgs*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != a->pid || (a->visibleOnly && !IsWindowVisible(hwnd))) return TRUE;
  wchar_t cls[64] = L"";
  GetClassNameW(hwnd, cls, 64);
  if (wcscmp(cls, a->cls) == 0) {
    a->found = hwnd;
    return FALSE;
  }
  return TRUE;
}
HWND FindTopWindow(DWORD pid, const wchar_t* cls, bool visibleOnly) {
  FindArgs a{pid, cls, visibleOnly, nullptr};
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&a));
  return a.found;
}
}  // namespace

// Returns null if no visible form appears in time. The Sync lets the form work off the messages
// already queued at its opening before the test acts on it.
HWND Host::waitForForm(int timeoutMs) {
  HWND form = nullptr;
  WaitFor([&] { return (form = FindTopWindow(pi_.dwProcessId, L"TfrmMain", true)) != nullptr; }, timeoutMs);
  if (form) Sync(form);
  return form;
}

// Gives -1 both for a host that did not start and for one still running after the timeout;
// otherwise the result is its exit code.
int Host::wait(int timeoutMs) {
  if (!pi_.hProcess) return -1;
  if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(pi_.hProcess, &code);
  return static_cast<int>(code);
}

std::string Host::log() const {
  FILE* f = _wfopen(logPath_.c_str(), L"rb");
  if (!f) return {};
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());  // the host writes text-mode lines
  return s;
}

// GetFocus knows only the windows of the calling thread, so the focus is asked for through the
// thread that owns the given window. The size field must be filled in, or the call fails.
HWND Host::focus(HWND window) const {
  GUITHREADINFO info = {sizeof info};
  DWORD tid = GetWindowThreadProcessId(window, nullptr);
  return GetGUIThreadInfo(tid, &info) ? info.hwndFocus : nullptr;
}

// Waits for the host to end and meanwhile answers each dialog with OK, keeping its text.
// AnswerMessageBox returns when the box has gone, so a box is normally not noted twice; the time
// limit covers the whole wait, not one box.
int Host::waitNotingMessageBoxes(std::vector<std::wstring>* boxes, int timeoutMs) {
  if (!pi_.hProcess) return -1;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(pi_.hProcess, 20) != WAIT_OBJECT_0) {
    if (static_cast<int>(GetTickCount() - start) > timeoutMs) return -1;
    if (HWND box = FindTopWindow(pi_.dwProcessId, L"#32770", true)) {
      boxes->push_back(MessageBoxText(box));
      AnswerMessageBox(box, IDOK);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi_.hProcess, &code);
  return static_cast<int>(code);
}

// "#32770" is the system's class for dialogs, so this finds file dialogs, print dialogs and
// pickers as well as message boxes.
HWND Host::waitForMessageBox(int timeoutMs) const {
  HWND box = nullptr;
  WaitFor([&] { return (box = FindTopWindow(pi_.dwProcessId, L"#32770", true)) != nullptr; }, timeoutMs);
  return box;
}

// The property holds the number of a global atom. A string pointer would mean nothing in this
// process, while a global atom can be looked up from any process of the session. A window without
// the property gives an empty name.
std::wstring NameOf(HWND hwnd) {
  auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropW(hwnd, L"kw.name")));
  wchar_t buf[256] = L"";
  if (atom) GlobalGetAtomNameW(atom, buf, 256);
  return buf;
}

namespace {
// The name is only pointed to, which is enough because the enumeration ends before Child returns.
struct ChildArgs {
  const std::wstring* name;
  HWND found;
};
BOOL CALLBACK FindChild(HWND hwnd, LPARAM lp) {
  auto* a = reinterpret_cast<ChildArgs*>(lp);
  if (NameOf(hwnd) == *a->name) {
    a->found = hwnd;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

// Searches the whole tree below the root, not just its direct children, and hidden windows too.
// Names must match in case: "Me1a" and "me1b" are both spelled as the form has them. Returns null
// if there is no match.
HWND Child(HWND root, const std::wstring& name) {
  ChildArgs a{&name, nullptr};
  EnumChildWindows(root, FindChild, reinterpret_cast<LPARAM>(&a));
  return a.found;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buf[128] = L"";
  GetClassNameW(hwnd, buf, 128);
  return buf;
}

// Sends WM_GETTEXT itself, since GetWindowTextW does not ask a control in another process for its
// text. The system copies the buffer between the processes. A hung window gives an empty text
// after at most about three seconds, and longer texts are cut at 1023 characters.
std::wstring TextOf(HWND hwnd) {
  wchar_t buf[1024] = L"";
  DWORD_PTR n = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 3000, &n);
  return buf;
}

RECT RectInParent(HWND hwnd) {
  RECT rc;
  GetWindowRect(hwnd, &rc);
  // The rectangle is passed as two points, its upper left and lower right corner, and both are
  // moved from screen to parent client coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// Joins the texts of the direct Static children with line breaks and leaves out empty ones, so no
// blank lines arise from them.
std::wstring MessageBoxText(HWND box) {
  std::wstring out;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) == L"Static") {
      std::wstring t = TextOf(c);
      if (!t.empty()) out += (out.empty() ? L"" : L"\n") + t;
    }
  }
  return out;
}

// The last argument imitates a real key: repeat count 1, the scan code from bit 16, and on release
// the two top bits for "was down" and "going up". For Enter, with scan code 0x1C, that is
// 0x001C0001 and 0xC01C0001. The character is left to the host's message loop, and the state of
// Shift or Ctrl is not changed.
void PostKey(HWND target, UINT vk) {
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

// Posts finished characters without key messages, so the result does not depend on the keyboard
// layout.
void PostChars(HWND target, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(target, WM_CHAR, c, 1);
}

// Tests the condition at least once, even with a timeout of 0, and then about every 20 ms. It runs
// on the calling thread, so conditions may store what they find in local variables.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  DWORD start = GetTickCount();
  while (!condition()) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // is 32.
    if (static_cast<int>(GetTickCount() - start) > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

// An enumeration callback, so stdcall on i686 like every callback the system calls.
BOOL CALLBACK FindLibraryWindow(HWND hwnd, LPARAM found) {
  // Stops at the first window of the thread that has the property.
  if (!GetPropW(hwnd, L"kw.name")) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}

void Sync(HWND window) {
  // Windows of the library record a posted "kw.sync" number when they reach it; two rounds
  // also cover the messages that the first round's messages posted in turn (characters
  // from key presses). A window that does not get there in time fails the test: whatever
  // the test reads next would be read too early.
  // A dialog (file, print, the pickers) runs a modal loop on its thread, which dispatches
  // the mark posted to a library window of that thread (those carry a "kw.name").
  if (ClassOf(window) == L"#32770") {
    HWND library = nullptr;
    EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), FindLibraryWindow,
                      reinterpret_cast<LPARAM>(&library));
    // With no such window found, the mark goes to the dialog itself.
    if (library) window = library;
  }
  // The same string gives the same message number in the test and in the host, so neither has to
  // be told it.
  static const UINT kSyncMessage = RegisterWindowMessageW(L"kw.sync");
  // The numbers grow over the whole test run, so a mark left from an earlier Sync is not taken for
  // the new one. A window without the property reads as 0, and the first mark is 1.
  static ULONG_PTR counter = 0;
  const int kTimeoutMs = 15000;
  for (int round = 0; round < 2; ++round) {
    ULONG_PTR mark = ++counter;
    if (!PostMessageW(window, kSyncMessage, mark, 0)) {
      ADD_FAILURE() << "Sync: cannot post to window " << window << " (" << Utf8(ClassOf(window)) << " \""
                    << Utf8(NameOf(window)) << "\"): it is gone";
      return;
    }
    // The mark is queued behind the messages posted earlier to that thread, so once it shows in
    // the property, those have been taken from the queue.
    if (!WaitFor([&] { return reinterpret_cast<ULONG_PTR>(GetPropW(window, L"kw.sync")) == mark; },
                 kTimeoutMs)) {
      ADD_FAILURE() << "Sync: window " << window << " (" << Utf8(ClassOf(window)) << " \""
                    << Utf8(NameOf(window)) << "\") did not reach the posted mark within " << kTimeoutMs
                    << " ms";
      return;
    }
  }
}

namespace {
// Only ever sets the flag, so one unpainted window is enough, whatever the later ones report.
BOOL CALLBACK NoteUnpainted(HWND hwnd, LPARAM lp) {
  if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, nullptr, FALSE)) *reinterpret_cast<bool*>(lp) = true;
  return TRUE;
}
}  // namespace

bool WaitPainted(HWND window, int timeoutMs) {
  return WaitFor(
      [&] {
        // The enumeration covers the children only, so the window itself is asked first.
        bool pending = GetUpdateRect(window, nullptr, FALSE) != FALSE;
        EnumChildWindows(window, NoteUnpainted, reinterpret_cast<LPARAM>(&pending));
        return !pending;
      },
      timeoutMs);
}

// Copies the pixels from the screen, so anything lying over the window is in the picture too.
// Writes an uncompressed 24-bit bitmap; with a positive height its rows run from bottom to top, in
// memory as in the file.
void SaveScreenshot(HWND hwnd, const std::string& unixPath) {
  RECT rc;
  GetWindowRect(hwnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  // GDI may still hold the copy in its batch, and the bits are read directly below.
  GdiFlush();
  // Each row is filled up to a multiple of four bytes: 10 pixels need 30 bytes and take 32.
  int stride = ((w * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  // The pixels follow the two headers of 14 and 40 bytes, so they start at byte 54.
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(stride * h);
  FILE* f = _wfopen(WinePath(unixPath).c_str(), L"wb");
  if (f) {
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
    fwrite(bits, 1, static_cast<size_t>(stride * h), f);
    fclose(f);
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// The port alone decides whether a server counts as available; without it the other values keep
// their defaults and tests that need a server skip themselves.
AppServer RunningAppServer() {
  AppServer s;
  const char* port = std::getenv("KW_APPSERVER_PORT");
  if (!port || !*port) return s;
  s.available = true;
  s.port = std::atoi(port);
  s.guid = EnvOr("KW_APPSERVER_GUID", "");
  s.recordPath = EnvOr("KW_APPSERVER_RECORD", "");
  return s;
}

// Replaces the settings that the InstallTree constructor wrote, so a test can send the client to
// another port, such as that of a Relay. The cast is needed because writeFile is not const; it
// changes files, not the object.
void WriteClientSettings(const InstallTree& tree, int port, const std::string& guid) {
  std::string ini =
      "[ServerInformation]\r\nComputerName=127.0.0.1\r\nServerName=test\r\n"
      "ServerGUID=" +
      guid + "\r\nServerPort=" + std::to_string(port) + "\r\n";
  const_cast<InstallTree&>(tree).writeFile(L"c_dsbin\\QMZClient.Ini", ini);
}

// Expects one JSON value per line and returns the requests in the order of the file. A missing
// file gives an empty list.
std::vector<RecordedRequest> ReadRecordedRequests(const std::string& recordPath) {
  std::vector<RecordedRequest> out;
  FILE* f = _wfopen(WinePath(recordPath).c_str(), L"rb");
  if (!f) return out;
  std::string all;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  fclose(f);
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    // Parsing without exceptions turns a broken or half-written line into a discarded value, which
    // is passed over.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    RecordedRequest r;
    r.method = j.value("method", "");
    if (j.contains("sql") && j["sql"].is_string()) r.sql = j["sql"].get<std::string>();
    // The operation is the third item of the first argument: [["a","b","open"]] gives "open". The
    // checks go from outside in, so a request of another shape just keeps an empty operation.
    if (j.contains("args") && j["args"].is_array() && !j["args"].empty() && j["args"][0].is_array() &&
        j["args"][0].size() > 2 && j["args"][0][2].is_string())
      r.operation = j["args"][0][2].get<std::string>();
    out.push_back(r);
  }
  return out;
}

// Shared between the Relay and its accepting thread, so it may be deleted only after that thread
// has been joined. The flag is atomic because both sides use it.
struct Relay::State {
  SOCKET listener = INVALID_SOCKET;
  int target = 0;
  std::atomic<bool> stopped{false};
  std::thread acceptor;
};

namespace {
// Copies one direction until the sender closes or an error ends it.
void Pump(SOCKET from, SOCKET to) {
  char buf[16384];
  int n;
  while ((n = recv(from, buf, sizeof buf, 0)) > 0) {
    int off = 0;
    while (off < n) {
      // send may take only part of the data, so the rest is offered again from the new offset.
      int w = send(to, buf + off, n - off, 0);
      if (w <= 0) return;
      off += w;
    }
  }
  // Passes the end of the data on but closes only this direction, so an answer can still come back
  // the other way.
  shutdown(to, SD_SEND);
}
}  // namespace

Relay::Relay(int targetPort) : state_(new State) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  state_->target = targetPort;
  state_->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname reads it back below, after the bind that
  // assigns it.
  a.sin_port = 0;
  bind(state_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(state_->listener, 16);
  int len = sizeof a;
  getsockname(state_->listener, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The thread gets the State pointer and not the Relay itself.
  State* st = state_;
  st->acceptor = std::thread([st] {
    for (;;) {
      SOCKET client = accept(st->listener, nullptr, nullptr);
      // Closing the listener in stop makes accept fail, which is how this thread ends.
      if (client == INVALID_SOCKET) return;
      // Catches a connection that was accepted just as stop set the flag.
      if (st->stopped) {
        closesocket(client);
        continue;
      }
      SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in t = {};
      t.sin_family = AF_INET;
      t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      t.sin_port = htons(static_cast<u_short>(st->target));
      // If the target does not answer, the client is dropped and the relay goes on accepting.
      if (connect(server, reinterpret_cast<sockaddr*>(&t), sizeof t) != 0) {
        closesocket(server);
        closesocket(client);
        continue;
      }
      // One thread per direction. They hold copies of the two sockets and nothing of the State, so
      // they can outlive the Relay. The sockets are closed after both directions have ended, so
      // neither loses its socket while at work.
      std::thread([client, server] {
        std::thread back([client, server] { Pump(server, client); });
        Pump(client, server);
        back.join();
        closesocket(client);
        closesocket(server);
      }).detach();
    }
  });
}

// A second call, such as the destructor's after an explicit stop, returns at once. The flag is set
// before the listener closes so that the accepting thread sees it. Connections already running are
// left to finish by themselves.
void Relay::stop() {
  if (state_->stopped.exchange(true)) return;
  closesocket(state_->listener);  // new connections are refused from now on
  if (state_->acceptor.joinable()) state_->acceptor.join();
}

Relay::~Relay() {
  stop();
  delete state_;
}

// The system does not copy the buffer of SB_GETTEXTW between processes as it does for WM_GETTEXT.
// The buffer is therefore allocated inside the host, filled there by the status bar and read back
// from here. Returns an empty text if the process cannot be opened.
std::wstring StatusPanelText(HWND statusBar, int part) {
  DWORD pid = 0;
  GetWindowThreadProcessId(statusBar, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return L"";
  const SIZE_T size = 2048;
  void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  std::wstring text;
  if (remote) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(remote),
                        SMTO_ABORTIFHUNG, 3000, &r);
    wchar_t buf[1024] = L"";
    SIZE_T read = 0;
    // Reads one character less than the buffer holds, 2046 of 2048 bytes, so that the text keeps
    // its terminating zero.
    ReadProcessMemory(process, remote, buf, sizeof buf - sizeof(wchar_t), &read);
    text = buf;
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

// Gives the right edge of each panel, through a buffer in the host as in StatusPanelText. An empty
// list means that the process, the memory or the answer was not to be had.
std::vector<int> StatusPanelEdges(HWND statusBar) {
  DWORD pid = 0;
  GetWindowThreadProcessId(statusBar, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return {};
  const int kMaxParts = 16;
  void* remote = VirtualAllocEx(process, nullptr, kMaxParts * sizeof(int), MEM_COMMIT, PAGE_READWRITE);
  std::vector<int> edges;
  if (remote) {
    DWORD_PTR parts = 0;
    if (SendMessageTimeoutW(statusBar, SB_GETPARTS, kMaxParts, reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 3000, &parts)) {
      // The bar returns its full number of parts, which may exceed the room given: with 20 parts,
      // 16 edges are read.
      edges.resize(std::min<size_t>(parts, kMaxParts));
      SIZE_T read = 0;
      ReadProcessMemory(process, remote, edges.data(), edges.size() * sizeof(int), &read);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return edges;
}

// Posts what a click on the button would send and waits for the box to go, so a following search
// does not find the same box again. Returns false if it stays open.
bool AnswerMessageBox(HWND box, int button) {
  PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
  return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
}

// ---- file dialogs ----

namespace {
// Control ids of the common dialogs, as in the Windows header dlgs.h: cmb13, edt1 and cmb1.
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;
constexpr int kFileTypeCombo = 0x470;

struct FileDialogArgs {
  DWORD pid;
  HWND found;
};
BOOL CALLBACK FindFileDialog(HWND hwnd, LPARAM lp) {
  auto* a = reinterpret_cast<FileDialogArgs*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Message boxes have the same class, so a dialog counts as a file dialog only if it has a field
  // for the file name.
  if (pid == a->pid && IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770" &&
      (GetDlgItem(hwnd, kFileNameCombo) || GetDlgItem(hwnd, kFileNameEdit))) {
    a->found = hwnd;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND WaitForFileDialog(DWORD processId, int timeoutMs) {
  FileDialogArgs a{processId, nullptr};
  WaitFor(
      [&] {
        EnumWindows(FindFileDialog, reinterpret_cast<LPARAM>(&a));
        return a.found != nullptr;
      },
      timeoutMs);
  // A dialog of the system does not record marks itself; Sync posts to a window of the library on
  // the same thread and so shows that the dialog's modal loop runs.
  if (a.found) Sync(a.found);
  return a.found;
}

bool ConfirmFileDialog(HWND dialog, const std::wstring& fileName) {
  // The combo box passes its text on to its edit; older layouts have the edit alone.
  HWND name = GetDlgItem(dialog, kFileNameCombo);
  if (!name || !IsWindowVisible(name)) name = GetDlgItem(dialog, kFileNameEdit);
  if (!name) return false;
  // Sent, not posted, so the name is in the field before OK is pressed.
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(fileName.c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  // False means that the dialog is still open after the timeout, as when it does not accept the
  // name.
  return WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

bool CancelFileDialog(HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  return WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

std::vector<std::wstring> FileDialogTypes(HWND dialog) {
  std::vector<std::wstring> types;
  HWND combo = GetDlgItem(dialog, kFileTypeCombo);
  if (!combo) return types;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t buf[512] = L"";
    LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // An entry that does not fit the buffer, or whose length cannot be read, is added as an empty
    // text, so positions in the list still match those in the combo box.
    if (len >= 0 && len < 512)
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    types.push_back(buf);
  }
  return types;
}

}  // namespace kwtest

namespace kwtest {

// Like waitForForm, but for another class. The class should be one of the library's windows,
// because Sync reports a failure for a window that does not record its mark.
HWND WaitForTopWindow(DWORD processId, const std::wstring& windowClass, int timeoutMs) {
  HWND found = nullptr;
  WaitFor([&] { return (found = FindTopWindow(processId, windowClass.c_str(), true)) != nullptr; },
          timeoutMs);
  if (found) Sync(found);
  return found;
}

// Succeeds only after the whole time has passed without such a window, and fails as soon as one
// shows.
bool NoTopWindowFor(DWORD processId, const std::wstring& windowClass, int ms) {
  return !WaitFor([&] { return FindTopWindow(processId, windowClass.c_str(), true) != nullptr; }, ms);
}

// The texts are sent, so both fields are set on return and no Sync is needed.
void SetFirstRange(HWND form, const wchar_t* low, const wchar_t* high) {
  SendMessageW(Child(form, L"Me1a"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(low));
  SendMessageW(Child(form, L"me1b"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(high));
}

// Presses the data button and answers the confirmation. With another answer than IDYES no data is
// awaited, and the text of the question is returned; with IDYES it is the text of the outcome box,
// which is closed with OK. The texts in angle brackets tell which of the two boxes did not come.
std::wstring GenerateData(const Host& host, HWND form, int answer) {
  PostMessageW(Child(form, L"btDataBring"), BM_CLICK, 0, 0);
  HWND confirm = host.waitForMessageBox();
  if (!confirm) return L"<no confirmation>";
  std::wstring question = MessageBoxText(confirm);
  AnswerMessageBox(confirm, answer);
  if (answer != IDYES) return question;
  HWND outcome = host.waitForMessageBox(20000);
  if (!outcome) return L"<no outcome>";
  std::wstring text = MessageBoxText(outcome);
  AnswerMessageBox(outcome, IDOK);
  return text;
}

}  // namespace kwtest

namespace kwtest {

namespace {

// Only collects the handles, so the measuring can take place outside the enumeration.
BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

}  // namespace

// Compares the drawn width of each visible text with the room in its control and returns one line
// for each that does not fit. Only buttons, group boxes and labels are measured, each text as a
// single line.
std::vector<std::string> CutOffTexts(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<std::string> cut;
  for (HWND c : children) {
    if (!IsWindowVisible(c)) continue;
    std::wstring cls = ClassOf(c);
    // Room for the frame of a button and the line of a group box beside their texts.
    int frame = 0;
    if (cls == L"Button" || cls == L"TBitBtn") frame = 6;
    else if (cls == L"TGroupBox") frame = 16;
    else if (cls != L"Static" && cls != L"TLabel") continue;
    std::wstring text = TextOf(c);
    // An accelerator's "&" is not drawn.
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
      // Skips the mark and keeps the character after it: "&File" gives "File" and "A&&B" gives
      // "A&B". A mark at the very end has nothing after it and is kept.
      if (text[i] == L'&' && i + 1 < text.size()) ++i;
      shown += text[i];
    }
    if (shown.empty()) continue;
    HDC dc = GetDC(c);
    auto font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
    // The control's font must be the one measured with: a handle this process cannot read
    // would measure in another font and prove nothing.
    LOGFONTW lf = {};
    // GetObjectW returns 0 for a handle it cannot read. That is reported as an entry of its own,
    // so the check cannot pass on it unnoticed.
    if (font && !GetObjectW(font, sizeof lf, &lf)) {
      cut.push_back(Utf8(ClassOf(c)) + ": the font cannot be read");
      continue;
    }
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE need = {};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &need);
    SelectObject(dc, old);
    ReleaseDC(c, dc);
    RECT rc;
    GetClientRect(c, &rc);
    // A button 95 pixels wide, such as btClose, has 89 left for its text.
    int room = rc.right - rc.left - frame;
    if (need.cx > room) {
      std::wstring name = NameOf(c).empty() ? cls : NameOf(c);
      cut.push_back(Utf8(name) + ": " + Utf8(shown) + " (needs " + std::to_string(need.cx) + " pixels, has " +
                    std::to_string(room) + ")");
    }
  }
  return cut;
}

}  // namespace kwtest
