/*
 * Builds the filter text for the system's file dialogs and runs the open or the save dialog,
 * turning names between UTF-8 and UTF-16.
 */
#include "ui/win/dialogs.h"

#include <commdlg.h>

#include "ui/win/app.h"

namespace kw::ui {

std::wstring FileFilter(const std::vector<std::pair<std::string, std::string>>& types) {
  std::wstring f;
  for (const auto& [name, patterns] : types) {
    f += Wide(name);
    f += L'\0';
    f += Wide(patterns);
    f += L'\0';
  }
  return f;  // its own ending zero ends the list
}

std::string AskFileName(HWND owner, const FileDialogArgs& args) {
  // The dialog reads this buffer as the initial name before it writes the choice there, so it must
  // start empty.
  wchar_t file[MAX_PATH] = L"";
  OPENFILENAMEW of = {sizeof of};
  of.hwndOwner = owner;
  of.lpstrFilter = args.filter;
  of.lpstrFile = file;
  of.nMaxFile = MAX_PATH;
  of.lpstrDefExt = args.defaultExtension;
  of.lpstrTitle = args.title;
  of.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (args.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  BOOL ok = args.save ? GetSaveFileNameW(&of) : GetOpenFileNameW(&of);
  return ok ? Narrow(file) : std::string();
}

}  // namespace kw::ui
