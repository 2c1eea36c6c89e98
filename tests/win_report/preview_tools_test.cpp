// The preview's export, outline and kept settings end to end: the reference host runs the
// plug-in under Wine against the reference server; the tests press the preview's buttons
// and read back the files written and the user's registry key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"

#include <winspool.h>

namespace kwtest {
namespace {

const wchar_t kPreviewClass[] = L"TReportPreview";
const wchar_t kSettingsKey[] = L"Software\\KWTD08\\Preview";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

// A fresh folder under the build tree for the files of one test.
std::string OutputFolder(const std::string& name) {
  const char* bin = std::getenv("KW_BINARY_DIR");
  std::string dir = std::string(bin ? bin : "/tmp") + "/preview-" + name;
  CreateDirectoryW(WinePath(dir).c_str(), nullptr);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((WinePath(dir) + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do DeleteFileW((WinePath(dir) + L"\\" + fd.cFileName).c_str());
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  return dir;
}

std::wstring Setting(const wchar_t* name);

// The setting once the closing preview has written it (after its window is gone).
std::wstring SettingAfterClose(const wchar_t* name, const std::wstring& expected) {
  WaitFor([&] { return Setting(name) == expected; }, 5000);
  return Setting(name);
}

std::wstring Setting(const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return L"(none)";
  return buf;
}

class PreviewTools : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = RunningAppServer();
    if (!server_.available) GTEST_SKIP() << "no reference server (run under with-appserver.sh)";
    // Every test starts as a user who never opened the preview.
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  }
  // And leaves none for the other tests of the prefix, which expect a first preview.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey); }

  // The host with the condition window's data generated for the seven shift rows of B0002
  // (five pages, seven groups).
  HWND start(InstallTree& t, std::unique_ptr<Host>& host, const std::string& language = "zh") {
    t.copyLanguage(language);
    WriteClientSettings(t, server_.port, server_.guid);
    host = std::make_unique<Host>(t, L"");
    HWND form = host->waitForForm();
    if (!form) return nullptr;
    SetFirstRange(form, L"B0002", L"B0002");
    std::wstring outcome = GenerateData(*host, form);
    if (language == "zh" ? outcome != L"報表資料已產生完成！" : outcome.rfind(L"<no ", 0) == 0) return nullptr;
    return form;
  }

  HWND openPreview(Host& host, HWND form) {
    PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
    HWND preview = WaitForTopWindow(host.processId(), kPreviewClass, 20000);
    if (preview) Sync(preview);
    return preview;
  }

  // Also after a print run, which holds the preview until the last page is out.
  void closePreview(Host& host, HWND preview) {
    PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(preview); }, 60000));
  }

  void closeHost(Host& host, HWND form) {
    PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
    EXPECT_EQ(host.wait(), 0) << host.log();
  }

  // Presses a button of the preview that ends in the message of a finished export and
  // returns that message.
  std::wstring exportMessage(Host& host) {
    HWND box = host.waitForMessageBox(60000);
    if (!box) return L"(no message)";
    std::wstring text = MessageBoxText(box);
    AnswerMessageBox(box, IDOK);
    return text;
  }

  AppServer server_;
};

