/*
 * Asks for an export format and a file name in a modal dialog and hands both back only when the
 * user confirms. The list's rows follow kExportFormats, so a row number converts straight to a
 * format and back. Choosing a format rewrites the file's extension, and the save dialog fills in
 * the same file box. The confirming button checks the name, asks before replacing a file, then
 * stores the choice and closes; the caller's values stay as they were on any other way out.
 */
#include "report/win/export_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "base/ui_text.h"
#include "report/win/dialog_buttons.h"
#include "report/win/window_font.h"
#include "ui/win/activation.h"
#include "ui/win/app.h"
#include "ui/win/common_controls.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {
namespace {

using ui::At;

std::string FormatLabel(ExportFormat f) {
  switch (f) {
    case ExportFormat::Pdf: return UiText("PreviewExportPdf", "PDF document (*.pdf)");
    case ExportFormat::Sheet:
      return UiText("PreviewExportSheet", "Spreadsheet laid out like the pages (*.xlsx)");
    case ExportFormat::Png: return UiText("PreviewExportPng", "PNG image of each page (*.png)");
    case ExportFormat::Text: return UiText("PreviewExportText", "Plain text (*.txt)");
  }
  return "";
}

// The position in kExportFormats, which is also the row in the list; a format that isn't there
// gives the array's size.
int IndexOf(ExportFormat f) {
  return static_cast<int>(std::find(std::begin(kExportFormats), std::end(kExportFormats), f) -
                          std::begin(kExportFormats));
}

// A folder of that name counts as no file, and so does a path whose attributes can't be read.
bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

ui::FormArgs ExportArgs() {
  ui::FormArgs a;
  a.name = "ExportForm";
  a.typeName = "TExportDialog";
  a.caption = UiText("PreviewExport", "Export");
  a.clientWidth = 460;
  a.clientHeight = 220;
  a.font = ReportWindowFont();
  // The Esc handler from AddDialogButtons sits on the form, so the form has to see keys ahead of
  // the focused control.
  a.keyPreview = true;
  return a;
}

class ExportForm : public ui::WinForm {
 public:
  explicit ExportForm(const ExportChoice& initial) : ui::WinForm(nullptr, ExportArgs()) {
    const int margin = 10, width = 460 - 2 * margin;
    new ui::Label(
        this, this,
        At("lbExportFormatCaption", {margin, 10, 200, 16}, UiText("PreviewExportFormat", "Format:")));
    formats_ = new ui::ListBox(this, this, At("lbExportFormat", {margin, 28, width, 76}, "", 0));
    std::vector<std::string> items;
    for (ExportFormat f : kExportFormats) items.push_back(FormatLabel(f));
    formats_->setItems(items, IndexOf(initial.format));
    formats_->onSelect = [this] { formatChanged(); };
    new ui::Label(this, this,
                  At("lbExportFileCaption", {margin, 114, 200, 16}, UiText("PreviewExportFile", "File:")));
    std::string browseText = UiText("PreviewExportBrowse", "Browse...");
    // The file box takes what the button leaves: with a text 40 wide the button stays at 70 and
    // the box gets 440 - 70 - 6 = 364.
    int browseWidth = std::max(70, ui::TextWidth(font(), browseText) + 20);
    file_ = new ui::Edit(this, this, At("edExportFile", {margin, 132, width - browseWidth - 6, 22}, "", 1),
                         false);
    file_->setCaption(initial.path);
    auto* b = new ui::BitBtn(
        this, this, At("btExportBrowse", {margin + width - browseWidth, 131, browseWidth, 24}, browseText, 2),
        nullptr, 0);
    b->onClick = [this] { browse(); };
    // Tab order goes on from the list (0), the file box (1) and the browse button (2).
    AddDialogButtons(*this, margin + width, 180,
                     {{"btExportOk", UiText("PreviewExportOk", "Export"), [this] { accept(); }},
                      {"btExportCancel", UiText("PreviewExportCancel", "Cancel"), [this] { close(); }}},
                     3);
  }

