// The spreadsheet export end to end: the reference host runs the plug-in under Wine with
// the reference server; the tests generate rows, press the export button, answer the save
// dialog from outside, and read back what the spreadsheet side received: the calls logged
// by the recording automation server registered as the spreadsheet application, or the
// file of the built-in writer when none is registered (checked natively afterwards by
// check_export_xlsx.py).
#include "driver.h"  // first: it brings winsock2 before windows.h

#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kwtest {
namespace {

const wchar_t kProgId[] = L"Excel.Application";
const wchar_t kRecorderClsid[] = L"{6A0F3C52-1D7B-4E0A-9B61-3C5E2F7A9D14}";

const std::string kTitle = "員工排班表";
const char* const kHeadings[12] = {"序號", "員工代號", "員工姓名", "性別",     "到職日期", "部門名稱",
                                   "職務", "日期",     "班別",     "上班時間", "下班時間", "備註"};
const std::wstring kProgress = L"輸出到Excel中：";
const std::wstring kDone = L"資料已匯出至：";

// Bounds selecting two records of the sample: B'01 on 20110823 with both times blank
// (skipped) and B0002's night shift (exported).
const wchar_t* const kTwoRecords[6] = {L"B'01", L"B0002", L"", L"", L"20110823", L"20110823"};
const char* const kExportedFields[11] = {"B0002",    "司馬美華", "W ",    "20100101", "管理處", "組長",
                                         "20110823", " N ",      "20:00", "05:00",    "夜班"};
// Bounds that select nothing.
const wchar_t* const kNoRecords[6] = {L"Z0000", L"Z0001", L"", L"", L"", L""};

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string ReadUtf8(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

void SetEnv(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

bool SetDefault(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return r == ERROR_SUCCESS;
}

// The recording server under the spreadsheet application's identifier, in the class
// registration of `root` (per user or per machine).
bool RegisterRecorder(HKEY root, const std::wstring& dllPath) {
  const std::wstring classes = L"Software\\Classes\\";
  const std::wstring clsid = classes + L"CLSID\\" + kRecorderClsid;
  return SetDefault(root, classes + kProgId + L"\\CLSID", nullptr, kRecorderClsid) &&
         SetDefault(root, clsid, nullptr, L"Recording spreadsheet server") &&
         SetDefault(root, clsid + L"\\InprocServer32", nullptr, dllPath) &&
         SetDefault(root, clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
}

void UnregisterRecorder() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\") + kProgId).c_str());
    RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\CLSID\\") + kRecorderClsid).c_str());
  }
}

bool ProgIdRegistered() {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(kProgId, &clsid));
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = RunningAppServer();
    if (!server_.available) GTEST_SKIP() << "no reference server (run under with-appserver.sh)";
    UnregisterRecorder();
    for (const wchar_t* v : {L"KW_FAKE_LOG", L"KW_FAKE_FAIL", L"KW_FAKE_HOLD_MEMBER", L"KW_FAKE_HOLD_FILE"})
      SetEnv(v, L"");
    if (ProgIdRegistered()) GTEST_SKIP() << "a spreadsheet application is registered in this prefix";
  }
  void TearDown() override { UnregisterRecorder(); }

  // Registers the recording server and has it log into the tree.
  void useRecorder(const InstallTree& tree) {
    std::string dll = EnvOr("KW_BINARY_DIR", ".") + "/tests/win_export/kwrecorder.dll";
    // Per user first; this Wine resolves identifiers from the machine's classes only, so
    // the registration falls back there (removed again after each test).
    ASSERT_TRUE(RegisterRecorder(HKEY_CURRENT_USER, WinePath(dll)));
    if (!ProgIdRegistered()) {
      UnregisterRecorder();
      ASSERT_TRUE(RegisterRecorder(HKEY_LOCAL_MACHINE, WinePath(dll)));
    }
    ASSERT_TRUE(ProgIdRegistered());
    logPath_ = tree.path(L"automation.log");
    SetEnv(L"KW_FAKE_LOG", logPath_);
  }

