// The condition window's spreadsheet export: the save dialog, COM for the time of one
// export, the target (the spreadsheet application by automation, or the built-in writer
// where none is registered), and the window around the export.
#include <windows.h>
#include <commdlg.h>
#include <objbase.h>

#include <memory>
#include <new>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "data/export_source.h"
#include "mainwindow/main_form.h"
#include "output/automation_win.h"
#include "output/export.h"
#include "output/xlsx_writer.h"
#include "server/dm_unit.h"
#include "session/lang.h"
#include "ui/win/app.h"

namespace kw {

namespace {

// Raised from the message processing of an export when the application has been told to
// terminate: the export stops as after a failure, but nothing is reported.
struct ExportStopped {};

// Room for long paths; the dialog's result never exceeds it.
constexpr DWORD kFileNameChars = 32768;

// Takes an Esc key press waiting for `window` or one of its controls, before the message
// processing would hand it to them.
bool TakeEscape(HWND window) {
  MSG m;
  if (!PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE)) return false;
  if (m.wParam != VK_ESCAPE || (m.hwnd != window && !IsChild(window, m.hwnd))) return false;
  PeekMessageW(&m, m.hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
  return true;
}

}  // namespace

std::string TfrmMain::executeSaveDialog(bool builtIn) {
  std::vector<wchar_t> buffer(kFileNameChars, L'\0');
  // Filters are pairs of texts, each ending in a null, the list in a second one.
  static const wchar_t kAutomationFilter[] = L"Excel\0*.xls\0";
  static const wchar_t kBuiltInFilter[] = L"Excel\0*.xlsx\0";
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = handle();
  ofn.lpstrFilter = builtIn ? kBuiltInFilter : kAutomationFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kFileNameChars;
  ofn.lpstrDefExt = builtIn ? L"xlsx" : nullptr;
  const std::wstring title = ui::Wide(UiText("ExportSaveTitle", "Export to Excel"));
  ofn.lpstrTitle = title.c_str();
  // Replacing an existing file is left to the saving side; the host's current folder is
  // not changed by browsing.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  ui::ActivationScope scope;
  if (!GetSaveFileNameW(&ofn)) return {};
  return ui::Narrow(buffer.data());
}

void TfrmMain::setExportRunning(bool running) {
  if (running) {
    Panel2->setVisible(true);
    // Above the range boxes that share its page, so that the progress text is readable.
    SetWindowPos(Panel2->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PageControl1->setActivePage(tsBaseOption);
  } else {
    Panel2->setVisible(false);
  }
  // The bottom buttons too: a data generation meanwhile would reload cdsResu1 under the
  // running export, and closing would release it.
  for (ui::Control* c : std::vector<ui::Control*>{PageControl1, btDataBring, btPreview, btDesign, btClose})
    c->setEnabled(!running);
  // The focus leaves the controls that are disabled meanwhile, and comes back to the tabs.
  if (running) SetFocus(handle());
  else if (GetActiveWindow() == handle()) PageControl1->setFocus();
}

void TfrmMain::btExportExcelClick() {
  if (!DM || !DM->cdsResu1->active()) return;

  const bool builtIn = !AutomationServerRegistered();
  const std::string fileName = executeSaveDialog(builtIn);
  if (IsBlank(fileName)) return;

  // S_FALSE (already initialised on this thread) is balanced as well; a thread already in
  // the multi-threaded apartment keeps it and is left as it is.
  const HRESULT init = CoInitialize(nullptr);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE)
    throw Error(ErrorKind::Automation, "COM cannot be initialised for the export.");
  const bool uninitialise = SUCCEEDED(init);

  std::unique_ptr<SpreadsheetTarget> target;
  AutomationTarget* automation = nullptr;
  try {
    if (builtIn) {
      target = std::make_unique<XlsxWriter>();
    } else {
      auto a = std::make_unique<AutomationTarget>();
      automation = a.get();
      target = std::move(a);
    }
  } catch (...) {
    if (uninitialise) CoUninitialize();
    throw;
  }

  setExportRunning(true);

  ui::Application& app = ui::Application::instance();
  DataSetExportSource source(*DM->cdsResu1);
  bool cleaned = false;
  bool cancel = false;
  ExportHooks hooks;
  hooks.setProgressCaption = [this](const std::string& text) { Panel2->setCaption(text); };
  hooks.processMessages = [&] {
    if (TakeEscape(handle())) cancel = true;
    app.processMessages();
    if (app.terminated()) throw ExportStopped();
  };
  hooks.cancelRequested = [&cancel] { return cancel; };
  hooks.cleanUp = [&] {
    if (cleaned) return;
    cleaned = true;
    if (automation) automation->release();
    if (uninitialise) CoUninitialize();
    setExportRunning(false);
  };
  hooks.showClosingMessage = [&app](const std::string& text) {
    app.messageBox(text, MB_ICONINFORMATION | MB_OK);
  };

  try {
    ExportToSpreadsheet(source, *target, fileName, GetMessageText, hooks);
  } catch (const ExportStopped&) {
    // The workbook was closed unsaved and the application told to quit; the window is
    // closing, so nothing is reported.
  } catch (const ExportCancelled&) {
    app.messageBox(UiText("ExportCancelled", "The export was cancelled; no file was written."),
                   MB_ICONINFORMATION | MB_OK);
  } catch (const std::bad_alloc&) {
    // The window stays: the user may export fewer rows.
    hooks.cleanUp();
    app.messageBox(FormatText(UiText("ExportOutOfMemory",
                                     "There is not enough memory to export {1} rows. Narrow the "
                                     "conditions to export fewer rows at a time."),
                              {std::to_string(DM->cdsResu1->recordCount())}),
                   MB_ICONERROR | MB_OK);
  } catch (...) {
    hooks.cleanUp();  // the export ran it already; this covers an error before it could
    throw;
  }
}

}  // namespace kw
