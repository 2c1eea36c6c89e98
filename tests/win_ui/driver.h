// Drives the reference host and the library's windows from outside the process, as a user
// (or an assistive tool) would: windows found by their component names, keys posted to the
// focused control, texts and rectangles read back.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace kwtest {

// "/a/b" -> "Z:\a\b": Unix paths as Wine's Windows programs see them.
std::wstring WinePath(const std::string& unixPath);
std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& s);
// How many PDF files a folder holds (the PDF printer's output folder).
int CountPdfs(const std::string& dir);

// A fresh installation tree in a temporary folder: bin\kwhost.exe and bin\KWTD08.dll from
// the build, client settings for the reference server when the tests run with one, plus
// whatever the test writes into it.
class InstallTree {
 public:
  explicit InstallTree(const std::string& name);
  ~InstallTree();
  const std::wstring& root() const { return root_; }  // ends in a backslash
  std::wstring path(const std::wstring& relative) const { return root_ + relative; }
  void copyLanguage(const std::string& set);  // "zh" or "en"
  void writeFile(const std::wstring& relative, const std::string& bytes);

 private:
  std::wstring root_;
};

// The reference application server that scripts/with-appserver.sh started for the tests.
struct AppServer {
  bool available = false;
  int port = 0;
  std::string guid;
  std::string recordPath;  // Unix path of the recorded requests
};
AppServer RunningAppServer();

// Client settings c_dsbin\QMZClient.Ini pointing at 127.0.0.1:port.
void WriteClientSettings(const InstallTree& tree, int port, const std::string& guid);

// One request as the reference server recorded it.
struct RecordedRequest {
  std::string method;
  std::string operation;  // element 2 of the user information
  std::string sql;        // GetDataSet's statement, exactly as received
};
std::vector<RecordedRequest> ReadRecordedRequests(const std::string& recordPath);

// A loopback forwarder in front of the server, which a test can cut off: afterwards
// connections are refused, as with a stopped server.
class Relay {
 public:
  explicit Relay(int targetPort);
  ~Relay();
  int port() const { return port_; }
  void stop();

 private:
  struct State;
  State* state_;
  int port_ = 0;
};

// An installation tree that already exists (the demo's).
class InstallTreeAt {
 public:
  explicit InstallTreeAt(std::wstring root) : root_(std::move(root)) {
    if (!root_.empty() && root_.back() != L'\\') root_ += L'\\';
  }
  const std::wstring& root() const { return root_; }
  std::wstring path(const std::wstring& relative) const { return root_ + relative; }

 private:
  std::wstring root_;
};

class Host {
 public:
  Host(const InstallTree& tree, const std::wstring& args) : Host(tree.root(), args) {}
  Host(const InstallTreeAt& tree, const std::wstring& args) : Host(tree.root(), args) {}
  Host(const std::wstring& root, const std::wstring& args);
  ~Host();
  // The condition window of this process, once it is visible.
  HWND waitForForm(int timeoutMs = 15000);
  // Exit code, or -1 on time-out.
  int wait(int timeoutMs = 20000);
  std::string log() const;
  DWORD processId() const { return pi_.dwProcessId; }
  // The focused window of the thread that owns `window`.
  HWND focus(HWND window) const;
  // Waits like wait() and meanwhile closes every message box of the process, noting its
  // text in `boxes`: a box shown just before the end is seen, and does not block the end.
  int waitNotingMessageBoxes(std::vector<std::wstring>* boxes, int timeoutMs = 20000);
  // A message box (dialog class) of this process, or nullptr after the time-out.
  HWND waitForMessageBox(int timeoutMs = 8000) const;

 private:
  PROCESS_INFORMATION pi_ = {};
  std::wstring logPath_;
};

HWND Child(HWND root, const std::wstring& name);
std::wstring NameOf(HWND hwnd);
std::wstring ClassOf(HWND hwnd);
std::wstring TextOf(HWND hwnd);
// Rectangle in the parent's client coordinates.
RECT RectInParent(HWND hwnd);
// Every text of a message box's static controls, joined by newlines.
std::wstring MessageBoxText(HWND box);
// Text of one part of a status bar in another process.
std::wstring StatusPanelText(HWND statusBar, int part);
// Right edges of a status bar's parts in another process (-1: to the bar's right end).
std::vector<int> StatusPanelEdges(HWND statusBar);
// Sets the texts of the first range's edits, Me1a and me1b.
void SetFirstRange(HWND form, const wchar_t* low, const wchar_t* high);
// Presses the data button and gives `answer` to its confirmation. With IDYES, returns the
// text of the box that follows (after closing it); otherwise the confirmation's own text;
// "<no confirmation>" or "<no outcome>" when a box did not come.
std::wstring GenerateData(const Host& host, HWND form, int answer = IDYES);
// Presses a message box's button (IDOK, IDYES, IDNO...) and waits until the box is gone.
bool AnswerMessageBox(HWND box, int button);

void PostKey(HWND target, UINT vk);
void PostChars(HWND target, const std::wstring& text);
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
// Waits until the window's thread has handled every message posted so far (for a dialog,
// through a library window of its thread); a window that does not get there in time fails
// the test, naming the window.
void Sync(HWND window);
// Waits until neither the window nor any of its children has a part left to paint.
bool WaitPainted(HWND window, int timeoutMs = 10000);
// The visible controls of `window` (its children at any depth) whose text is wider, in the
// control's own font, than the room the control gives it: "name or class: text (needs N
// pixels, has M)" for each. Buttons, labels, group boxes and check boxes are measured;
// edits and lists, whose texts scroll, are not.
std::vector<std::string> CutOffTexts(HWND window);
// Writes a 24-bit BMP of the window as it is on screen.
void SaveScreenshot(HWND hwnd, const std::string& unixPath);

// ---- file dialogs (the save dialog of the export) ----
// The visible file dialog of a process: a dialog-class window with a file name control
// (the combo box 0x47C or the edit 0x480), or nullptr after the time-out.
HWND WaitForFileDialog(DWORD processId, int timeoutMs = 8000);
// Types the file name into the dialog's file name control, presses OK and waits until the
// dialog is gone; false when it stays (the dialog refused the name).
bool ConfirmFileDialog(HWND dialog, const std::wstring& fileName);
// Presses Cancel and waits until the dialog is gone.
bool CancelFileDialog(HWND dialog);
// Texts of the dialog's file type list (combo box 0x470), one per entry.
std::vector<std::wstring> FileDialogTypes(HWND dialog);

}  // namespace kwtest

namespace kwtest {
// ---- further top-level windows (the report preview) ----
// A visible top-level window of the process with that window class, or nullptr after the
// time-out.
HWND WaitForTopWindow(DWORD processId, const std::wstring& windowClass, int timeoutMs = 8000);
// True when the process has no visible top-level window of that class for `ms`.
bool NoTopWindowFor(DWORD processId, const std::wstring& windowClass, int ms);
}  // namespace kwtest
