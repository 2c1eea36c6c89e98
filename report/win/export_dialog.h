// The preview's export dialog: the format (PDF, a sheet laid out like the pages, a PNG
// image per page, plain text) and the file, typed or chosen in the system's save dialog.
//
// Window names for tools and tests: the form "ExportForm" (class TExportDialog), the
// format list "lbExportFormat" (in the order of kExportFormats), the file box
// "edExportFile", and buttons btExportBrowse, btExportOk, btExportCancel.
#pragma once

#include <windows.h>

#include <string>

#include "report/preview/preview_settings.h"

namespace kw::report {

struct ExportChoice {
  ExportFormat format = ExportFormat::Pdf;
  std::string path;  // UTF-8, with the format's extension
};

// Opens on `choice` and fills it with what the user chose; false when cancelled. An
// existing file is replaced only after the user confirmed it.
bool AskExport(HWND owner, ExportChoice* choice);

}  // namespace kw::report