  // Has the recording server wait inside `member` while the returned file exists.
  static std::wstring holdInside(InstallTree& tree, const wchar_t* member) {
    tree.writeFile(L"hold", "");
    SetEnv(L"KW_FAKE_HOLD_MEMBER", member);
    SetEnv(L"KW_FAKE_HOLD_FILE", tree.path(L"hold"));
    return tree.path(L"hold");
  }
  std::vector<std::string> calls() const { return Lines(ReadUtf8(logPath_)); }
  bool recorderStarted() const { return GetFileAttributesW(logPath_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  AppServer server_;
  std::wstring logPath_;
};

// Fills the six bounds, presses the data button, confirms and closes the outcome box.
void Generate(Host& host, HWND form, const wchar_t* const bounds[6]) {
  const wchar_t* names[6] = {L"Me1a", L"me1b", L"me2a", L"me2b", L"me3a", L"me3b"};
  for (int i = 0; i < 6; ++i)
    SendMessageW(Child(form, names[i]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(bounds[i]));
  std::wstring outcome = GenerateData(host, form);
  ASSERT_NE(outcome.find(L"<no"), 0u) << Utf8(outcome);
}

// The second page, as the user reaches the export button, then the button.
void PressExport(HWND form) {
  PostKey(Child(form, L"PageControl1"), VK_RIGHT);
  Sync(form);
  ASSERT_TRUE(IsWindowVisible(Child(form, L"tsAdvancedOption")));
  PostMessageW(Child(form, L"btExportExcel"), BM_CLICK, 0, 0);
}

// Window state outside an export: Panel2 hidden, PageControl1 and the bottom buttons
// enabled, the page given active.
void ExpectIdle(HWND form, const wchar_t* activePage) {
  Sync(form);
  EXPECT_FALSE(IsWindowVisible(Child(form, L"Panel2")));
  for (const wchar_t* name : {L"PageControl1", L"btDataBring", L"btPreview", L"btDesign", L"btClose"})
    EXPECT_TRUE(IsWindowEnabled(Child(form, name))) << Utf8(name);
  EXPECT_TRUE(IsWindowVisible(Child(form, activePage))) << Utf8(activePage);
}

void ExpectRunning(HWND form) {
  EXPECT_TRUE(IsWindowVisible(Child(form, L"Panel2")));
  EXPECT_TRUE(IsWindowVisible(Child(form, L"tsBaseOption")));
  for (const wchar_t* name : {L"PageControl1", L"btDataBring", L"btPreview", L"btDesign", L"btClose"})
    EXPECT_FALSE(IsWindowEnabled(Child(form, name))) << Utf8(name);
}

void CloseWindow(Host& host, HWND form) {
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();
}

std::string Q(const std::string& s) { return "\"" + s + "\""; }

// The calls of an export whose exported records are `records` (field texts), saved as
// `file`; the range paths name the cells that made them.
std::vector<std::string> ExpectedCalls(const std::vector<std::vector<std::string>>& records,
                                       const std::string& file) {
  std::vector<std::string> c = {
      "created app",
      "app|visible|put|false",
      "app|workbooks|call|",
      "app.workbooks|add|call|",
      "app|workbooks|get|1",
      "app.workbooks(1)|Activate|call|",
      "app|Sheets|get|1",
      "app.Sheets(1)|Activate|call|",
      "app|cells|put|1,1," + Q(kTitle),
  };
  for (int i = 0; i < 12; ++i)
    c.push_back("app|cells|put|2," + std::to_string(i + 1) + "," + Q(kHeadings[i]));
  for (int col : {1, 2, 5, 11}) {
    std::string n = std::to_string(col);
    c.push_back("app|columns|get|" + n);
    c.push_back("app.columns(" + n + ")|NumberFormatLocal|put|\"@\"");
  }
  const std::string title = "app.range(app.cells(1,1),app.cells(1,12))";
  for (const char* s :
       {"app|cells|get|1,12", "app|cells|get|1,1", "app|range|get|app.cells(1,1),app.cells(1,12)"})
    c.push_back(s);
  c.push_back(title + "|Merge|call|");
  c.push_back(title + "|HorizontalAlignment|put|-4108");
  c.push_back(title + "|VerticalAlignment|put|-4108");
  c.push_back(title + "|font|call|");
  c.push_back(title + ".font|size|put|20");
  c.push_back(title + "|RowHeight|put|30");
  int row = 3;
  for (const auto& fields : records) {
    std::string r = std::to_string(row);
    c.push_back("app|cells|put|" + r + ",1," + std::to_string(row - 2));
    for (size_t n = 0; n < fields.size(); ++n)
      c.push_back("app|cells|put|" + r + "," + std::to_string(n + 2) + "," + Q(fields[n]));
    ++row;
  }
  const std::string last = "app.cells(" + std::to_string(row - 1) + ",12)";
  const std::string table = "app.range(app.cells(2,1)," + last + ")";
  c.push_back("app|cells|get|" + std::to_string(row - 1) + ",12");
  c.push_back("app|cells|get|2,1");
  c.push_back("app|range|get|app.cells(2,1)," + last);
  c.push_back(table + "|Select|call|");
  c.push_back(table + "|HorizontalAlignment|put|-4108");
  c.push_back(table + "|VerticalAlignment|put|-4108");
  c.push_back(table + "|Cells|call|");
  c.push_back(table + ".Cells|Select|call|");
  c.push_back(table + "|Borders|call|");
  c.push_back(table + ".Borders|LineStyle|put|1");
  c.push_back(table + "|Columns|call|");
  c.push_back(table + ".Columns|AutoFit|call|");
  c.push_back(table + "|RowHeight|put|20");
  c.push_back("app|ActiveWorkBook|call|");
  c.push_back("app.ActiveWorkBook|SaveAs|call|" + Q(file));
  c.push_back("app|ActiveWorkBook|call|");
  c.push_back("app.ActiveWorkBook|close|call|");
  c.push_back("app|Quit|call|");
  c.push_back("released app, live=0");
  return c;
}

void ExpectSameCalls(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    ASSERT_EQ(i < actual.size() ? actual[i] : "<missing>", i < expected.size() ? expected[i] : "<none>")
        << "call " << i;
  }
}

TEST_F(Export, AutomationCallsWindowStateAndClosingMessage) {
  InstallTree t("export-calls");
  t.copyLanguage("zh");
  useRecorder(t);
  // SaveAs waits while this file exists, so the window can be seen in mid-export.
  const std::wstring hold = holdInside(t, L"SaveAs");

  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kTwoRecords);
  PressExport(form);

  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  std::vector<std::wstring> types = FileDialogTypes(dialog);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_NE(types[0].find(L"Excel"), std::wstring::npos) << Utf8(types[0]);
  // No default extension: the name is saved as typed.
  const std::wstring file = t.path(L"book");
  ASSERT_TRUE(ConfirmFileDialog(dialog, file));

  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& line : calls())
          if (line.rfind("app.ActiveWorkBook|SaveAs", 0) == 0) return true;
        return false;
      },
      15000))
      << "no SaveAs";
  HWND panel = Child(form, L"Panel2");
  ExpectRunning(form);
  // The window's thread is held: its caption as the system keeps it, without a message.
  wchar_t caption[256] = L"";
  GetWindowTextW(panel, caption, 256);
  EXPECT_EQ(std::wstring(caption), kProgress + L"1/2") << "last progress text: exported number / all records";
  SaveScreenshot(form, EnvOr("KW_BINARY_DIR", ".") + "/tests/win_export/export-progress.bmp");
  DeleteFileW(hold.c_str());

  HWND done = host.waitForMessageBox(15000);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(MessageBoxText(done), kDone + file);
  AnswerMessageBox(done, IDOK);
  ExpectIdle(form, L"tsBaseOption");

  std::vector<std::string> record(std::begin(kExportedFields), std::end(kExportedFields));
  ExpectSameCalls(calls(), ExpectedCalls({record}, Utf8(file)));
  CloseWindow(host, form);
}