TEST_F(PreviewTools, ExportDialogWritesEachFormatAndQuickExportRepeatsTheLast) {
  InstallTree t("export");
  std::unique_ptr<Host> host;
  HWND form = start(t, host);
  ASSERT_NE(form, nullptr) << (host ? host->log() : "");
  HWND preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  std::string dir = OutputFolder("export");

  struct Case {
    int index;  // in the dialog's list
    const char* file;
    std::vector<const char*> written;
    std::string starts;
  } cases[] = {
      {0, "r.pdf", {"r.pdf"}, "%PDF-"},
      {1, "r.xlsx", {"r.xlsx"}, "PK"},
      {2, "r.png", {"r-1.png", "r-2.png", "r-3.png", "r-4.png", "r-5.png"}, "\x89PNG"},
      {3, "r", {"r.txt"}, "\xEF\xBB\xBF"},  // the extension follows the format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PostMessageW(Child(preview, L"btExport"), BM_CLICK, 0, 0);
    HWND dialog = WaitForTopWindow(host->processId(), L"TExportDialog", 10000);
    ASSERT_NE(dialog, nullptr) << host->log();
    SendMessageW(Child(dialog, L"lbExportFormat"), LB_SETCURSEL, static_cast<WPARAM>(c.index), 0);
    std::wstring path = WinePath(dir + "/" + c.file);
    SendMessageW(Child(dialog, L"edExportFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(Child(dialog, L"btExportOk"), BM_CLICK, 0, 0);
    std::wstring message = exportMessage(*host);
    EXPECT_NE(message.find(WinePath(dir + "/" + c.written.front())), std::wstring::npos) << Utf8(message);
    for (const char* f : c.written) EXPECT_TRUE(Exists(dir + "/" + f)) << f;
    EXPECT_EQ(ReadFile(dir + "/" + c.written.front()).rfind(c.starts, 0), 0u);
  }
  EXPECT_GT(ReadFile(dir + "/r.txt").size(), 100u) << "the pages' texts";
  std::string pdf = ReadFile(dir + "/r.pdf");
  EXPECT_NE(pdf.find("/FontFile2"), std::string::npos) << "the font is embedded";

  // Quick export: the last format (text) into the last folder under a name not yet used.
  PostMessageW(Child(preview, L"btQuickExport"), BM_CLICK, 0, 0);
  std::wstring first = exportMessage(*host);
  PostMessageW(Child(preview, L"btQuickExport"), BM_CLICK, 0, 0);
  std::wstring second = exportMessage(*host);
  EXPECT_NE(first.find(L".txt"), std::wstring::npos) << Utf8(first);
  EXPECT_NE(second.find(L" (2).txt"), std::wstring::npos) << Utf8(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(NoTopWindowFor(host->processId(), L"TExportDialog", 300), true) << "no dialog for quick export";

  // A cancelled dialog writes nothing and keeps the last choice.
  PostMessageW(Child(preview, L"btExport"), BM_CLICK, 0, 0);
  HWND dialog = WaitForTopWindow(host->processId(), L"TExportDialog", 10000);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(SendMessageW(Child(dialog, L"lbExportFormat"), LB_GETCURSEL, 0, 0), 3)
      << "opens on the last format";
  EXPECT_NE(TextOf(Child(dialog, L"edExportFile")).find(WinePath(dir)), std::wstring::npos)
      << "in the last folder";
  PostMessageW(Child(dialog, L"btExportCancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }));
  EXPECT_EQ(host->waitForMessageBox(500), nullptr);

  closePreview(*host, preview);
  EXPECT_EQ(SettingAfterClose(L"ExportFormat", L"txt"), L"txt");
  EXPECT_EQ(Setting(L"ExportFolder"), WinePath(dir));
  closeHost(*host, form);
}

TEST_F(PreviewTools, OutlineListsTheGroupsAndJumpsToTheirPages) {
  InstallTree t("outline");
  std::unique_ptr<Host> host;
  HWND form = start(t, host);
  ASSERT_NE(form, nullptr) << (host ? host->log() : "");
  HWND preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  HWND list = Child(preview, L"lbOutline");
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(IsWindowVisible(list)) << "hidden until asked for";
  PostMessageW(Child(preview, L"btOutline"), BM_CLICK, 0, 0);
  Sync(preview);
  EXPECT_TRUE(IsWindowVisible(list));

  // Seven rows on seven dates: seven group headers, on the pages worked out in
  // preview_test.cpp: one group per page.
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 7);
  const int pages[] = {1, 2, 3, 4, 5, 6, 7};
  for (int i : {6, 2, 0, 5, 3}) {
    SCOPED_TRACE(i);
    EXPECT_GT(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0), 0) << "the group's value";
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    SendMessageW(preview, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    Sync(preview);
    EXPECT_EQ(TextOf(Child(preview, L"edPage")), std::to_wstring(pages[i]));
  }
  Sync(preview);
  const char* bin = std::getenv("KW_BINARY_DIR");
  if (bin) {
    std::string dir = std::string(bin) + "/screenshots";
    CreateDirectoryW(WinePath(dir).c_str(), nullptr);
    SaveScreenshot(preview, dir + "/preview-outline.bmp");
  }

  // The thumbnails in the same panel.
  HWND tabs = Child(preview, L"tsPreviewPanel");
  ASSERT_NE(tabs, nullptr);
  // The second tab is clicked (a tab's rectangle cannot be asked across processes): along
  // the strip until the thumbnails show.
  HWND thumbs = Child(preview, L"PreviewThumbnails");
  ASSERT_NE(thumbs, nullptr);
  for (int x = 8; x < 220 && !IsWindowVisible(thumbs); x += 12) {
    PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
    PostMessageW(tabs, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
    Sync(preview);
  }
  ASSERT_TRUE(IsWindowVisible(thumbs));
  EXPECT_FALSE(IsWindowVisible(list));
  // Back to the first page (the thumbnails follow it to their top), then a click on the
  // second thumbnail: at the thumbnails' width a page is about 250 pixels high.
  PostKey(Child(preview, L"PreviewPages"), VK_HOME);
  Sync(preview);
  EXPECT_EQ(TextOf(Child(preview, L"edPage")), L"1");
  PostMessageW(thumbs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 330));
  Sync(preview);
  EXPECT_EQ(TextOf(Child(preview, L"edPage")), L"2");
  if (bin) SaveScreenshot(preview, std::string(bin) + "/screenshots/preview-thumbnails.bmp");
  closePreview(*host, preview);
  EXPECT_EQ(SettingAfterClose(L"Outline", L"1"), L"1");
  closeHost(*host, form);
}

TEST_F(PreviewTools, SettingsSurviveClosingAndReopening) {
  InstallTree t("settings");
  std::unique_ptr<Host> host;
  HWND form = start(t, host);
  ASSERT_NE(form, nullptr) << (host ? host->log() : "");
  HWND preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  EXPECT_NE(TextOf(preview).find(L"100%"), std::wstring::npos);
  PostMessageW(Child(preview, L"btZoomIn"), BM_CLICK, 0, 0);
  PostMessageW(Child(preview, L"btOutline"), BM_CLICK, 0, 0);
  Sync(preview);
  EXPECT_NE(TextOf(preview).find(L"125%"), std::wstring::npos) << Utf8(TextOf(preview));
  SetWindowPos(preview, nullptr, 30, 40, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
  Sync(preview);
  closePreview(*host, preview);
  EXPECT_EQ(SettingAfterClose(L"Zoom", L"125"), L"125");
  EXPECT_EQ(Setting(L"Width"), L"700");

  preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  EXPECT_NE(TextOf(preview).find(L"125%"), std::wstring::npos) << Utf8(TextOf(preview));
  EXPECT_TRUE(IsWindowVisible(Child(preview, L"lbOutline")));
  RECT r;
  GetWindowRect(preview, &r);
  EXPECT_EQ(r.right - r.left, 700);
  EXPECT_EQ(r.bottom - r.top, 500);
  closePreview(*host, preview);
  closeHost(*host, form);
}

// The PDF files in a folder (full paths).
std::vector<std::string> PdfFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (dir.empty()) return files;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((WinePath(dir) + L"\\*.pdf").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return files;
  do files.push_back(dir + "/" + Utf8(fd.cFileName));
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return files;
}

// The first page's media box of a PDF: width and height in points.
bool FirstMediaBox(const std::string& pdf, double* w, double* h) {
  std::size_t at = pdf.find("/MediaBox [0 0 ");
  if (at == std::string::npos) return false;
  std::istringstream in(pdf.substr(at + 15, 40));
  return static_cast<bool>(in >> *w >> *h);
}

TEST_F(PreviewTools, LandscapeChosenInSetupGivesLandscapePages) {
  wchar_t printer[256];
  DWORD size = 256;
  if (!GetDefaultPrinterW(printer, &size)) GTEST_SKIP() << "no default printer for the page setup";
  InstallTree t("landscape");
  std::unique_ptr<Host> host;
  HWND form = start(t, host);
  ASSERT_NE(form, nullptr) << (host ? host->log() : "");
  HWND preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();

  PostMessageW(Child(preview, L"btPageSetup"), BM_CLICK, 0, 0);
  HWND dialog = host->waitForMessageBox(15000);  // the page setup dialog is a dialog-class window
  ASSERT_NE(dialog, nullptr) << "the page setup dialog opens";
  Sync(preview);
  HWND landscape = GetDlgItem(dialog, 0x421);  // the orientation's second radio button
  ASSERT_NE(landscape, nullptr);
  SendMessageW(landscape, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(landscape, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 15000));
  Sync(preview);
  // One group per page on either sheet: the count stays, the pages' shape is checked below.

  // The pages as the printer and every export get them.
  std::string dir = OutputFolder("landscape");
  PostMessageW(Child(preview, L"btExport"), BM_CLICK, 0, 0);
  HWND exportDialog = WaitForTopWindow(host->processId(), L"TExportDialog", 10000);
  ASSERT_NE(exportDialog, nullptr);
  SendMessageW(Child(exportDialog, L"lbExportFormat"), LB_SETCURSEL, 0, 0);
  std::wstring path = WinePath(dir + "/landscape.pdf");
  SendMessageW(Child(exportDialog, L"edExportFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(Child(exportDialog, L"btExportOk"), BM_CLICK, 0, 0);
  exportMessage(*host);
  double w = 0, h = 0;
  ASSERT_TRUE(FirstMediaBox(ReadFile(dir + "/landscape.pdf"), &w, &h));
  EXPECT_GT(w, h) << w << " x " << h;

  // Printed: the PDF printer's file of the job has landscape pages too.
  const char* printDir = std::getenv("KW_PRINT_DIR");
  std::vector<std::string> before = PdfFiles(printDir ? printDir : "");
  if (printDir && *printDir) {
    PostMessageW(Child(preview, L"btPrint"), BM_CLICK, 0, 0);
    HWND print = host->waitForMessageBox(15000);
    ASSERT_NE(print, nullptr) << "the print dialog opens";
    Sync(preview);
    ASSERT_TRUE(WaitFor([&] {
      HWND printers = GetDlgItem(print, 0x473);
      return printers && SendMessageW(printers, CB_GETCOUNT, 0, 0) > 0;
    })) << "the print dialog lists the printers";
    PostMessageW(print, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(print) || !IsWindowVisible(print); }, 15000));
  }
  closePreview(*host, preview);
  closeHost(*host, form);
  if (!printDir || !*printDir) return;
  std::string printed;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& f : PdfFiles(printDir))
          if (std::find(before.begin(), before.end(), f) == before.end()) printed = f;
        return !printed.empty();
      },
      60000))
      << "a printed PDF appears in " << printDir;
  // The queue writes the file while the job runs: its pages once it is complete.
  std::string bytes;
  WaitFor([&] { return (bytes = ReadFile(printed)).find("%%EOF") != std::string::npos; }, 30000);
  ASSERT_TRUE(FirstMediaBox(bytes, &w, &h)) << printed;
  // The printer's queue writes a landscape page as an upright sheet turned by 90 degrees.
  bool turned = bytes.find("/Rotate 90") != std::string::npos ||
                bytes.find("/Rotate 270") != std::string::npos;
  EXPECT_TRUE(turned ? h > w : w > h) << "printed " << w << " x " << h << (turned ? ", turned" : "");
}

// A text changed on a prepared page goes to the export (and so to print), not to the
// template: the next preview prepares the old text again.
TEST_F(PreviewTools, EditingAFoundTextChangesTheExportNotTheTemplate) {
  InstallTree t("edit");
  std::unique_ptr<Host> host;
  HWND form = start(t, host);
  ASSERT_NE(form, nullptr) << (host ? host->log() : "");
  HWND preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  SendMessageW(Child(preview, L"edFind"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"MYDID007"));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  Sync(preview);
  ASSERT_EQ(host->waitForMessageBox(500), nullptr) << "the text is on the pages";
  PostKey(Child(preview, L"PreviewPages"), VK_F2);
  HWND dialog = WaitForTopWindow(host->processId(), L"TEditTextDialog", 10000);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(TextOf(Child(dialog, L"edObjectText")), L"MYDID007");
  SendMessageW(Child(dialog, L"edObjectText"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"EDITED-TEXT"));
  PostMessageW(Child(dialog, L"btEditOk"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }));
  Sync(preview);

  std::string dir = OutputFolder("edit");
  PostMessageW(Child(preview, L"btExport"), BM_CLICK, 0, 0);
  HWND exportDialog = WaitForTopWindow(host->processId(), L"TExportDialog", 10000);
  ASSERT_NE(exportDialog, nullptr);
  SendMessageW(Child(exportDialog, L"lbExportFormat"), LB_SETCURSEL, 3, 0);
  std::wstring path = WinePath(dir + "/edited.txt");
  SendMessageW(Child(exportDialog, L"edExportFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(Child(exportDialog, L"btExportOk"), BM_CLICK, 0, 0);
  exportMessage(*host);
  EXPECT_NE(ReadFile(dir + "/edited.txt").find("EDITED-TEXT"), std::string::npos);
  closePreview(*host, preview);

  preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  SendMessageW(Child(preview, L"edFind"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"EDITED-TEXT"));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  HWND box = host->waitForMessageBox();
  ASSERT_NE(box, nullptr) << "the template kept its text";
  AnswerMessageBox(box, IDOK);
  closePreview(*host, preview);
  closeHost(*host, form);
}

// The export dialog in either language set, with a screenshot of each: the dialogs take the
// set's face (a Chinese one for the Chinese set; Tahoma has no Chinese glyphs). A font handle
// cannot be read across processes, so the face shows in the screenshots.
TEST_F(PreviewTools, ExportDialogInEitherLanguage) {
  struct Case {
    const char* language;
    const wchar_t* ok;  // the export button's text in the set
  } cases[] = {{"zh", L"匯出"}, {"en", L"Export"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    InstallTree t(std::string("dialog-") + c.language);
    std::unique_ptr<Host> host;
    HWND form = start(t, host, c.language);
    ASSERT_NE(form, nullptr) << (host ? host->log() : "");
    HWND preview = openPreview(*host, form);
    ASSERT_NE(preview, nullptr) << host->log();
    PostMessageW(Child(preview, L"btExport"), BM_CLICK, 0, 0);
    HWND dialog = WaitForTopWindow(host->processId(), L"TExportDialog", 10000);
    ASSERT_NE(dialog, nullptr);
    Sync(dialog);
    EXPECT_EQ(TextOf(Child(dialog, L"btExportOk")), c.ok);
    if (const char* bin = std::getenv("KW_BINARY_DIR")) {
      std::string dir = std::string(bin) + "/screenshots";
      CreateDirectoryW(WinePath(dir).c_str(), nullptr);
      SaveScreenshot(dialog, dir + "/export-dialog-" + c.language + ".bmp");
    }
    PostMessageW(Child(dialog, L"btExportCancel"), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }));
    closePreview(*host, preview);
    closeHost(*host, form);
  }
}

// A new paper lays the pages out anew, which loses the texts edited on them: the preview
// asks first, and No keeps the old pages with the edits.
TEST_F(PreviewTools, NewPaperAsksBeforeItDropsEditedTexts) {
  wchar_t printer[256];
  DWORD size = 256;
  if (!GetDefaultPrinterW(printer, &size)) GTEST_SKIP() << "no default printer for the page setup";
  InstallTree t("edit-paper");
  std::unique_ptr<Host> host;
  HWND form = start(t, host);
  ASSERT_NE(form, nullptr) << (host ? host->log() : "");
  HWND preview = openPreview(*host, form);
  ASSERT_NE(preview, nullptr) << host->log();
  SendMessageW(Child(preview, L"edFind"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"MYDID007"));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  Sync(preview);
  PostKey(Child(preview, L"PreviewPages"), VK_F2);
  HWND edit = WaitForTopWindow(host->processId(), L"TEditTextDialog", 10000);
  ASSERT_NE(edit, nullptr);
  SendMessageW(Child(edit, L"edObjectText"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"EDITED-TEXT"));
  PostMessageW(Child(edit, L"btEditOk"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(edit); }));
  Sync(preview);

  std::string dir = OutputFolder("edit-paper");
  // Landscape in the page setup, then the answer to the question; the pages as a PDF.
  auto landscapeThen = [&](int answer, const std::string& file) {
    PostMessageW(Child(preview, L"btPageSetup"), BM_CLICK, 0, 0);
    HWND setup = host->waitForMessageBox(15000);
    ASSERT_NE(setup, nullptr) << "the page setup dialog opens";
    Sync(preview);
    HWND landscape = GetDlgItem(setup, 0x421);
    ASSERT_NE(landscape, nullptr);
    SendMessageW(landscape, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(landscape, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    PostMessageW(setup, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(setup) || !IsWindowVisible(setup); }, 15000));
    HWND question = host->waitForMessageBox(15000);
    ASSERT_NE(question, nullptr) << "the preview asks before it drops the edits";
    EXPECT_NE(MessageBoxText(question).find(L"遺失"), std::wstring::npos) << Utf8(MessageBoxText(question));
    AnswerMessageBox(question, answer);
    Sync(preview);
    PostMessageW(Child(preview, L"btExport"), BM_CLICK, 0, 0);
    HWND exportDialog = WaitForTopWindow(host->processId(), L"TExportDialog", 10000);
    ASSERT_NE(exportDialog, nullptr);
    SendMessageW(Child(exportDialog, L"lbExportFormat"), LB_SETCURSEL, 3, 0);
    std::wstring path = WinePath(dir + "/" + file);
    SendMessageW(Child(exportDialog, L"edExportFile"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(Child(exportDialog, L"btExportOk"), BM_CLICK, 0, 0);
    exportMessage(*host);
  };
  landscapeThen(IDNO, "kept.txt");
  EXPECT_NE(ReadFile(dir + "/kept.txt").find("EDITED-TEXT"), std::string::npos) << "No keeps the edits";
  landscapeThen(IDYES, "anew.txt");
  std::string anew = ReadFile(dir + "/anew.txt");
  EXPECT_FALSE(anew.empty());
  EXPECT_EQ(anew.find("EDITED-TEXT"), std::string::npos) << "Yes lays the pages out anew";

  // Pages laid out anew carry no edits: the next paper asks nothing.
  PostMessageW(Child(preview, L"btPageSetup"), BM_CLICK, 0, 0);
  HWND setup = host->waitForMessageBox(15000);
  ASSERT_NE(setup, nullptr);
  Sync(preview);
  PostMessageW(setup, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(setup) || !IsWindowVisible(setup); }, 15000));
  EXPECT_EQ(host->waitForMessageBox(1500), nullptr);
  closePreview(*host, preview);
  closeHost(*host, form);
}

}  // namespace
}  // namespace kwtest