  bool accepted = false;
  ExportChoice choice;

 private:
  ExportFormat format() const {
    int i = formats_->selected();
    // With no row selected the format falls back to PDF.
    return i >= 0 && i < static_cast<int>(std::size(kExportFormats)) ? kExportFormats[i] : ExportFormat::Pdf;
  }

  // The file's extension follows the format.
  void formatChanged() {
    std::string path = file_->caption();
    if (path.empty()) return;
    std::size_t dot = path.find_last_of('.'), sep = path.find_last_of("\\/");
    ExportFormat old;
    // Cuts the ending only if it names an export format and the dot comes after the last
    // separator. So "v1.2" keeps its ".2", and a dot in a folder's name is not taken for an
    // extension.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep) &&
        ParseExportFormat(std::string_view(path).substr(dot + 1), &old))
      path.resize(dot);
    file_->setCaption(WithExportExtension(path, format()));
  }

  void browse() {
    ExportFormat f = format();
    std::wstring filter = Utf8ToWide(FormatLabel(f));
    // The filter is a label and a pattern, each ended by a null, with one more null to close the
    // list.
    filter += L'\0';
    filter += L"*.";
    filter += Utf8ToWide(ExportFormatName(f));
    filter += L'\0';
    filter += L'\0';
    std::wstring ext = Utf8ToWide(ExportFormatName(f));
    std::vector<wchar_t> name(32768, L'\0');
    std::wstring current = Utf8ToWide(file_->caption());
    // Copies at most one character less than the buffer holds, so the name stays null-terminated.
    std::copy_n(current.begin(), std::min(current.size(), name.size() - 1), name.begin());
    OPENFILENAMEW ofn = {sizeof ofn};
    ofn.hwndOwner = handle();
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = ext.c_str();
    // OFN_NOCHANGEDIR keeps the process's current directory, so relative paths mean the same after
    // browsing.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&ofn)) return;
    file_->setCaption(WithExportExtension(WideToUtf8(name.data()), f));
    confirmed_ = file_->caption();  // the save dialog asked about replacing it
  }

  void accept() {
    std::string path = file_->caption();
    if (path.find_first_not_of(' ') == std::string::npos) {
      ui::Application::instance().messageBox(
          UiText("PreviewExportNoFile", "Enter the name of the file to write."), MB_OK | MB_ICONINFORMATION);
      file_->setFocus();
      return;
    }
    ExportFormat f = format();
    // The extension is settled before the checks, so the name compared and tested is the one
    // handed back.
    path = WithExportExtension(path, f);
    std::string probe = path;
    // For PNG the first page's file stands for the set: "page.png" is tested as "page-1.png".
    // Cutting four characters relies on the ".png" ending set above.
    if (f == ExportFormat::Png) probe = path.substr(0, path.size() - 4) + "-1.png";
    // Answering anything but Yes leaves the dialog open with the entries as they are.
    if (path != confirmed_ && FileExists(probe) &&
        ui::Application::instance().messageBox(
            kw::FormatText(UiText("PreviewExportReplace", "{1} already exists. Replace it?"), {probe}),
            MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    choice.format = f;
    choice.path = path;
    accepted = true;
    close();
  }

  ui::ListBox* formats_;
  ui::Edit* file_;
  // The path last picked in the save dialog. A later change of name or format makes the final path
  // differ, and the replace question comes back.
  std::string confirmed_;
};

}  // namespace

// `choice` supplies the initial format and path and is overwritten only when the export is
// confirmed.
bool AskExport(HWND owner, ExportChoice* choice) {
  (void)owner;  // the modal run disables every window of the thread, the owner included
  ui::ActivationScope scope;
  ExportForm form(*choice);
  form.showModal();
  if (!form.accepted) return false;
  *choice = form.choice;
  return true;
}

}  // namespace kw::report
