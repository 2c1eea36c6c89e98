// The demo's walk-through for machines without a display: starts the reference host on an
// installation tree, uses the condition window as a person would, and takes a screenshot
// at each step.
//   kwdemo ROOT_WINDOWS_PATH SCREENSHOT_DIR_UNIX [host arguments...]
#include <cstdio>
#include <string>

#include "driver.h"

using namespace kwtest;

namespace {

std::string g_shots;
int g_step = 0;

void Shot(HWND window, const char* name) {
  Sleep(300);
  char file[64];
  snprintf(file, sizeof file, "%02d-%s.bmp", ++g_step, name);
  SaveScreenshot(window, g_shots + "/" + file);
  printf("demo: screenshot %s\n", file);
}

// Answers the message box that the last action opened, after a screenshot of it.
std::wstring Answer(const Host& host, int button, const char* shot) {
  HWND box = host.waitForMessageBox(20000);
  if (!box) return L"";
  std::wstring text = MessageBoxText(box);
  Shot(GetDesktopWindow(), shot);
  AnswerMessageBox(box, button);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: kwdemo TREE SHOTS [host arguments]\n");
    return 2;
  }
  InstallTreeAt tree(argv[1]);
  g_shots = Utf8(argv[2]);
  std::wstring args;
  for (int i = 3; i < argc; ++i) args += std::wstring(L"\"") + argv[i] + L"\" ";
  Host host(tree, args);
  HWND form = host.waitForForm(30000);
  if (!form) {
    fprintf(stderr, "demo: the condition window did not open; host log:\n%s\n", host.log().c_str());
    return 1;
  }
  Shot(form, "condition-window");

  // A range of employees and dates, then the data button.
  SendMessageW(Child(form, L"Me1a"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"A0001"));
  SendMessageW(Child(form, L"me1b"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"A0012"));
  Shot(form, "ranges");

  // The lookup picker for the first bound (the current value is preselected), and the
  // calendar for the end of the date range (today is preselected).
  PostMessageW(Child(form, L"SpeedButton1"), BM_CLICK, 0, 0);
  if (HWND lookup = host.waitForMessageBox(15000)) {
    Sleep(800);
    Shot(GetDesktopWindow(), "lookup-picker");
    AnswerMessageBox(lookup, IDOK);
  }
  PostMessageW(Child(form, L"SpeedButton6"), BM_CLICK, 0, 0);
  if (HWND calendar = host.waitForMessageBox(15000)) {
    Sleep(500);
    Shot(GetDesktopWindow(), "date-picker");
    AnswerMessageBox(calendar, IDOK);
  }
  Sync(form);
  Shot(form, "ranges-picked");
  PostMessageW(Child(form, L"btDataBring"), BM_CLICK, 0, 0);
  Answer(host, IDYES, "confirm-generate");
  std::wstring outcome = Answer(host, IDOK, "data-generated");
  printf("demo: data generation says: %s\n", Utf8(outcome).c_str());

  // The print preview of the generated rows: first page, then the next one.
  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  HWND preview = nullptr;
  WaitFor([&] { return (preview = FindWindowW(L"TReportPreview", nullptr)) && IsWindowVisible(preview); },
          30000);
  if (preview) {
    Sleep(1500);
    Shot(preview, "preview-page1");
    PostKey(Child(preview, L"PreviewPages"), VK_NEXT);
    Sleep(800);
    Shot(preview, "preview-page2");
    PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
    WaitFor([&] { return !IsWindow(preview) || !IsWindowVisible(preview); }, 10000);
  } else {
    printf("demo: the preview did not open\n");
  }

  // The export from the second page, under a name in the installation tree's folder.
  PostKey(Child(form, L"PageControl1"), VK_RIGHT);
  Sync(form);
  Shot(form, "advanced-page");
  PostMessageW(Child(form, L"btExportExcel"), BM_CLICK, 0, 0);
  if (HWND dialog = WaitForFileDialog(host.processId(), 15000)) {
    Sleep(500);
    Shot(GetDesktopWindow(), "save-dialog");
    ConfirmFileDialog(dialog, tree.path(L"shift-report.xlsx"));
    std::wstring done = Answer(host, IDOK, "export-done");
    printf("demo: export says: %s\n", Utf8(done).c_str());
  } else {
    printf("demo: the save dialog did not open\n");
  }

  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  return host.wait(20000);
}
