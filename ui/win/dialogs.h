// The system's file dialogs, as the library's windows use them.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace kw::ui {

struct FileDialogArgs {
  bool save = false;                          // a save dialog (else an open dialog)
  const wchar_t* filter = nullptr;            // "Name\0*.ext\0...\0"
  const wchar_t* defaultExtension = nullptr;  // added when the user types none
  const wchar_t* title = nullptr;             // the dialog's caption; nullptr: the system's
};

// A dialog's filter from (name, patterns) pairs in UTF-8, e.g. {"Pictures", "*.png;*.bmp"}:
// "Name\0patterns\0...\0".
std::wstring FileFilter(const std::vector<std::pair<std::string, std::string>>& types);

// Asks for a file name. Open: the file must exist; save: an existing file is replaced only
// after the user confirmed it. The current folder of the process is left as it was.
// Returns the name (UTF-8) or the empty text when the user cancelled.
std::string AskFileName(HWND owner, const FileDialogArgs& args);

}  // namespace kw::ui