TEST_F(Export, EmptyDatasetGivesTitleAndHeadingsWithTheTableOnRowTwo) {
  InstallTree t("export-empty");
  t.copyLanguage("zh");
  useRecorder(t);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kNoRecords);
  const std::wstring before = TextOf(Child(form, L"Panel2"));
  PressExport(form);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  const std::wstring file = t.path(L"empty.xls");
  ASSERT_TRUE(ConfirmFileDialog(dialog, file));
  HWND done = host.waitForMessageBox(15000);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(MessageBoxText(done), kDone + file);
  AnswerMessageBox(done, IDOK);
  EXPECT_EQ(TextOf(Child(form, L"Panel2")), before) << "no record, no progress text";
  ExpectIdle(form, L"tsBaseOption");
  ExpectSameCalls(calls(), ExpectedCalls({}, Utf8(file)));
  CloseWindow(host, form);
}

TEST_F(Export, FailingSaveAbandonsTheWorkbookAndRestoresTheWindow) {
  InstallTree t("export-fail");
  t.copyLanguage("zh");
  useRecorder(t);
  SetEnv(L"KW_FAKE_FAIL", L"SaveAs");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kTwoRecords);
  PressExport(form);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  const std::wstring file = t.path(L"fail.xls");
  ASSERT_TRUE(ConfirmFileDialog(dialog, file));

  HWND error = host.waitForMessageBox(15000);
  ASSERT_NE(error, nullptr);
  std::wstring text = MessageBoxText(error);
  EXPECT_NE(text.find(L"SaveAs"), std::wstring::npos) << Utf8(text);
  EXPECT_NE(text.find(L"The recording server refuses this call"), std::wstring::npos) << Utf8(text);
  AnswerMessageBox(error, IDOK);
  EXPECT_EQ(host.waitForMessageBox(500), nullptr) << "no closing message after a failure";
  ExpectIdle(form, L"tsBaseOption");

  std::vector<std::string> log = calls();
  ASSERT_GE(log.size(), 5u);
  std::vector<std::string> tail(log.end() - 5, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "app.ActiveWorkBook|SaveAs|call|" + Q(Utf8(file)),
                      "app|ActiveWorkBook|call|",
                      "app.ActiveWorkBook|Close|call|SaveChanges:=false",
                      "app|Quit|call|",
                      "released app, live=0",
                  }));
  CloseWindow(host, form);
}

TEST_F(Export, NothingStartsWithoutDataOrWhenTheDialogIsCancelled) {
  InstallTree t("export-nothing");
  t.copyLanguage("zh");
  useRecorder(t);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();

  // No data generated yet: no dialog at all.
  PressExport(form);
  Sync(form);
  EXPECT_EQ(WaitForFileDialog(host.processId(), 1000), nullptr);
  EXPECT_EQ(host.waitForMessageBox(200), nullptr);

  // Data, but the dialog cancelled: no spreadsheet application, no message, the page
  // unchanged. (A name of blanks cannot come from this dialog: it joins what is typed to
  // its folder.)
  Generate(host, form, kTwoRecords);
  PostKey(Child(form, L"PageControl1"), VK_RIGHT);
  PostMessageW(Child(form, L"btExportExcel"), BM_CLICK, 0, 0);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(CancelFileDialog(dialog));
  Sync(form);
  EXPECT_EQ(host.waitForMessageBox(500), nullptr);
  EXPECT_FALSE(recorderStarted()) << "the spreadsheet application was started";
  ExpectIdle(form, L"tsAdvancedOption");
  CloseWindow(host, form);
}

// A registered spreadsheet application that cannot be started: the standard error box,
// before anything of the window changed.
TEST_F(Export, ServerThatCannotStartReportsBeforeTheWindowChanges) {
  InstallTree t("export-nostart");
  t.copyLanguage("zh");
  ASSERT_TRUE(RegisterRecorder(HKEY_LOCAL_MACHINE, t.path(L"missing.dll")));
  ASSERT_TRUE(ProgIdRegistered());
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kTwoRecords);
  const std::wstring before = TextOf(Child(form, L"Panel2"));
  PressExport(form);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ConfirmFileDialog(dialog, t.path(L"never.xls")));
  HWND error = host.waitForMessageBox(15000);
  ASSERT_NE(error, nullptr);
  std::wstring text = MessageBoxText(error);
  EXPECT_NE(text.find(L"Excel.Application"), std::wstring::npos) << Utf8(text);
  AnswerMessageBox(error, IDOK);
  EXPECT_EQ(host.waitForMessageBox(500), nullptr);
  ExpectIdle(form, L"tsAdvancedOption");
  EXPECT_EQ(TextOf(Child(form, L"Panel2")), before);
  CloseWindow(host, form);
}

// A quit request while the export processes its messages: the workbook is closed unsaved,
// the application told to quit, everything released, and nothing reported.
TEST_F(Export, QuitRequestDuringTheExportAbandonsItQuietly) {
  InstallTree t("export-quit");
  t.copyLanguage("zh");
  useRecorder(t);
  // The title's row height comes just before the records; the quit request is posted there.
  const std::wstring hold = holdInside(t, L"RowHeight");

  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kTwoRecords);
  PressExport(form);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ConfirmFileDialog(dialog, t.path(L"quit.xls")));
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& line : calls())
          if (line.find("|RowHeight|") != std::string::npos) return true;
        return false;
      },
      15000));
  PostThreadMessageW(GetWindowThreadProcessId(form, nullptr), WM_QUIT, 0, 0);
  DeleteFileW(hold.c_str());

  EXPECT_NE(host.wait(), -1) << "the run ends";
  std::vector<std::string> log = calls();
  for (const std::string& line : log) EXPECT_EQ(line.find("SaveAs"), std::string::npos) << line;
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"app|ActiveWorkBook|call|",
                                      "app.ActiveWorkBook|Close|call|SaveChanges:=false", "app|Quit|call|",
                                      "released app, live=0"}));
}

// Esc pressed while the rows are written: the workbook is closed unsaved, the window says
// so and comes back.
TEST_F(Export, EscapeCancelsTheExportWithoutSaving) {
  InstallTree t("export-escape");
  t.copyLanguage("zh");
  useRecorder(t);
  const std::wstring hold = holdInside(t, L"RowHeight");

  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kTwoRecords);
  PressExport(form);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ConfirmFileDialog(dialog, t.path(L"escape.xls")));
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& line : calls())
          if (line.find("|RowHeight|") != std::string::npos) return true;
        return false;
      },
      15000));
  PostMessageW(form, WM_KEYDOWN, VK_ESCAPE, 0);
  DeleteFileW(hold.c_str());

  HWND box = host.waitForMessageBox(15000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(MessageBoxText(box), L"匯出已取消，未寫入任何檔案。");  // ExportCancelled of the installed set
  AnswerMessageBox(box, IDOK);
  ExpectIdle(form, L"tsBaseOption");
  std::vector<std::string> log = calls();
  for (const std::string& line : log) EXPECT_EQ(line.find("SaveAs"), std::string::npos) << line;
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"app|ActiveWorkBook|call|",
                                      "app.ActiveWorkBook|Close|call|SaveChanges:=false", "app|Quit|call|",
                                      "released app, live=0"}));
  CloseWindow(host, form);
}

// The built-in writer, for a machine without the spreadsheet application: the dialog
// offers its type and extension; check_export_xlsx.py reads the file back.
TEST_F(Export, BuiltInWriterSavesWhereTheDialogSaid) {
  InstallTree t("export-builtin");
  t.copyLanguage("zh");
  const std::string outDir = EnvOr("KW_BINARY_DIR", ".") + "/tests/win_export/out";
  CreateDirectoryW(WinePath(outDir).c_str(), nullptr);
  const std::wstring base = WinePath(outDir + "/builtin");
  DeleteFileW((base + L".xlsx").c_str());

  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  Generate(host, form, kTwoRecords);
  PressExport(form);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  std::vector<std::wstring> types = FileDialogTypes(dialog);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_NE(types[0].find(L"Excel"), std::wstring::npos) << Utf8(types[0]);
  ASSERT_TRUE(ConfirmFileDialog(dialog, base));

  HWND done = host.waitForMessageBox(15000);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(MessageBoxText(done), kDone + base + L".xlsx") << "the default extension added";
  AnswerMessageBox(done, IDOK);
  ExpectIdle(form, L"tsBaseOption");
  EXPECT_NE(GetFileAttributesW((base + L".xlsx").c_str()), INVALID_FILE_ATTRIBUTES);
  CloseWindow(host, form);
}

}  // namespace
}  // namespace kwtest
